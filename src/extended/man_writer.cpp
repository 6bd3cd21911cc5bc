// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "man_writer.h"

#include "manfill/output.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill::extended {

namespace {

// The bytes put() may copy unchanged in each context: not blank, not
// escaped, and not a period or quote (which may need a guard at the start
// of a line and decide sentence ends).  Printable ASCII but for these:
constexpr std::string_view not_plain = "\\`.'?!)]\"";
constexpr std::string_view not_plain_in_code = "-^~";
struct plain_table {
    bool t[3][256] = {};
    constexpr plain_table() {
        for (int ctx = 0; ctx < 3; ++ctx) {
            for (int c = 0x21; c < 0x7F; ++c)
                t[ctx][c] = true;
            for (unsigned char c : not_plain)
                t[ctx][c] = false;
        }
        for (unsigned char c : not_plain_in_code)
            t[static_cast<int>(text_context::code)][c] = false;
    }
};
constexpr plain_table plain_table_value;

constexpr const bool (*plain_bytes)[256] = plain_table_value.t;

// The end of the stretch at p, before stop, that put_words may copy as it
// is: bytes plain in ctx and single spaces, up to the first byte that
// needs put(), the first space that another space follows, or a space at
// stop (which may be the text's last).  p itself is plain.
const char* copyable_end(const char* p, const char* stop, text_context ctx) {
    const bool* plain = plain_bytes[static_cast<int>(ctx)];
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' '), control = _mm_set1_epi8(static_cast<char>(0xE0)),
                  zero = _mm_setzero_si128(), del = _mm_set1_epi8(0x7F);
    // Each byte that is not plain, sixteen times over (in registers: this
    // is the hot path).
    static_assert(not_plain.size() == 9 && not_plain_in_code.size() == 3,
                  "copyable_end compares with each of them below");
    const __m128i n0 = _mm_set1_epi8(not_plain[0]), n1 = _mm_set1_epi8(not_plain[1]),
                  n2 = _mm_set1_epi8(not_plain[2]), n3 = _mm_set1_epi8(not_plain[3]),
                  n4 = _mm_set1_epi8(not_plain[4]), n5 = _mm_set1_epi8(not_plain[5]),
                  n6 = _mm_set1_epi8(not_plain[6]), n7 = _mm_set1_epi8(not_plain[7]),
                  n8 = _mm_set1_epi8(not_plain[8]), c0 = _mm_set1_epi8(not_plain_in_code[0]),
                  c1 = _mm_set1_epi8(not_plain_in_code[1]),
                  c2 = _mm_set1_epi8(not_plain_in_code[2]);
    const bool code = ctx == text_context::code;
    // Sixteen bytes at a time, while the byte after them can be looked at.
    while (stop - p > 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i is_space = _mm_cmpeq_epi8(v, space);
        __m128i bad = _mm_or_si128(
            _mm_or_si128(
                _mm_and_si128(is_space, _mm_cmpeq_epi8(next, space)),
                _mm_andnot_si128(is_space, _mm_cmpeq_epi8(_mm_and_si128(v, control), zero))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, n0)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, n1), _mm_cmpeq_epi8(v, n2))));
        bad = _mm_or_si128(
            bad, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, n3), _mm_cmpeq_epi8(v, n4)),
                              _mm_or_si128(_mm_cmpeq_epi8(v, n5), _mm_cmpeq_epi8(v, n6))));
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, n7), _mm_cmpeq_epi8(v, n8)));
        if (code) {
            bad = _mm_or_si128(
                bad, _mm_or_si128(_mm_cmpeq_epi8(v, c0),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, c1), _mm_cmpeq_epi8(v, c2))));
        }
        const int mask = _mm_movemask_epi8(bad) | _mm_movemask_epi8(v);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < stop; ++p) {
        const char c = *p;
        if (c == ' ') {
            if (p + 1 == stop || p[1] == ' ') return p;
        } else if (!plain[static_cast<unsigned char>(c)]) {
            return p;
        }
    }
    return p;
}

// Control characters other than the tab and the line ends.
bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
}

bool is_stop(char c) {
    return c == '.' || c == '?' || c == '!';
}
// Characters that may follow a sentence's last punctuation.
bool is_closer(char c) {
    return c == ')' || c == ']' || c == '"' || c == '\'';
}

} // namespace

void line_buffer::grow(std::size_t more) {
    const std::size_t cap = std::max(cap_ * 2, size_ + more);
    char* data = new char[cap];
    std::memcpy(data, data_, size_);
    delete[] data_;
    data_ = data;
    cap_ = cap;
}

man_writer::man_writer(byte_sink& out, bool at_line_start) : out_(out), at_start_(at_line_start) {
    levels_.push_back({});
    top_ = &levels_.back();
}

void man_writer::write_bytes(std::string_view bytes) {
    if (!bytes.empty()) sink_write(out_, bytes.data(), bytes.size());
}

// A whole line of the page.  The line end of each line is held back and
// written before the next one, so that the block's last line is ended by
// the template's own line end.
void man_writer::write_line_raw(std::string_view line, bool text) {
    const bool newline = held_newline_ || (!at_start_ && !text);
    if (held_blanks_.empty() && line.size() < out_.cap - out_.len) {
        // Straight into the page's buffer: the line end, then the line
        // (copied last, so that nothing is left to do after it).
        char* const to = out_.data + out_.len;
        *to = '\n';
        out_.len += line.size() + newline;
        held_newline_ = true;
        at_start_ = true;
        last_request_ = !text;
        line_buffer::copy(to + newline, line.data(), line.size());
        return;
    }
    write_line_slow(line, text);
}

void man_writer::write_line_slow(std::string_view line, bool text) {
    // A request needs a line of its own even where the template has
    // text before the reference; text may continue the template's line.
    if (!held_blanks_.empty()) {
        if (!held_newline_ && text && !line.empty()) write_bytes(held_blanks_);
        held_blanks_ = {};
    }
    if (held_newline_ || (!at_start_ && !text)) sink_byte(out_, '\n');
    write_bytes(line);
    held_newline_ = true;
    at_start_ = true;
    last_request_ = !text;
}

// After a byte of text written on its own: its column, and whether the
// line now ends in a stop (closers keep one).
inline void man_writer::wrote_byte(char c) {
    ++nofill_column_;
    if (is_stop(c)) {
        stop_ = true;
    } else if (!is_closer(c)) {
        stop_ = false;
    }
}

// =====================================================================
// The one escape routine.  Every byte of source text that reaches the
// page passes through here:
//
//   \         is \e: troff's escape character must never reach it bare.
//   . and '   at the start of an output line become \&. and \&': there
//             they would start a control line and the text would vanish.
//   "         is \(dq inside a macro argument, where it would end the
//             argument; elsewhere it is itself.
//   - ' ` ^ ~ in code are \- \(aq \(ga \(ha \(ti, so that the reader can
//             copy them as the ASCII characters (a bare - is a hyphen, '
//             and ` become typographic quotes on some devices).
//   tab       in no-fill text is expanded to the next multiple of eight
//             source columns (troff's own stops are every five).
//   letters   are upper-cased inside @sc.
//
// Prose hyphens, quotes and non-ASCII characters are chosen by the
// converter, which sees their neighbours, and arrive through put_glyph.
// =====================================================================
void man_writer::put(std::string_view text, text_context ctx) {
    const bool* plain = plain_bytes[static_cast<int>(ctx)];
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Most text needs nothing: copy it in runs.
        if (upper_ == 0 && !in_heading_ && plain[static_cast<unsigned char>(text[i])]) {
            std::size_t j = i + 1;
            while (j < text.size() && plain[static_cast<unsigned char>(text[j])])
                ++j;
            // A display's line is never broken nor hyphenated; only its
            // column is kept, for the tabs that may follow.
            if (ctx == text_context::code && (!word_protected_ || separator_owed_) && !nofill_)
                no_hyphenation();
            before_content();
            open_text();
            sync_font();
            line_.append(text.data() + i, j - i);
            if (nofill_) nofill_column_ += j - i;
            stop_ = false;
            if (line_.size() > wrap_at && !nofill_) wrap_if_needed();
            i = j - 1;
            continue;
        }
        char c = text[i];
        switch (c) {
        case ' ':
            if (nofill_ && capture_depth_ == 0) {
                before_content();
                open_text();
                line_.push_back(' ');
                ++nofill_column_;
            } else if (unbreakable_ > 0) {
                hard_space();
            } else {
                space();
            }
            continue;
        case '\t':
            if (nofill_ && capture_depth_ == 0) {
                before_content();
                open_text();
                do {
                    line_.push_back(' ');
                    ++nofill_column_;
                } while (nofill_column_ % 8 != 0);
            } else {
                space();
            }
            continue;
        case '\n':
            if (nofill_ && capture_depth_ == 0) {
                nofill_newline();
            } else {
                space();
            }
            continue;
        case '\r': continue;
        default: break;
        }
        if (is_control(c)) {
            // NUL, BEL, ESC, FF, DEL and the like: troff would act on
            // them or pass them to the terminal.
            if (dropped_ < 0) dropped_ = static_cast<unsigned char>(c);
            continue;
        }
        // The escape, padded to four bytes (none: the byte itself).
        static constexpr char escapes[][5] = {"",      "\\e\0\0", "\\(dq", "\\-\0\0", "\\(aq",
                                              "\\(ga", "\\(oq",   "\\(ha", "\\(ti"};
        int esc = 0;
        const bool code = ctx == text_context::code;
        switch (c) {
        case '\\': esc = 1; break;
        case '"':
            if (ctx == text_context::argument || in_heading_) esc = 2;
            break;
        case '-':
            if (code) esc = 3;
            break;
        case '\'':
            if (code) esc = 4;
            break;
        case '`': esc = code ? 5 : 6; break;
        case '^':
            if (code) esc = 7;
            break;
        case '~':
            if (code) esc = 8;
            break;
        default:
            if (upper_ > 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            break;
        }
        if (ctx == text_context::code && (!word_protected_ || separator_owed_) && !nofill_)
            no_hyphenation();
        before_content();
        open_text();
        sync_font();
        if (esc != 0) {
            std::memcpy(line_.extend(4), escapes[esc], 4);
            if (escapes[esc][2] == '\0') line_.truncate(line_.size() - 2);
        } else {
            if ((c == '.' || c == '\'') && line_.empty() && at_start_) line_.append("\\&");
            line_.push_back(c);
        }
        wrote_byte(c);
        if (line_.size() > wrap_at) wrap_if_needed();
    }
}

void man_writer::put_stop(char c, text_context ctx) {
    if (ctx == text_context::code && (!word_protected_ || separator_owed_) && !nofill_)
        no_hyphenation();
    before_content();
    open_text();
    sync_font();
    if (c == '.' && line_.empty() && at_start_) line_.append("\\&");
    line_.push_back(c);
    ++nofill_column_;
    stop_ = true;
    if (line_.size() > wrap_at) wrap_if_needed();
}

void man_writer::put_words(std::string_view text, text_context ctx) {
    if (upper_ != 0 || in_heading_ || nofill_ || unbreakable_ > 0 || capture_depth_ > 0 ||
        ctx == text_context::code) {
        put(text, ctx);
        return;
    }
    const bool* plain = plain_bytes[static_cast<int>(ctx)];
    std::size_t i = 0;
    const std::size_t n = text.size();
    before_content();
    open_text();
    sync_font();
    // Words are copied whole and the spaces between them become single
    // separators; the line is broken afterwards, where it grew too long.
    while (i < n) {
        const char c = text[i];
        if (plain[static_cast<unsigned char>(c)]) {
            // What fits before the line could need breaking is copied at
            // once: breaking is decided only past wrap_at.
            if (line_.size() < wrap_at) {
                const std::size_t room = std::min(n - i, wrap_at - line_.size());
                const char* e = copyable_end(text.data() + i, text.data() + i + room, ctx);
                const auto k = static_cast<std::size_t>(e - text.data());
                if (k > i + 1) {
                    line_.append(text.data() + i, k - i);
                    stop_ = false;
                    i = k;
                    continue;
                }
            }
            std::size_t j = i + 1;
            while (j < n && plain[static_cast<unsigned char>(text[j])])
                ++j;
            line_.append(text.data() + i, j - i);
            stop_ = false;
            if (line_.size() > wrap_at) wrap_if_needed();
            i = j;
        } else if (c == ' ') {
            while (i < n && text[i] == ' ')
                ++i;
            if (i == n) {
                separator_owed_ = true;
            } else if (!line_.empty()) {
                line_.push_back(' ');
                word_protected_ = false;
            }
        } else {
            put(text.substr(i, 1), ctx);
            ++i;
        }
    }
    if (line_.size() > wrap_at) wrap_if_needed();
}

void man_writer::put_glyph(std::string_view troff, bool closes) {
    before_content();
    open_text();
    sync_font();
    line_.append(troff);
    ++nofill_column_;
    if (!closes) stop_ = false;
}

void man_writer::allow_break() {
    put_glyph("\\:");
}

void man_writer::put_url(std::string_view url, bool breaks) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (!breaks || url[i] != '/' || (i + 1 < url.size() && url[i + 1] == '/')) continue;
        put(url.substr(from, i + 1 - from), text_context::code);
        allow_break();
        from = i + 1;
    }
    if (from < url.size()) put(url.substr(from), text_context::code);
}

void man_writer::link_begin(link_kind kind, std::string_view target) {
    std::string line = kind == link_kind::url ? ".UR " : ".MT ";
    if (kind == link_kind::mail) {
        line.append(target);
    } else {
        for (std::size_t i = 0; i < target.size(); ++i) {
            const char c = target[i];
            if (c == '\\') {
                line += "\\e";
            } else if (c == ' ') {
                line += "%20";
            } else {
                line.push_back(c);
            }
            // groff sets the URL as one word: without a break point after
            // its slashes, the line before a long one is stretched with
            // wide gaps (mandoc drops the \: from the link).
            if (c == '/' && i + 1 < target.size() && target[i + 1] != '/') line += "\\:";
        }
    }
    request(line);
}

void man_writer::link_end(link_kind kind, std::string_view punctuation) {
    std::string line = kind == link_kind::url ? ".UE" : ".ME";
    if (!punctuation.empty()) {
        line.push_back(' ');
        line.append(punctuation);
    }
    request(line);
}

void man_writer::begin_tab_table(const std::vector<std::size_t>& widths) {
    request(".nf");
    std::string stops = ".ta";
    std::size_t at = 0;
    for (std::size_t c = 0; c + 1 < widths.size(); ++c) {
        at += widths[c] + 2;
        stops += " " + std::to_string(at) + "n";
    }
    request(stops);
}

void man_writer::tab_row(const std::vector<std::string_view>& cells) {
    rest_.clear();
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c > 0) rest_.push_back('\t');
        rest_.append(cells[c]);
    }
    // A period or quote first would make the row a request.
    if (!rest_.empty() && (rest_[0] == '.' || rest_[0] == '\'')) rest_.insert(0, "\\&");
    request(rest_);
}

void man_writer::end_tab_table() {
    request(".fi");
    request(".DT");
}

void man_writer::put_markup(std::string_view troff) {
    std::size_t i = 0;
    while (i < troff.size()) {
        if (troff[i] == ' ') {
            space();
            ++i;
            continue;
        }
        const std::size_t sp = troff.find(' ', i);
        const std::size_t end = sp == std::string_view::npos ? troff.size() : sp;
        before_content();
        open_text();
        const std::string_view piece = troff.substr(i, end - i);
        // A capture made in mid-line has no guard on a leading period or
        // quote; at the start of a line it would make the line a request.
        if (line_.empty() && at_start_ && (piece[0] == '.' || piece[0] == '\'')) {
            line_.append("\\&");
        }
        line_.append(piece);
        if (piece.find("\\f") != std::string_view::npos) markup_in_line_ = true;
        stop_ = false;
        wrap_if_needed();
        i = end;
    }
}

void man_writer::hard_space() {
    before_content();
    open_text();
    line_.append("\\ ");
    stop_ = false;
}

void man_writer::end_sentence() {
    if (nofill_ || no_wrap_ || capture_depth_ > 0 || in_tag_ || in_heading_) {
        space();
        return;
    }
    if (!line_open_) return;
    stop_ = false;
    close_line();
}

void man_writer::nofill_newline() {
    if (!line_open_) {
        before_content();
        // An empty line of a no-fill block.
        write_line_raw({}, true);
        nofill_column_ = 0;
        return;
    }
    stop_ = false;
    nofill_column_ = 0;
    close_line();
}

void man_writer::owe_paragraph() {
    if (capture_depth_ > 0) return;
    owed_paragraph_ = true;
}

void man_writer::owe_line_break() {
    if (capture_depth_ > 0) return;
    owed_line_ = true;
}

void man_writer::materialize() {
    std::size_t first = levels_.size();
    while (first > 1 && levels_[first - 1].pending)
        --first;
    for (std::size_t i = first; i < levels_.size(); ++i) {
        end_line();
        if (levels_[i].par_before) {
            write_line_raw(".PP");
            levels_[i - 1].width = 0;
        }
        write_line_raw(".RS");
        levels_[i].pending = false;
        levels_[i - 1].has_text = true;
    }
}

// What is owed before new text: pending insets, then the owed paragraph
// break (only where something precedes it in the same level) or line break.
void man_writer::before_content_slow() {
    if (capture_depth_ > 0) return;
    if (top_->pending) materialize();
    level& l = *top_;
    if (owed_paragraph_) {
        owed_paragraph_ = false;
        owed_line_ = false;
        const bool forced = forced_paragraph_;
        forced_paragraph_ = false;
        if (l.has_text || forced) {
            end_line();
            if (l.kind == level_kind::entry) {
                write_line_raw(".IP");
            } else {
                write_line_raw(".PP");
                l.width = 0;
            }
        }
    } else if (owed_line_) {
        owed_line_ = false;
        if (l.has_text) {
            end_line();
            write_line_raw(".br");
        }
    }
    l.has_text = true;
    wrote_any_ = true;
}

// A new line (open_text's first case).
void man_writer::open_text_slow() {
    line_open_ = true;
    separator_owed_ = false;
    word_protected_ = false;
    scan_from_ = 0;
    line_.clear();
    ++line_serial_;
    markup_in_line_ = false;
}

// Breaks an output line longer than max_line at a separator: the last one
// that leaves the first part within the limit, else the first one after
// it.  A space after a backslash is an escape ("\ "), not a separator.
// What close_line would add to line_[0, end): \fR when a font other
// than roman is in force there, \& when it ends in a stop.  *stop and
// *written say which.
std::size_t man_writer::closing_extra(std::size_t end, bool* stop, font* written) const {
    *stop = false;
    for (std::size_t i = end; i > 0; --i) {
        const char c = line_[i - 1];
        if (is_closer(c)) continue;
        // Font escapes and closing quotes are not what the line ends in.
        if (i >= 3 && line_[i - 3] == '\\' && line_[i - 2] == 'f') {
            i -= 2;
            continue;
        }
        if (i >= 4 && line_[i - 4] == '\\' && line_[i - 3] == '(' &&
            (line_.compare(i - 2, 2, "cq") == 0 || line_.compare(i - 2, 2, "rq") == 0)) {
            i -= 3;
            continue;
        }
        *stop = is_stop(c) && !(i >= 2 && line_[i - 2] == '\\');
        break;
    }
    // Every line starts in roman: the font is that of the last escape.
    *written = font::roman;
    for (std::size_t n = end >= 3 ? end - 2 : 0; n > 0;) {
        const void* found = ::memrchr(line_.data(), '\\', n);
        if (found == nullptr) break;
        const auto k = static_cast<std::size_t>(static_cast<const char*>(found) - line_.data());
        if (line_[k + 1] == 'f') {
            *written = line_[k + 2] == 'B'   ? font::bold
                       : line_[k + 2] == 'I' ? font::italic
                                             : font::roman;
            break;
        }
        n = k;
    }
    return (*written != font::roman ? 3 : 0) + (*stop ? 2 : 0);
}

// Breaks an output line that would be longer than max_line at a
// separator: the last one that leaves the first part (with what closes
// it) within the limit, else the first one after it.  A space after a
// backslash is an escape ("\ "), not a separator.
void man_writer::wrap_if_needed() {
    if (no_wrap_ || in_tag_ || in_heading_ || capture_depth_ > 0 || nofill_) return;
    bool stop = false;
    font written = font::roman;
    while (line_.size() > wrap_at) {
        // What the whole line needs is known; a stop at its very end may yet
        // be a sentence end, which needs no \&.
        if (line_.size() + (written_font_ != font::roman ? 3 : 0) <= max_line) return;
        std::size_t at = 0;
        for (std::size_t i = std::min(max_line, line_.size() - 1); i > 0; --i) {
            if (line_[i] == ' ' && line_[i - 1] != '\\' &&
                i + closing_extra(i, &stop, &written) <= max_line) {
                at = i;
                break;
            }
        }
        if (at == 0) {
            // One long word: break after it.  Where the search ended is
            // remembered, so that a word growing a piece at a time is not
            // searched again from its start.
            for (std::size_t i = std::max(max_line + 1, scan_from_); i < line_.size(); ++i) {
                if (line_[i] == ' ' && line_[i - 1] != '\\') {
                    at = i;
                    break;
                }
            }
            if (at == 0) {
                scan_from_ = line_.size();
                return;
            }
            closing_extra(at, &stop, &written);
        }
        break_line(at, stop, written);
        ++line_serial_;
    }
}

void man_writer::break_line(std::size_t at, bool stop, font written) {
    // The line up to the separator is written as close_line would write
    // it; what follows the separator stays in line_, moved to its start.
    write_line_raw(std::string_view(line_).substr(0, at), !macro_line_);
    if (written != font::roman) write_bytes("\\fR");
    if (stop) write_bytes("\\&");
    macro_line_ = false;
    ++line_serial_;
    separator_owed_ = false;
    word_protected_ = false;
    // The new line starts in roman: the font in force goes back on first.
    // Else a period or quote first would make it a request.
    static constexpr std::string_view escapes[] = {"\\fR", "\\fB", "\\fI"};
    std::string_view prefix;
    if (written != font::roman) {
        prefix = escapes[static_cast<int>(written)];
    } else if (at + 1 < line_.size() && (line_[at + 1] == '.' || line_[at + 1] == '\'')) {
        prefix = "\\&";
    }
    if (prefix.empty()) {
        // Most often: a plain move down, cheaper than the string's erase.
        const std::size_t rest = line_.size() - at - 1;
        std::memmove(line_.data(), line_.data() + at + 1, rest);
        line_.truncate(rest);
    } else {
        line_.replace(0, at + 1, prefix);
    }
}

void man_writer::no_hyphenation() {
    // \% keeps groff from hyphenating a word only where the word begins;
    // elsewhere it marks the one place where it may be hyphenated.  So it
    // goes here when the word has nothing visible yet, else at its start.
    // A word after an owed break starts a line of its own: the break first.
    if (owed_paragraph_ || owed_line_ || top_->pending) before_content();
    std::size_t at = line_.size();
    if (line_open_ && !separator_owed_) {
        // Back to the word's start, but no further than the end of the line
        // when last asked, where the word began where it was found then:
        // commands glued into one long word ask once each.
        const bool known = word_seen_.serial == line_serial_ && word_seen_.size <= at;
        const std::size_t floor = known ? word_seen_.size : 0;
        while (at > floor && !(line_[at - 1] == ' ' && (at < 2 || line_[at - 2] != '\\')))
            --at;
        if (known && at == floor) at = word_seen_.start;
        word_seen_ = {line_serial_, line_.size(), at};
        // Font escapes and a \% already there are nothing visible.
        std::size_t visible = at;
        bool marked = false;
        while (visible + 2 <= line_.size() && line_[visible] == '\\') {
            if (line_[visible + 1] == '%') {
                marked = true;
                visible += 2;
            } else if (line_[visible + 1] == 'f' && visible + 3 <= line_.size()) {
                visible += 3;
            } else {
                break;
            }
        }
        word_protected_ = true;
        if (marked) return;
        if (visible < line_.size()) {
            if (line_.compare(at, 2, "\\&") == 0) at += 2;
            line_.insert(at, "\\%");
            ++line_serial_;
            return;
        }
    }
    before_content();
    open_text();
    sync_font();
    line_.append("\\%");
    word_protected_ = true;
}

void man_writer::close_line() {
    if (!line_open_) return;
    if (capture_depth_ > 0) return; // a capture is one line
    if (written_font_ != font::roman) {
        line_.append("\\fR");
        written_font_ = font::roman;
    }
    if (stop_ && !nofill_) line_.append("\\&");
    if (nofill_) {
        while (!line_.empty() && line_.back() == ' ')
            line_.pop_back();
    }
    stop_ = false;
    // Only the .SS title is a macro line; text may begin with a period
    // where it continues the template's line, and stays on that line.
    const bool text = !macro_line_;
    macro_line_ = false;
    ++line_serial_;
    markup_in_line_ = false;
    line_open_ = false;
    separator_owed_ = false;
    word_protected_ = false;
    // The line is written last (its bytes stay where they are when it is
    // emptied), so that nothing is left to do after it.
    const std::string_view line = line_;
    line_.clear();
    write_line_raw(line, text);
}

void man_writer::end_line() {
    close_line();
}

void man_writer::request(std::string_view line) {
    before_content();
    end_line();
    // A link's target comes from the source as it is.
    if (std::any_of(line.begin(), line.end(), is_control)) {
        std::string kept;
        for (char c : line) {
            if (!is_control(c)) {
                kept.push_back(c);
            } else if (dropped_ < 0) {
                dropped_ = static_cast<unsigned char>(c);
            }
        }
        write_line_raw(kept);
        return;
    }
    write_line_raw(line);
}

void man_writer::paragraph_macro(std::string_view line) {
    if (top_->pending) materialize();
    forget_owed();
    end_line();
    write_line_raw(line);
    wrote_any_ = true;
}

void man_writer::start_tp() {
    level& l = *top_;
    // A width left by a list of another width would indent the body wrongly.
    paragraph_macro(l.width != 0 ? ".TP 7" : ".TP");
    top_->width = 0;
    top_->kind = level_kind::entry;
    top_->has_text = false;
}

void man_writer::start_tq() {
    paragraph_macro(".TQ");
    top_->kind = level_kind::entry;
    top_->has_text = false;
}

void man_writer::start_ip(std::string_view mark, int width) {
    std::string line = ".IP ";
    line.append(mark);
    line.push_back(' ');
    line.append(std::to_string(width));
    paragraph_macro(line);
    top_->width = static_cast<short>(width);
    top_->kind = level_kind::entry;
    top_->has_text = false;
}

void man_writer::begin_tag_line() {
    end_line();
    in_tag_ = true;
    line_open_ = true;
    separator_owed_ = false;
    word_protected_ = false;
    scan_from_ = 0;
    line_.clear();
    ++line_serial_;
    markup_in_line_ = false;
}

void man_writer::end_tag_line() {
    if (line_.empty()) line_.append("\\&");
    in_tag_ = false;
    stop_ = false;
    close_line();
    wrote_any_ = true;
    // The body of the entry has not begun: a blank line after the tag
    // writes no paragraph break.
    top_->has_text = false;
}

void man_writer::put_code_tag(std::string_view text, font base,
                              std::span<const code_piece> pieces) {
    // Just after begin_tag_line, with nothing owed, the text goes on the
    // empty line as it is: none of its bytes breaks or ends a sentence.
    if (!in_tag_ || !line_open_ || !line_.empty() || separator_owed_ || word_protected_ ||
        capture_depth_ > 0 || upper_ != 0 || nofill_ || in_heading_ || owed_paragraph_ ||
        owed_line_ || top_->pending || word_seen_.serial == line_serial_) {
        push_font(base);
        no_hyphenation();
        for (const code_piece& p : pieces) {
            if (p.italic) push_font(font::italic);
            put(text.substr(p.from, p.to - p.from), text_context::code);
            if (p.italic) pop_font();
        }
        pop_font();
        return;
    }
    static constexpr char escape_letter[] = {'R', 'B', 'I'};
    top_->has_text = true;
    wrote_any_ = true;
    word_seen_ = {line_serial_, 0, 0};
    word_protected_ = true;
    // Written straight into the (empty) line: each byte takes at most two,
    // each piece a font escape before it.
    char* const buf = line_.extend(5 + 2 * text.size() + 3 * pieces.size());
    std::size_t n = 0;
    font written = written_font_;
    const auto set_font = [&](font f) {
        if (f == written) return;
        buf[n] = '\\';
        buf[n + 1] = 'f';
        buf[n + 2] = escape_letter[static_cast<int>(f)];
        n += 3;
        written = f;
    };
    set_font(base);
    buf[n++] = '\\';
    buf[n++] = '%';
    // (The end in a local: a byte stored in the line might be any value.)
    const char* const bytes = text.data();
    for (const code_piece& p : pieces) {
        set_font(p.italic ? font::italic : base);
        const std::size_t to = p.to;
        for (std::size_t i = p.from; i < to; ++i) {
            const char c = bytes[i];
            if (c == '-') {
                buf[n++] = '\\';
                ++nofill_column_;
            }
            buf[n++] = c;
        }
        stop_ = false;
    }
    line_.truncate(n);
    written_font_ = written;
}

void man_writer::end_list() {
    level& l = *top_;
    l.kind = l.base;
    l.has_text = true;
    owe_paragraph();
}

void man_writer::push_inset() {
    level l;
    l.kind = l.base = level_kind::inset;
    l.pending = true;
    l.par_before = owed_paragraph_ && top_->kind != level_kind::entry && top_->has_text;
    forget_owed();
    levels_.push_back(l);
    top_ = &levels_.back();
}

void man_writer::pop_inset() {
    if (levels_.size() <= 1) return;
    const level l = *top_;
    if (l.pending) {
        levels_.pop_back();
        top_ = &levels_.back();
        if (l.par_before) owed_paragraph_ = true;
        return;
    }
    end_line();
    forget_owed();
    write_line_raw(".RE");
    levels_.pop_back();
    top_ = &levels_.back();
    top_->has_text = true;
}

std::size_t man_writer::open_insets() const {
    return levels_.size() - 1;
}

void man_writer::begin_heading() {
    while (levels_.size() > 1)
        pop_inset();
    forget_owed();
    end_line();
    in_heading_ = true;
    line_open_ = true;
    line_.assign(".SS \"");
    macro_line_ = true;
    ++line_serial_;
    word_protected_ = false;
    base_font_ = font::bold;
    refresh_font();
    written_font_ = font::bold;
}

void man_writer::end_heading() {
    if (written_font_ != font::bold) line_.append("\\fB");
    line_.push_back('"');
    in_heading_ = false;
    base_font_ = font::roman;
    refresh_font();
    written_font_ = font::roman;
    stop_ = false;
    close_line();
    level& l = *top_;
    l = level{};
    wrote_any_ = true;
}

void man_writer::begin_capture() {
    captures_.push_back({std::string(line_), line_open_, separator_owed_, fonts_, base_font_,
                         written_font_, no_wrap_, word_protected_});
    ++capture_depth_;
    word_protected_ = false;
    line_.clear();
    ++line_serial_;
    line_open_ = true;
    separator_owed_ = false;
    fonts_.clear();
    base_font_ = font::roman;
    refresh_font();
    written_font_ = font::roman;
}

std::size_t man_writer::end_capture(std::string* into) {
    if (written_font_ != font::roman) line_.append("\\fR");
    if (into != nullptr) into->assign(line_);
    // The visible width: escapes count as the one glyph they make.
    std::size_t width = 0;
    for (std::size_t i = 0; i < line_.size(); ++i) {
        if (line_[i] != '\\' || i + 1 == line_.size()) {
            if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80) ++width;
            continue;
        }
        const char e = line_[++i];
        switch (e) {
        case 'f': ++i; break;
        case '(':
            i += 2;
            ++width;
            break;
        case '[':
            while (i < line_.size() && line_[i] != ']')
                ++i;
            ++width;
            break;
        case '&':
        case '%':
        case ':':
        case '|': break;
        default: ++width; break;
        }
    }
    const saved_capture s = captures_.back();
    captures_.pop_back();
    --capture_depth_;
    line_.assign(s.line);
    ++line_serial_;
    markup_in_line_ = true; // its escapes are not known here
    line_open_ = s.line_open;
    separator_owed_ = s.separator_owed;
    fonts_ = s.fonts;
    base_font_ = s.base;
    refresh_font();
    written_font_ = s.written;
    no_wrap_ = s.no_wrap;
    word_protected_ = s.word_protected;
    return width;
}

// The calls' effects where the line is open for filled prose and nothing
// is owed before text (before_content does nothing) and no line grows
// past wrap_at (no call would look for a break).  Words of plain bytes
// and single spaces are copied whole by put and put_words alike.  A
// word's \\% is taken here only where a separator is owed (then it goes
// after it), and code only in a word that has its \\% (then put asks for
// none) and on a line that holds something (no stop needs a guard).  The
// bytes go to buf, then to the line at once; the state is held in locals
// (a byte stored in the line could alias any member).
struct man_writer::fitting {
    using kind = prose_piece::kind;
    man_writer* w;
    char* buf;
    std::size_t used;  // bytes of the line before buf
    std::size_t room;  // bytes buf may hold
    std::size_t n = 0; // bytes of buf written
    std::size_t columns = 0;
    bool owed, protect, stop, wrote = false;
    font written, cur;

    // The piece's effect, or false (nothing done) when it is not taken here.
    template <kind K> [[gnu::always_inline]] bool take(const prose_piece& p) {
        if constexpr (K == kind::font_on) {
            cur = p.f;
            w->push_font(cur);
            return true;
        } else if constexpr (K == kind::font_off) {
            w->pop_font();
            cur = w->current_font();
            return true;
        } else if constexpr (K == kind::space) {
            if (used + n != 0) owed = true;
            return true;
        } else if constexpr (K == kind::protect) {
            return owed && text("\\%", K);
        } else if constexpr (K == kind::words_in_font) {
            // The font pushed and popped again leaves the stack as it is.
            const font outside = cur;
            cur = p.f;
            const bool taken = !p.text.empty() && text(p.text, kind::words);
            cur = outside;
            return taken;
        } else {
            return !p.text.empty() && text(p.text, K);
        }
    }

    // Text of the kind k (not empty): open_text (an owed separator, after
    // the font's end when the text is roman), sync_font, then the text.
    [[gnu::always_inline]] bool text(std::string_view t, kind k) {
        if (k == kind::code && (!protect || owed || used + n == 0)) return false;
        const bool end_font = owed && cur == font::roman && written != font::roman;
        const bool blank = owed && used + n + (end_font ? 3 : 0) != 0;
        const bool start_font = cur != (end_font ? font::roman : written);
        const std::size_t before = (end_font ? 3 : 0) + (blank ? 1 : 0) + (start_font ? 3 : 0);
        // Code: - is \- (two bytes), each - and stop a byte put writes on
        // its own, a stop last leaves the line ending in one.
        std::size_t m = n + before;
        std::size_t bytes_alone = 0;
        bool last_stop = false;
        if (k == kind::code) {
            if (m + 2 * t.size() > room) return false;
            const bool* code_plain = plain_bytes[static_cast<int>(text_context::code)];
            for (const char c : t) {
                last_stop = c == '.' || c == '?' || c == '!';
                if (c == '-') {
                    buf[m++] = '\\';
                    ++bytes_alone;
                } else if (last_stop) {
                    ++bytes_alone;
                } else if (!code_plain[static_cast<unsigned char>(c)]) {
                    return false;
                }
                buf[m++] = c;
            }
        } else if (k == kind::quoted) {
            if (m + t.size() + 8 > room) return false;
            std::memcpy(buf + m, "\\(lq", 4);
            line_buffer::copy(buf + m + 4, t.data(), t.size());
            m += t.size() + 4;
            std::memcpy(buf + m, "\\(rq", 4);
            m += 4;
        } else {
            if (m + t.size() > room) return false;
            line_buffer::copy(buf + m, t.data(), t.size());
            m += t.size();
        }
        static constexpr char escapes[][4] = {"\\fR", "\\fB", "\\fI"};
        if (end_font) {
            std::memcpy(buf + n, escapes[0], 3);
            n += 3;
        }
        if (blank) buf[n++] = ' ';
        if (start_font) std::memcpy(buf + n, escapes[static_cast<int>(cur)], 3);
        n = m;
        columns += bytes_alone;
        if (owed) protect = false;
        owed = false;
        written = cur;
        wrote = true;
        switch (k) {
        case kind::glyph: ++columns; [[fallthrough]];
        case kind::word:
        case kind::words: stop = false; break;
        case kind::closing_glyph: ++columns; break;
        case kind::quoted:
            columns += 2;
            stop = false;
            break;
        case kind::protect: protect = true; break;
        case kind::code: stop = last_stop; break;
        default: break;
        }
        return true;
    }
};

std::size_t man_writer::put_fitting(const prose_piece* pieces, std::size_t count) {
    const level& l = *top_;
    if (!line_open_ || !takes_prose() || owed_paragraph_ || owed_line_ || l.pending || !l.has_text)
        return 0;
    char buf[wrap_at];
    const std::size_t used = line_.size();
    fitting f{this,
              buf,
              used,
              used < wrap_at ? wrap_at - used : 0,
              0,
              0,
              separator_owed_,
              word_protected_,
              stop_,
              false,
              written_font_,
              current_font()};
    std::size_t done = 0;
    for (; done < count; ++done) {
        using kind = prose_piece::kind;
        const prose_piece& p = pieces[done];
        bool taken = false;
        switch (p.k) {
        case kind::word: taken = f.take<kind::word>(p); break;
        case kind::words: taken = f.take<kind::words>(p); break;
        case kind::glyph: taken = f.take<kind::glyph>(p); break;
        case kind::closing_glyph: taken = f.take<kind::closing_glyph>(p); break;
        case kind::space: taken = f.take<kind::space>(p); break;
        case kind::font_on: taken = f.take<kind::font_on>(p); break;
        case kind::font_off: taken = f.take<kind::font_off>(p); break;
        case kind::protect: taken = f.take<kind::protect>(p); break;
        case kind::code: taken = f.take<kind::code>(p); break;
        case kind::words_in_font: taken = f.take<kind::words_in_font>(p); break;
        case kind::quoted: taken = f.take<kind::quoted>(p); break;
        }
        if (!taken) break;
    }
    line_.append(buf, f.n);
    separator_owed_ = f.owed;
    word_protected_ = f.protect;
    stop_ = f.stop;
    written_font_ = f.written;
    nofill_column_ += f.columns;
    if (f.wrote) wrote_any_ = true;
    return done;
}

void man_writer::finish_block() {
    while (capture_depth_ > 0)
        end_capture(nullptr);
    fonts_.clear();
    base_font_ = font::roman;
    refresh_font();
    if (in_heading_) end_heading();
    if (in_tag_) end_tag_line();
    while (levels_.size() > 1)
        pop_inset();
    end_line();
    // The line end of the last line is held back: the template's own ends it.
}

} // namespace manfill::extended
