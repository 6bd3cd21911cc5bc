#include "converter.h"

#include "../prescan/source_file.h"
#include "letters.h"
#include "manfill/diagnostics.h"
#include "manfill/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill::extended {

namespace {

// Macro calls nested deeper than this never end.
constexpr std::size_t max_macro_depth = 64;
// Includes one block may follow (files including each other from their
// footnotes would otherwise never end).
constexpr long max_block_includes = 10000;
// Arguments rendered inside arguments deeper than this are written as text.
constexpr int max_fragment_depth = 64;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_alnum(char c) {
    // ASCII only, and without the locale's help: this is on the hot path.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string_view first_word(std::string_view s) {
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && !is_blank(s[n]) && s[n] != '\n')
        ++n;
    return s.substr(0, n);
}

// Bytes that end a run of plain text.
struct special_table {
    bool is[256] = {};
    constexpr special_table() {
        for (unsigned char c : std::string_view("@{}\n \t\r-`'.?!"))
            is[c] = true;
        for (int c = 0x80; c < 256; ++c)
            is[c] = true;
    }
};
constexpr special_table specials;

// Splits a braced argument at its commas outside nested braces.
std::vector<std::string> split_args(std::string_view raw, std::size_t max_args,
                                    bool keep_trailing = false) {
    std::vector<std::string> args;
    std::string cur;
    int depth = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '@' && i + 1 < raw.size()) {
            cur.push_back(c);
            cur.push_back(raw[++i]);
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (c == ',' && depth == 0 && args.size() + 1 < max_args) {
            args.emplace_back(trim(cur));
            cur.clear();
            continue;
        }
        cur.push_back(c);
    }
    if (keep_trailing) {
        std::string_view last = cur;
        while (!last.empty() && (is_blank(last.front()) || last.front() == '\n'))
            last.remove_prefix(1);
        args.emplace_back(last);
    } else {
        args.emplace_back(trim(cur));
    }
    return args;
}

// The end of the word of a definition's heading that starts at i: the
// next blank outside braces (commands and their braces are part of it).
std::size_t word_end(std::string_view text, std::size_t i) {
    int depth = 0;
    while (i < text.size() && (depth > 0 || !is_blank(text[i]))) {
        if (text[i] == '@' && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (text[i] == '{') ++depth;
        if (text[i] == '}') --depth;
        ++i;
    }
    return i;
}

// A URL or address for .UR/.MT: @@, @{ and @} are the characters.
std::string link_target(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '@' && i + 1 < text.size() && std::strchr("@{}", text[i + 1]) != nullptr)
            ++i;
        out.push_back(text[i]);
    }
    return out;
}

std::string hex_escape(unsigned long cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\[u%04lX]", cp);
    return buf;
}

// Latin-1 letters made of a base letter and an accent: the code point, or 0.
unsigned long precomposed(char base, std::string_view mark) {
    struct row {
        std::string_view mark;
        std::string_view bases;
        unsigned long first[12];
    };
    static const row rows[] = {
        {"\\[u0300]", "AEIOUaeiou", {0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9}},
        {"\\[u0301]",
         "AEIOUYaeiouy",
         {0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDD, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xFD}},
        {"\\[u0302]", "AEIOUaeiou", {0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB}},
        {"\\[u0303]", "ANOano", {0xC3, 0xD1, 0xD5, 0xE3, 0xF1, 0xF5}},
        {"\\[u0308]",
         "AEIOUaeiouy",
         {0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF}},
        {"\\[u030A]", "Aa", {0xC5, 0xE5}},
        {"\\[u0327]", "Cc", {0xC7, 0xE7}},
    };
    for (const row& r : rows) {
        if (r.mark != mark) continue;
        const std::size_t at = r.bases.find(base);
        if (at != std::string_view::npos) return r.first[at];
    }
    return 0;
}

std::string today_text() {
    static const char* months[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The driver has refused a malformed SOURCE_DATE_EPOCH already.
    std::int64_t epoch = 0;
    if (source_date_epoch(&epoch) == SOURCE_DATE_SET) {
        now = static_cast<std::time_t>(epoch);
        gmtime_r(&now, &tm);
    } else {
        localtime_r(&now, &tm);
    }
    return std::string(months[tm.tm_mon]) + " " + std::to_string(tm.tm_mday) + ", " +
           std::to_string(tm.tm_year + 1900);
}

} // namespace

converter::converter(const document_facts& facts, const block_start& start, page_state& page,
                     man_writer& w)
    : facts_(facts), start_(start), page_(page), w_(w) {}

// ===================================================================
// Reading
// ===================================================================

long converter::line() const {
    return inputs_.empty() ? 0 : inputs_.back().line;
}

std::string_view converter::file() const {
    for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it) {
        if (!it->file.empty()) return it->file;
    }
    return start_.file;
}

void converter::warn(std::string_view text) {
    warn_at(file(), line(), text);
}

void converter::push_text(std::string text, bool macro_text) {
    auto owned = std::make_unique<std::string>(std::move(text));
    const char* p = owned->data();
    const char* end = p + owned->size();
    inputs_.push_back({p, end, inputs_.empty() ? start_.file : inputs_.back().file,
                       inputs_.empty() ? start_.path : inputs_.back().path, line(),
                       std::move(owned), false, macro_text});
}

// The rest of the current line, without its line end and without a
// trailing comment; the line end is consumed.
std::string_view converter::rest_of_line() {
    input& in = inputs_.back();
    const char* nl =
        static_cast<const char*>(std::memchr(in.p, '\n', static_cast<std::size_t>(in.end - in.p)));
    const char* stop = nl != nullptr ? nl : in.end;
    std::string_view rest(in.p, static_cast<std::size_t>(stop - in.p));
    in.p = nl != nullptr ? nl + 1 : in.end;
    if (nl != nullptr) {
        in.at_line_start = true;
        if (!in.macro_text) ++in.line;
    }
    for (std::size_t at = rest.find('@'); at != std::string_view::npos;
         at = rest.find('@', at + 2)) {
        const std::string_view after = rest.substr(at + 1);
        if ((after.starts_with("c") && (after.size() == 1 || is_blank(after[1]))) ||
            (after.starts_with("comment") && (after.size() == 7 || is_blank(after[7])))) {
            rest = rest.substr(0, at);
            break;
        }
    }
    while (!rest.empty() && is_blank(rest.back()))
        rest.remove_suffix(1);
    return rest;
}

// At "{": the text up to the matching "}", which is consumed.
std::string converter::collect_braced(bool* closed) {
    input& in = inputs_.back();
    ++in.p; // the "{"
    const char* start = in.p;
    int depth = 1;
    long lines = 0;
    while (in.p < in.end) {
        const char c = *in.p;
        if (c == '@' && in.p + 1 < in.end) {
            if (in.p[1] == '\n') ++lines;
            in.p += 2;
            continue;
        }
        if (c == '\n') ++lines;
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) break;
        ++in.p;
    }
    std::string text(start, static_cast<std::size_t>(in.p - start));
    *closed = in.p < in.end;
    if (*closed) ++in.p;
    if (!in.macro_text) in.line += lines;
    return text;
}

void converter::skip_blanks_and_line_end() {
    input& in = inputs_.back();
    while (in.p < in.end && is_blank(*in.p))
        ++in.p;
    if (in.p < in.end && *in.p == '\n') {
        ++in.p;
        in.at_line_start = true;
        if (!in.macro_text) ++in.line;
    }
}

// Renders a piece of Texinfo (an argument) in place, with the state the
// converter is in.  Brace commands left open in it are closed.
void converter::render(std::string_view text, bool counts_lines, long at_line) {
    if (page_.status != 0) return;
    // Arguments nested in arguments each hold a copy of their text (made
    // by the command that split them): past a depth, or past a budget of
    // bytes, the text is written as it is.
    // And arguments that hold commands left open each read the rest of
    // the block again, and so on inside it: what they read in all is
    // bounded too (real manuals read each argument a few times).
    const char* bound = nullptr;
    if (fragment_depth_ >= max_fragment_depth) {
        bound = "arguments nested too deeply; the rest is written as text";
    } else if (fragment_bytes_ + text.size() > (4u << 20) + facts_.source_bytes / 4) {
        bound = "argument too long; it is written as text";
    } else if (rendered_bytes_ + text.size() > (1u << 20) + 16 * facts_.source_bytes) {
        bound = "arguments read again too often; the rest is written as text";
    }
    if (bound != nullptr) {
        if (!warned_depth_) warn_at(file(), at_line != 0 ? at_line : line(), bound);
        warned_depth_ = true;
        w_.put(text, ctx());
        return;
    }
    ++fragment_depth_;
    fragment_bytes_ += text.size();
    rendered_bytes_ += text.size();
    const std::size_t frames = frames_.size();
    // An argument closes no environment opened outside it (@float's label
    // holding "@end quotation" is written while the quotation closes).
    const std::size_t env_floor = env_floor_;
    env_floor_ = envs_.size();
    // The text is read where it is: it lives in the caller, or in an input
    // further down the stack, until this returns.
    inputs_.push_back({text.data(), text.data() + text.size(),
                       inputs_.empty() ? start_.file : inputs_.back().file,
                       inputs_.empty() ? start_.path : inputs_.back().path,
                       at_line != 0 ? at_line : line(), nullptr, false, !counts_lines, true});
    const std::size_t frame_floor = frame_floor_;
    frame_floor_ = frames;
    const opener first_open = first_open_;
    run(inputs_.size() - 1);
    close_frames(frames);
    frame_floor_ = frame_floor;
    first_open_ = first_open;
    env_floor_ = env_floor;
    fragment_bytes_ -= text.size();
    --fragment_depth_;
}

std::vector<std::pair<const char*, const char*>> converter::files_here() const {
    std::vector<std::pair<const char*, const char*>> files = footnote_files_;
    for (const input& i : inputs_) {
        // i.p moves on as the text is read: the end stands for the file,
        // so that places in the same files compare equal.
        // (A footnote's text, read after the block, is a copy below an
        // input that only names its place: the files it was read in are
        // footnote_files_.)
        if (!i.owned && !i.macro_text && !i.argument && i.end != nullptr)
            files.emplace_back(i.end, i.end);
    }
    return files;
}

// The writer has dropped a control character: said once per file.
void converter::control_dropped(long at_line) {
    const int c = w_.take_dropped_control();
    const std::string f(file());
    auto& files = page_.control_warned_files;
    if (std::find(files.begin(), files.end(), f) != files.end()) return;
    files.push_back(f);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
    warn_at(f, at_line != 0 ? at_line : line(),
            std::string("control character ") + hex + " dropped (and any others in this file)");
}

bool converter::is_copying_text(const input& in) const {
    return !facts_.copying.empty() && in.end == facts_.copying.data() + facts_.copying.size();
}

bool converter::in_copying_text() const {
    const char* const end = facts_.copying.data() + facts_.copying.size();
    for (const input& i : inputs_) {
        if (is_copying_text(i)) return true;
    }
    for (const auto& [from, to] : footnote_files_) {
        if (from == end) return true;
    }
    return false;
}

void converter::render_from(std::string_view text,
                            const std::vector<std::pair<const char*, const char*>>& files,
                            std::string_view file, long line) {
    std::vector<std::pair<const char*, const char*>> saved = footnote_files_;
    footnote_files_.insert(footnote_files_.end(), files.begin(), files.end());
    // Warnings name the line given (after the block no input is left).
    const std::string_view path = inputs_.empty() ? start_.path : inputs_.back().path;
    inputs_.push_back({nullptr, nullptr, file, path, line, nullptr, false, false});
    render(text);
    inputs_.pop_back();
    footnote_files_ = std::move(saved);
}

void converter::run(std::size_t floor) {
    while (inputs_.size() > floor && page_.status == 0) {
        input& in = inputs_.back();
        if (in.p >= in.end) {
            if (!macro_stack_.empty() && in.owned && in.file.empty()) macro_stack_.pop_back();
            inputs_.pop_back();
            continue;
        }
        if (in.at_line_start) {
            in.at_line_start = false;
            line_start();
            continue;
        }
        const char c = *in.p;
        switch (c) {
        case '@': command(); break;
        case '{':
            ++in.p;
            push_frame({code_, style::none, false}, "{");
            break;
        case '}':
            ++in.p;
            if (frames_.empty()) {
                warn("unmatched '}'");
            } else {
                close_brace();
                brace_end_ = in.p;
            }
            break;
        case '\n':
        case ' ':
        case '\t':
        case '\r': whitespace(); break;
        case '-': hyphens(); break;
        case '`':
        case '\'': quote(c); break;
        case '.':
        case '?':
        case '!': text_byte(c); break;
        default:
            if (static_cast<unsigned char>(c) >= 0x80) {
                non_ascii();
            } else {
                text_run();
            }
        }
        if (w_.dropped_control()) control_dropped();
    }
    // Stopped by an error: the inputs above floor go too, so that no
    // caller is left reading one that points into text it has freed.
    while (inputs_.size() > floor)
        inputs_.pop_back();
}

// ===================================================================
// Text
// ===================================================================

text_context converter::ctx() const {
    return code_ > 0 ? text_context::code : text_context::prose;
}

// The first byte at or after p that ends a run of words: a special byte
// other than the space, or a byte of a non-ASCII character.
const char* find_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i at = _mm_set1_epi8('@'), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'),
                  nl = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'),
                  minus = _mm_set1_epi8('-'), grave = _mm_set1_epi8('`'),
                  quote = _mm_set1_epi8('\''), dot = _mm_set1_epi8('.'), ask = _mm_set1_epi8('?'),
                  bang = _mm_set1_epi8('!');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, at), _mm_cmpeq_epi8(v, open)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, close), _mm_cmpeq_epi8(v, nl))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, minus), _mm_cmpeq_epi8(v, grave))));
        const __m128i b =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, dot)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, ask), _mm_cmpeq_epi8(v, bang)));
        const int mask = _mm_movemask_epi8(_mm_or_si128(a, b)) | _mm_movemask_epi8(v);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && (*p == ' ' || !specials.is[static_cast<unsigned char>(*p)]))
        ++p;
    return p;
}

void converter::text_run() {
    input& in = inputs_.back();
    const char* q;
    // Words and the spaces between them go to the writer as one run,
    // unless a sentence end or an option word waits for the next space.
    const bool spaces_ok = !candidate_ && !option_word_ && !w_.nofill();
    if (spaces_ok) {
        q = find_run_end(in.p, in.end);
        // Spaces before the special byte are left to whitespace().
        while (q > in.p && q[-1] == ' ')
            --q;
    } else {
        q = in.p;
        while (q < in.end && !specials.is[static_cast<unsigned char>(*q)])
            ++q;
    }
    const std::string_view run(in.p, static_cast<std::size_t>(q - in.p));
    in.p = q;
    bool closers_only = true;
    for (char c : run) {
        if (c != ')' && c != ']' && c != '"') {
            closers_only = false;
            break;
        }
    }
    // A word holding "://" in prose is a URL: never hyphenated, its
    // hyphens are \- as in an option word, and it may break after a slash.
    const std::size_t url = code_ == 0 && !w_.nofill() ? run.find("://") : std::string_view::npos;
    std::string_view rest = run;
    if (url != std::string_view::npos) {
        const std::size_t before = run.rfind(' ', url);
        const std::size_t word = before == std::string_view::npos ? 0 : before + 1;
        if (word > 0) w_.put_words(run.substr(0, word), ctx());
        w_.no_hyphenation();
        option_word_ = url_word_ = true;
        rest = run.substr(word);
    }
    if (url_word_) {
        const std::size_t after = rest.find(' ');
        const std::string_view piece = rest.substr(0, after);
        for (std::size_t i = 0; i < piece.size();) {
            std::size_t j = piece.find('/', i);
            if (j == std::string_view::npos) j = piece.size();
            while (j < piece.size() && piece[j] == '/')
                ++j;
            w_.put(piece.substr(i, j - i), ctx());
            const bool more = j < piece.size() || (after == std::string_view::npos && q < in.end &&
                                                   !is_blank(*q) && *q != '\n');
            if (piece[j - 1] == '/' && more) w_.put_glyph("\\:");
            i = j;
        }
        rest.remove_prefix(piece.size());
        if (after != std::string_view::npos) option_word_ = url_word_ = false;
    }
    if (spaces_ok) {
        w_.put_words(rest, ctx());
    } else {
        w_.put(rest, ctx());
    }
    prev_ = run.back();
    if (!closers_only) candidate_ = false;
    last_was_center_ = false;
}

void converter::text_byte(char c) {
    input& in = inputs_.back();
    const bool after_brace = in.p == brace_end_;
    ++in.p;
    w_.put(std::string_view(&c, 1), ctx());
    // A sentence ends here unless a capital letter comes right before.
    // After a brace command ending in one (@abbr{UTC}.) it does, as in
    // Texinfo, when two spaces or a line end follow.
    bool capital = prev_ >= 'A' && prev_ <= 'Z';
    if (capital && after_brace) {
        const char* q = in.p;
        capital = !(q == in.end || *q == '\n' || *q == '\r' ||
                    (q + 1 < in.end && q[0] == ' ' && q[1] == ' '));
    }
    candidate_ = code_ == 0 && no_sentence_ == 0 && !capital;
    // "e.g." and "i.e." end no sentence before a lower-case word.
    abbreviation_ = candidate_ && c == '.' && w_.ends_in_abbreviation();
    prev_ = c;
}

void converter::whitespace() {
    input& in = inputs_.back();
    if (w_.nofill()) {
        const char c = *in.p++;
        if (c == '\n') {
            w_.nofill_newline();
            in.at_line_start = true;
            if (!in.macro_text) ++in.line;
        } else if (c != '\r') {
            w_.put(std::string_view(&c, 1), text_context::prose);
        }
        prev_ = ' ';
        return;
    }
    while (in.p < in.end && is_blank(*in.p))
        ++in.p;
    if (in.p < in.end && *in.p == '\n') {
        ++in.p;
        in.at_line_start = true;
        if (!in.macro_text) ++in.line;
    }
    if (candidate_ && abbreviation_ && in.p < in.end && *in.p >= 'a' && *in.p <= 'z')
        candidate_ = false;
    if (candidate_) {
        w_.end_sentence();
    } else {
        w_.space();
    }
    candidate_ = abbreviation_ = false;
    option_word_ = url_word_ = false;
    prev_ = ' ';
}

void converter::hyphens() {
    input& in = inputs_.back();
    const char* q = in.p;
    while (q < in.end && *q == '-')
        ++q;
    const std::size_t n = static_cast<std::size_t>(q - in.p);
    in.p = q;
    candidate_ = false;
    if (code_ > 0) {
        w_.put(std::string(n, '-'), text_context::code);
        prev_ = '-';
        return;
    }
    const bool word_start = prev_ == ' ' || prev_ == '(' || prev_ == '[' || prev_ == '{' ||
                            prev_ == '/' || prev_ == '"' || prev_ == '`';
    bool next_is_word = q < in.end && is_alnum(*q);
    if (q < in.end && *q == '@') {
        const std::string_view after(q + 1, static_cast<std::size_t>(in.end - q - 1));
        next_is_word = after.starts_with("var{") || after.starts_with("value{");
    }
    if ((word_start && next_is_word) || option_word_) {
        // An option is copied as it is written: never hyphenated.
        if (!option_word_) w_.no_hyphenation();
        option_word_ = true;
        for (std::size_t i = 0; i < n; ++i)
            w_.put_glyph("\\-");
    } else if (n == 1) {
        w_.put("-", text_context::prose);
    } else if (n == 2) {
        w_.put_glyph("\\(en");
    } else if (n == 3) {
        w_.put_glyph("\\(em");
    } else {
        for (std::size_t i = 0; i < n; ++i)
            w_.put_glyph("\\-");
    }
    prev_ = '-';
}

void converter::quote(char c) {
    input& in = inputs_.back();
    ++in.p;
    if (code_ > 0) {
        w_.put(std::string_view(&c, 1), text_context::code);
        prev_ = c;
        candidate_ = false;
        return;
    }
    const bool doubled = in.p < in.end && *in.p == c;
    if (c == '`') {
        if (doubled) ++in.p;
        w_.put_glyph(doubled ? "\\(lq" : "\\(oq");
        prev_ = '`';
        candidate_ = false;
        return;
    }
    // A quote that starts a word and stands before one opens it.
    const bool opens = (prev_ == ' ' || prev_ == '(' || prev_ == '[' || prev_ == '"') &&
                       in.p < in.end && !is_blank(*in.p) && *in.p != '\n' && *in.p != '\'';
    if (doubled) {
        ++in.p;
        w_.put_glyph("\\(rq", true);
    } else if (opens) {
        w_.put_glyph("\\(oq");
        prev_ = '`';
        candidate_ = false;
        return;
    } else if (is_alnum(prev_) && in.p < in.end && is_alnum(*in.p)) {
        w_.put("'", text_context::prose);
        candidate_ = false;
    } else {
        w_.put_glyph("\\(cq", true);
    }
    prev_ = '\'';
}

void converter::non_ascii() {
    input& in = inputs_.back();
    const auto* u = reinterpret_cast<const unsigned char*>(in.p);
    const std::size_t left = static_cast<std::size_t>(in.end - in.p);
    unsigned long cp = u[0];
    std::size_t len = 1;
    if (start_.enc == encoding::utf8) {
        std::size_t need = 0;
        if ((u[0] & 0xE0) == 0xC0) {
            need = 1;
            cp = u[0] & 0x1F;
        } else if ((u[0] & 0xF0) == 0xE0) {
            need = 2;
            cp = u[0] & 0x0F;
        } else if ((u[0] & 0xF8) == 0xF0) {
            need = 3;
            cp = u[0] & 0x07;
        }
        bool valid = need > 0 && need < left;
        for (std::size_t i = 1; valid && i <= need; ++i) {
            if ((u[i] & 0xC0) != 0x80) valid = false;
            cp = cp << 6 | (u[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (valid &&
            ((need == 1 && cp < 0x80) || (need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000) ||
             cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (valid) {
            len = need + 1;
        } else {
            cp = u[0];
            const std::string f(file());
            if (std::find(page_.warned_files.begin(), page_.warned_files.end(), f) ==
                page_.warned_files.end()) {
                page_.warned_files.push_back(f);
                warn("invalid UTF-8; bytes read as ISO-8859-1");
            }
        }
    } else if (start_.enc == encoding::latin9) {
        switch (cp) {
        case 0xA4: cp = 0x20AC; break;
        case 0xA6: cp = 0x0160; break;
        case 0xA8: cp = 0x0161; break;
        case 0xB4: cp = 0x017D; break;
        case 0xB8: cp = 0x017E; break;
        case 0xBC: cp = 0x0152; break;
        case 0xBD: cp = 0x0153; break;
        case 0xBE: cp = 0x0178; break;
        default: break;
        }
    }
    in.p += len;
    char base;
    unsigned long mark;
    if (cp == 0xA0) {
        w_.put_glyph("\\~");
    } else if (decompose_letter(cp, &base, &mark)) {
        // Outside Latin-1: the letter and its mark, readable everywhere.
        w_.put(std::string_view(&base, 1), ctx());
        w_.put_glyph(hex_escape(mark));
    } else {
        w_.put_glyph(hex_escape(cp));
    }
    prev_ = 'a';
    candidate_ = false;
}

// ===================================================================
// Commands
// ===================================================================

bool converter::is_index_command(std::string_view name) const {
    if (is_predefined_index(name)) return true;
    if (name.size() <= 5 || !name.ends_with("index")) return false;
    const std::string_view prefix = name.substr(0, name.size() - 5);
    if (indices_here_.find(prefix) != indices_here_.end()) return true;
    return facts_.indices.get(prefix, start_.point) != nullptr;
}

// A definition made in the block, else the document's at the block's start.
template <class T, class Map, class Versioned>
const T* local_or(const Map& here, const Versioned& document, std::string_view name,
                  std::uint64_t point) {
    if (!here.empty()) {
        auto it = here.find(name);
        if (it != here.end()) return it->second ? &*it->second : nullptr;
    }
    return document.get(name, point);
}

const std::string* converter::value(std::string_view name) const {
    return local_or<std::string>(set_here_, facts_.values, name, start_.point);
}

// How much text macro and value expansions may make in one block: a
// hundred times the source, but at least 64 KiB, so that a tiny manual
// with a few macros is never stopped.
std::size_t converter::expansion_budget() const {
    return std::max<std::size_t>(100 * facts_.source_bytes, 64u << 10);
}

std::string converter::expansion_too_large() const {
    return "expansion too large (more than " + std::to_string(expansion_budget()) +
           " bytes of macro and value text in the block)";
}

const macro_definition* converter::macro(std::string_view name) const {
    return local_or<macro_definition>(macros_here_, facts_.macros, name, start_.point);
}

const std::string* converter::alias(std::string_view name) const {
    return local_or<std::string>(aliases_here_, facts_.aliases, name, start_.point);
}

const std::pair<std::string, std::string>* converter::enclosure(std::string_view name) const {
    return local_or<std::pair<std::string, std::string>>(enclosures_here_, facts_.enclosures, name,
                                                         start_.point);
}

// At the start of a source line: blank lines, and the commands that
// take a whole line.
void converter::line_start() {
    input& in = inputs_.back();
    if (in.p == stop_ && stop_ != nullptr) {
        // The text ends inside a file one of its @include lines reads.
        for (input& i : inputs_)
            i.p = i.end;
        return;
    }
    const char* q = in.p;
    while (q < in.end && is_blank(*q))
        ++q;
    if (q == in.end || *q == '\n') {
        if (q == in.end && in.macro_text) {
            in.p = q;
            return;
        }
        in.p = q < in.end ? q + 1 : q;
        if (q < in.end) {
            in.at_line_start = true;
            if (!in.macro_text) ++in.line;
        }
        if (w_.nofill()) {
            w_.nofill_newline();
        } else {
            w_.owe_paragraph();
            candidate_ = false;
            footnotes_here();
        }
        last_was_center_ = false;
        return;
    }
    if (*q == '@' && q + 1 < in.end && is_alpha(q[1])) {
        const char* n = q + 1;
        while (n < in.end && is_alnum(*n))
            ++n;
        const std::string_view name(q + 1, static_cast<std::size_t>(n - q - 1));
        const command_row* row = find_command(name);
        if (row == nullptr && is_index_command(name)) {
            rest_of_line();
            return;
        }
        if (row != nullptr && row->kind != cmd_kind::font && row->kind != cmd_kind::glyph &&
            row->kind != cmd_kind::collect && row->kind != cmd_kind::accent) {
            if (!w_.nofill()) in.p = q;
            if (w_.nofill() && row->name != "end" && row->kind != cmd_kind::index &&
                row->kind != cmd_kind::drop_line && row->name != "c" && row->name != "comment" &&
                row->kind != cmd_kind::conditional && row->kind != cmd_kind::environment &&
                row->kind != cmd_kind::skip && row->name != "exdent" && row->name != "sp")
                return;
            in.p = q;
            if (line_command(name, row, n)) return;
        }
    }
    if (!w_.nofill()) in.p = q;
    line_begin_ = q;
    if (!(*q == '@' && q + 7 <= in.end && std::string_view(q, 7) == "@center"))
        last_was_center_ = false;
}

// At "@NAME" standing first on a line (after: the byte after NAME; name
// is what an alias stands for).  Returns false when the command is to be
// read as part of the text after all.
bool converter::line_command(std::string_view name, const command_row* row, const char* after) {
    input& in = inputs_.back();
    command_line_ = in.line;
    in.p = after;
    switch (row->kind) {
    case cmd_kind::index:
    case cmd_kind::drop_line: rest_of_line(); return true;
    case cmd_kind::skip: skip_region(name); return true;
    case cmd_kind::heading: heading(*row, rest_of_line()); return true;
    case cmd_kind::definition: definition(name, *row, rest_of_line()); return true;
    case cmd_kind::environment: {
        const std::string rest(rest_of_line());
        open_environment(*row, rest);
        return true;
    }
    case cmd_kind::conditional: {
        const std::string rest(rest_of_line());
        bool included = false;
        if (!format_condition(name, &included)) {
            const std::string_view word = first_word(rest);
            if (name == "ifset") {
                included = value(word) != nullptr;
            } else if (name == "ifclear") {
                included = value(word) == nullptr;
            } else {
                const bool defined = is_texinfo_command(word) || is_index_command(word) ||
                                     macro(word) != nullptr || alias(word) != nullptr ||
                                     enclosure(word) != nullptr;
                included = (name == "ifcommanddefined") == defined;
            }
        }
        if (!included) {
            skip_region(name);
        } else {
            environment e;
            e.row = row;
            envs_.push_back(std::move(e));
        }
        return true;
    }
    default: break;
    }
    // The line commands.
    if (name == "item" || name == "itemx" || name == "headitem") {
        item(name == "itemx", name == "headitem" ? "\x01" : std::string_view());
        return true;
    }
    if (name == "tab") {
        in.p -= 1 + name.size();
        return false;
    }
    if (name == "end") {
        const std::string rest(rest_of_line());
        end_environment(first_word(rest));
        return true;
    }
    if (name == "c" || name == "comment") {
        rest_of_line();
        return true;
    }
    if (name == "center") {
        const std::string rest(rest_of_line());
        if (last_was_center_) {
            w_.owe_line_break();
        } else {
            w_.owe_paragraph();
        }
        render(trim(rest), false, command_line_);
        w_.owe_line_break();
        candidate_ = false;
        last_was_center_ = true;
        return true;
    }
    if (name == "exdent") {
        const std::string rest(rest_of_line());
        if (w_.nofill()) {
            w_.push_font(font::roman);
            render(trim(rest), false, command_line_);
            w_.pop_font();
            w_.nofill_newline();
        } else {
            w_.owe_line_break();
            render(trim(rest), false, command_line_);
            w_.owe_line_break();
        }
        candidate_ = false;
        return true;
    }
    if (name == "sp") {
        const std::string rest(rest_of_line());
        if (w_.nofill()) {
            long n = std::strtol(std::string(first_word(rest)).c_str(), nullptr, 10);
            if (n < 1) n = 1;
            if (n > 100) n = 100;
            for (long i = 0; i < n; ++i)
                w_.nofill_newline();
        } else {
            w_.owe_paragraph();
        }
        return true;
    }
    if (name == "noindent" || name == "indent") {
        while (in.p < in.end && is_blank(*in.p))
            ++in.p;
        if (in.p < in.end && *in.p == '\n') skip_blanks_and_line_end();
        return true;
    }
    if (name == "set" || name == "clear") {
        const std::string rest(rest_of_line());
        const std::string_view n = first_word(rest);
        if (!n.empty()) {
            if (name == "set") {
                set_here_.insert_or_assign(std::string(n),
                                           set_value_text(trim(rest).substr(n.size())));
            } else {
                set_here_.insert_or_assign(std::string(n), std::nullopt);
            }
        }
        return true;
    }
    if (name == "defindex" || name == "defcodeindex") {
        const std::string rest(rest_of_line());
        indices_here_.insert_or_assign(std::string(first_word(rest)), true);
        return true;
    }
    if (name == "raisesections" || name == "lowersections") {
        rest_of_line();
        section_shift_ += name == "raisesections" ? -1 : 1;
        return true;
    }
    if (name == "macro" || name == "rmacro" || name == "linemacro") {
        // A definition made in the block applies from here on.
        const std::string header = "@" + std::string(name) + " " + std::string(rest_of_line());
        input& cur = inputs_.back();
        macro_definition def;
        long lines = 0;
        const std::string macro_name = read_macro(header, &cur.p, cur.end, &def, &lines);
        if (!cur.macro_text) cur.line += lines;
        cur.at_line_start = true;
        if (!macro_name.empty()) macros_here_.insert_or_assign(macro_name, std::move(def));
        return true;
    }
    if (name == "unmacro") {
        const std::string rest(rest_of_line());
        macros_here_.insert_or_assign(std::string(first_word(rest)), std::nullopt);
        return true;
    }
    if (name == "alias") {
        const std::string rest(rest_of_line());
        const std::size_t eq = rest.find('=');
        if (eq != std::string::npos)
            aliases_here_.insert_or_assign(
                std::string(trim(std::string_view(rest).substr(0, eq))),
                std::string(trim(std::string_view(rest).substr(eq + 1))));
        return true;
    }
    if (name == "definfoenclose") {
        const std::string rest(rest_of_line());
        const auto a = split_args(rest, 3);
        if (a.size() >= 2)
            enclosures_here_.insert_or_assign(a[0], std::make_pair(a[1], a.size() > 2 ? a[2] : ""));
        return true;
    }
    if (name == "insertcopying") {
        rest_of_line();
        if (facts_.copying.empty()) return true;
        // The copying text is read where the document keeps it, as a file
        // is: footnotes, captions and authors read in it remember it, so
        // that an @insertcopying in them, written later, is caught too.
        if (in_copying_text()) {
            error_at(file(), command_line_,
                     "@insertcopying inside the copying text inserts it without end");
            page_.status = 1;
            return true;
        }
        w_.owe_paragraph();
        const char* const text = facts_.copying.data();
        inputs_.push_back({text, text + facts_.copying.size(), facts_.copying_file,
                           facts_.copying_path, facts_.copying_line, nullptr, true, false});
        run(inputs_.size() - 1);
        w_.owe_paragraph();
        return true;
    }
    if (name == "author") {
        const std::string rest(rest_of_line());
        for (auto it = envs_.rbegin(); it != envs_.rend(); ++it) {
            if (it->row != nullptr && it->row->kind == cmd_kind::environment &&
                it->row->level == 4) {
                it->more().author = std::string(trim(rest));
                it->more().files = files_here();
                it->more().text_file = file();
                it->more().text_line = command_line_;
                break;
            }
        }
        return true;
    }
    if (name == "include" || name == "verbatiminclude") {
        const std::string rest(rest_of_line());
        const std::string path(trim(rest));
        source_file f;
        std::string opened;
        if (path.empty() || open_include(path, inputs_.back().path, true, &f, &opened) != 0) {
            warn_at(file(), command_line_, "@" + std::string(name) + ": cannot read " + path);
            return true;
        }
        if (name == "include") {
            bool cycle = false;
            for (const input& i : inputs_)
                cycle = cycle || (i.p >= f.data && i.p <= f.data + f.size);
            for (const auto& [from, to] : footnote_files_)
                cycle = cycle || (from >= f.data && from <= f.data + f.size);
            if (cycle) {
                warn_at(file(), command_line_, "@include " + path + " includes itself; skipped");
                return true;
            }
            // Footnotes are read after the block, away from the files that
            // hold them: a file whose footnote includes it again is caught
            // here, by a bound on the includes one block may follow.
            if (++includes_followed_ > max_block_includes) {
                warn_at(file(), command_line_,
                        "@include " + path + " skipped: more than " +
                            std::to_string(max_block_includes) + " includes in one block");
                return true;
            }
            // The name as written is the file's name in warnings.
            auto& names = const_cast<document_facts&>(facts_).file_names;
            names.push_back(path);
            const std::string_view shown = names.back();
            names.push_back(std::move(opened));
            inputs_.push_back(
                {f.data, f.data + f.size, shown, names.back(), 1, nullptr, true, false});
            return true;
        }
        // @verbatiminclude: the file's text, every line of it, as a
        // @verbatim block.
        const int insets = open_display(true);
        w_.request(".EX");
        w_.set_nofill(true);
        std::string_view text(f.data, f.size);
        while (!text.empty()) {
            const std::size_t nl = text.find('\n');
            std::string_view l = text.substr(0, nl);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            w_.put(l, text_context::code);
            w_.nofill_newline();
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        }
        w_.end_line();
        w_.set_nofill(false);
        w_.request(".EE");
        close_display(insets);
        if (w_.dropped_control()) control_dropped(command_line_);
        return true;
    }
    // Line commands with nothing to write here.
    rest_of_line();
    return true;
}

void converter::command() {
    input& in = inputs_.back();
    const char* q = in.p + 1;
    if (q >= in.end) {
        ++in.p;
        warn("'@' at the end of the text");
        return;
    }
    std::string_view name;
    if (is_alpha(*q)) {
        const char* n = q;
        while (n < in.end && is_alnum(*n))
            ++n;
        name = std::string_view(q, static_cast<std::size_t>(n - q));
        // A macro's name may hold "-" after its first letter (FIXME-ref):
        // the longer name counts when such a macro exists.
        if (n < in.end && *n == '-') {
            const char* m = n;
            while (m < in.end && (is_alnum(*m) || *m == '-'))
                ++m;
            const std::string_view longer(q, static_cast<std::size_t>(m - q));
            if (macro(longer) != nullptr) name = longer;
        }
    } else {
        name = std::string_view(q, 1);
    }
    const char* const after = q + name.size();
    // Aliases and macros come first: they may shadow a command.
    if (is_alpha(*q)) {
        // An alias is the command it names (a chain of them ends).
        for (int hops = 0; hops < 16; ++hops) {
            const std::string* old = alias(name);
            if (old == nullptr) break;
            name = *old;
        }
        if (expand_macro(name, after)) return;
        if (const auto* enc = enclosure(name)) {
            // @definfoenclose: the argument between its two strings.
            in.p = after;
            if (in.p < in.end && *in.p == '{') {
                bool closed;
                const std::string raw = collect_braced(&closed);
                render(enc->first);
                render(raw);
                render(enc->second);
            }
            return;
        }
    }
    const command_row* row = find_command(name);
    if (row == nullptr) {
        in.p = after;
        if (is_index_command(name)) {
            rest_of_line();
            return;
        }
        warn("unknown command '@" + std::string(name) + "'");
        // Its argument's text is kept.
        if (in.p < in.end && *in.p == '{') {
            ++in.p;
            push_frame({code_, style::none, false}, name);
        }
        return;
    }
    in.p = after;
    switch (row->kind) {
    case cmd_kind::font:
        if (in.p < in.end && *in.p == '{') {
            ++in.p;
            open_brace(row, row->st);
        } else {
            warn("@" + std::string(name) + " expected braces");
        }
        return;
    case cmd_kind::glyph: glyph(*row); return;
    case cmd_kind::collect:
        collected(*row);
        if (row->name != "value" && !inputs_.empty()) brace_end_ = inputs_.back().p;
        return;
    case cmd_kind::accent: accent(*row); return;
    case cmd_kind::symbol: symbol(name, *row); return;
    default: break;
    }
    if (name == "tab" || name == "item" || name == "headitem" || name == "itemx") {
        // @tab in a row, or an item written after text on its line.
        item(name == "itemx", name == "tab" ? "\x02" : name == "headitem" ? "\x01" : "");
        return;
    }
    if (name == "c" || name == "comment") {
        // The rest of the line and its line end go: the next line joins.
        // A macro's text that ends in a comment comments out the rest of
        // the line it was called on.
        for (;;) {
            input& cur = inputs_.back();
            while (cur.p < cur.end && *cur.p != '\n')
                ++cur.p;
            if (cur.p < cur.end) {
                ++cur.p;
                if (!cur.macro_text) ++cur.line;
                return;
            }
            if (!cur.macro_text || cur.file.size() != 0 || inputs_.size() <= 1) return;
            if (!macro_stack_.empty()) macro_stack_.pop_back();
            inputs_.pop_back();
        }
    }
    if (name == "noindent" || name == "indent" || name == "refill") return;
    // A line command in the middle of a line takes the rest of it.
    line_command(name, row, after);
}

namespace {

// What each style does on its opening brace and on its closing one.
enum class code_effect : char {
    keep,  // the context stays as it is
    enter, // a code context (R-code)
    leave, // prose again, also inside code
};
enum class extra_effect : char { none, upper, unbreakable, no_sentence, dropped };

struct style_row {
    style st;
    int font;               // the font it opens (a font enum value), or -1
    code_effect code;       // what it does to the code context
    bool no_hyphenation;    // its word gets \%
    std::string_view open;  // troff written before the text
    std::string_view close; // troff written after it
    bool close_is_quote;    // the closing text is a closing quote
    extra_effect extra;     // anything else
};

constexpr int bold = static_cast<int>(font::bold);
constexpr int italic = static_cast<int>(font::italic);
constexpr int roman = static_cast<int>(font::roman);

// One row per style, in the order of the enumeration.
constexpr style_row style_rows[] = {
    {style::none, -1, code_effect::keep, false, {}, {}, false, extra_effect::none},
    {style::code, bold, code_effect::enter, true, {}, {}, false, extra_effect::none},
    {style::bold_code, bold, code_effect::enter, false, {}, {}, false, extra_effect::none},
    {style::file, italic, code_effect::enter, true, {}, {}, false, extra_effect::none},
    {style::samp, bold, code_effect::enter, false, "\\(oq", "\\(cq", true, extra_effect::none},
    {style::key, -1, code_effect::enter, false, "<", ">", false, extra_effect::none},
    {style::var, italic, code_effect::keep, false, {}, {}, false, extra_effect::no_sentence},
    {style::italic, italic, code_effect::keep, false, {}, {}, false, extra_effect::none},
    {style::italic_prose, italic, code_effect::leave, false, {}, {}, false, extra_effect::none},
    {style::bold, bold, code_effect::keep, false, {}, {}, false, extra_effect::none},
    {style::bold_prose, bold, code_effect::leave, false, {}, {}, false, extra_effect::none},
    {style::roman_prose, roman, code_effect::leave, false, {}, {}, false, extra_effect::none},
    {style::typewriter, -1, code_effect::enter, false, {}, {}, false, extra_effect::none},
    {style::small_caps, -1, code_effect::keep, false, {}, {}, false, extra_effect::upper},
    {style::unbreakable, -1, code_effect::keep, true, {}, {}, false, extra_effect::unbreakable},
    {style::indicateurl, italic, code_effect::enter, true, "\\(oq", "\\(cq", true,
     extra_effect::none},
    {style::math, -1, code_effect::enter, false, {}, {}, false, extra_effect::none},
    {style::sub, -1, code_effect::keep, false, "_{", "}", false, extra_effect::none},
    {style::sup, -1, code_effect::keep, false, "\\(ha{", "}", false, extra_effect::none},
    {style::dropped, -1, code_effect::keep, false, {}, {}, false, extra_effect::dropped},
};

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < std::size(style_rows); ++i) {
        if (static_cast<std::size_t>(style_rows[i].st) != i) return false;
    }
    return true;
}
static_assert(rows_in_order(), "style_rows must follow the order of enum style");

const style_row& row_of(style st) {
    return style_rows[static_cast<int>(st)];
}

} // namespace

void converter::push_frame(const frame& f, std::string_view name) {
    // The first brace left open is the one a warning names: those after
    // it are inside it.
    if (frames_.size() == frame_floor_) first_open_ = {std::string(name), file(), line()};
    frames_.push_back(f);
}

void converter::close_frames(std::size_t floor) {
    if (frames_.size() > floor && page_.status == 0)
        warn_at(first_open_.file, first_open_.line,
                first_open_.name == "{" ? std::string("unmatched '{'")
                                        : "@" + first_open_.name + " missing closing brace");
    while (frames_.size() > floor)
        close_brace();
}

void converter::open_brace(const command_row* row, style st) {
    const style_row& r = row_of(st);
    frame f{code_, st, false};
    if (!r.open.empty()) w_.put_glyph(r.open);
    if (r.font >= 0) {
        w_.push_font(static_cast<font>(r.font));
        f.font_pushed = true;
    }
    if (r.code == code_effect::enter) ++code_;
    if (r.code == code_effect::leave) code_ = 0;
    switch (r.extra) {
    case extra_effect::upper: w_.set_upper(true); break;
    case extra_effect::unbreakable: w_.set_unbreakable(true); break;
    case extra_effect::no_sentence: ++no_sentence_; break;
    case extra_effect::dropped: w_.begin_capture(); break;
    case extra_effect::none: break;
    }
    if (r.no_hyphenation) w_.no_hyphenation();
    push_frame(f, row->name);
}

void converter::close_brace() {
    const frame f = frames_.back();
    frames_.pop_back();
    const style_row& r = row_of(f.st);
    if (f.font_pushed) w_.pop_font();
    code_ = f.saved_code;
    if (!r.close.empty()) w_.put_glyph(r.close, r.close_is_quote);
    switch (r.extra) {
    case extra_effect::upper: w_.set_upper(false); break;
    case extra_effect::unbreakable: w_.set_unbreakable(false); break;
    case extra_effect::no_sentence: --no_sentence_; break;
    case extra_effect::dropped: w_.end_capture(nullptr); break;
    case extra_effect::none: break;
    }
}

void converter::glyph(const command_row& row) {
    input& in = inputs_.back();
    if (in.p + 1 < in.end && in.p[0] == '{' && in.p[1] == '}') in.p += 2;
    if (row.level == 2) { // @today
        w_.put(today_text(), text_context::prose);
    } else {
        w_.put_glyph(row.troff, row.level == 3);
    }
    if (row.level == 1) { // @enddots ends a sentence
        candidate_ = true;
        prev_ = '.';
        return;
    }
    if (row.level != 3) candidate_ = false;
    prev_ = row.name == "minus" ? ' ' : 'a';
}

void converter::symbol(std::string_view name, const command_row& row) {
    const char c = name[0];
    switch (c) {
    case '.':
    case '!':
    case '?':
        w_.put(name, ctx());
        candidate_ = true; // a sentence end even after a capital
        prev_ = c;
        return;
    case ':': candidate_ = false; return;
    case '*':
        w_.owe_line_break();
        candidate_ = false;
        return;
    case '|': return;
    case ' ':
    case '\t':
    case '\n':
    case '\r': {
        input& in = inputs_.back();
        if (c == '\n') {
            in.at_line_start = true;
            if (!in.macro_text) ++in.line;
        }
        // One such space is a plain separator that never ends a sentence;
        // several in a row are kept as that many spaces.
        std::size_t n = 1;
        while (in.p + 1 < in.end && in.p[0] == '@' && (in.p[1] == ' ' || in.p[1] == '\t')) {
            in.p += 2;
            ++n;
        }
        candidate_ = false;
        if (n == 1 && !w_.nofill()) {
            w_.space();
        } else {
            for (std::size_t i = 0; i < n; ++i)
                w_.hard_space();
        }
        prev_ = ' ';
        return;
    }
    default: break;
    }
    if (c == '@' || c == '{' || c == '}' || c == '&') {
        w_.put(name, ctx());
    } else {
        w_.put_glyph(row.troff);
    }
    candidate_ = false;
    prev_ = c;
}

void converter::accent(const command_row& row) {
    input& in = inputs_.back();
    std::string arg;
    if (in.p < in.end && *in.p == '{') {
        bool closed;
        arg = collect_braced(&closed);
    } else {
        if (row.level == 1) {
            while (in.p < in.end && is_blank(*in.p))
                ++in.p;
        }
        if (in.p < in.end && *in.p != '\n') arg.assign(1, *in.p++);
    }
    const std::string_view a = trim(arg);
    if (a.empty()) {
        w_.put_glyph(row.troff);
        return;
    }
    // The mark goes after the first letter; a Latin-1 result is one character.
    if (a[0] == '@') {
        // @dotless{i} and the like: render, then the mark.
        render(a);
        w_.put_glyph(row.troff);
        return;
    }
    const unsigned long cp = precomposed(a[0], row.troff);
    if (cp != 0 && static_cast<unsigned char>(a[0]) < 0x80) {
        w_.put_glyph(hex_escape(cp));
    } else {
        w_.put(a.substr(0, 1), ctx());
        w_.put_glyph(row.troff);
    }
    if (a.size() > 1) render(a.substr(1));
    prev_ = 'a';
    candidate_ = false;
}

// ===================================================================
// Commands read whole
// ===================================================================

void converter::collected(const command_row& row) {
    input& in = inputs_.back();
    const std::string_view name = row.name;
    if (in.p >= in.end || *in.p != '{') {
        warn("@" + std::string(name) + " expected braces");
        return;
    }
    if (name == "verb") {
        // @verb{<d>text<d>}: no commands inside.
        const long verb_line = line();
        ++in.p;
        if (in.p >= in.end) {
            warn_at(file(), verb_line, "@verb missing delimiter");
            return;
        }
        const char d = *in.p++;
        const char* start = in.p;
        while (in.p + 1 < in.end && !(in.p[0] == d && in.p[1] == '}'))
            ++in.p;
        if (in.p + 1 >= in.end) {
            // Nothing ends it: the rest of the text is its text.
            in.p = in.end;
            warn_at(file(), verb_line,
                    "@verb missing closing " + std::string(1, d) + "}; the rest is verbatim");
        }
        const std::string_view text(start, static_cast<std::size_t>(in.p - start));
        if (in.p + 1 < in.end) in.p += 2;
        if (!in.macro_text) in.line += std::count(text.begin(), text.end(), '\n');
        w_.push_font(font::bold);
        w_.put(text, text_context::code);
        w_.pop_font();
        candidate_ = false;
        return;
    }
    bool closed = true;
    const long start_line = line(); // the line of the opening brace
    const std::string raw = collect_braced(&closed);
    if (!closed) warn_at(file(), start_line, "@" + std::string(name) + " missing closing brace");
    candidate_ = false;
    // A value's text is read as if typed here: it may start an option word.
    if (name != "value") prev_ = 'a';
    if (name == "xref" || name == "pxref" || name == "ref") {
        reference(row, split_args(raw, 5));
        return;
    }
    if (name == "inforef") {
        const auto a = split_args(raw, 3);
        w_.put("See Info file", text_context::prose);
        w_.space();
        w_.push_font(font::italic);
        render(a.size() > 2 ? a[2] : "");
        w_.pop_font();
        w_.put(",", text_context::prose);
        w_.space();
        w_.put("node", text_context::prose);
        w_.space();
        w_.put_glyph("\\(lq");
        prev_ = '`';
        render(a[0]);
        w_.put_glyph("\\(rq", true);
        return;
    }
    if (name == "link") {
        const auto a = split_args(raw, 3);
        render(a.size() > 1 && !a[1].empty() ? a[1] : a[0]);
        return;
    }
    if (name == "url" || name == "uref") {
        const auto a = split_args(raw, 3);
        if (a.size() > 2 && !a[2].empty()) {
            render(a[2]);
            return;
        }
        if (a.size() > 1 && !a[1].empty()) {
            if (w_.in_line_argument() || w_.nofill()) {
                render(a[1]);
                w_.space();
                url_text(a[0]);
                return;
            }
            std::string target;
            const std::string url = link_target(a[0]);
            for (std::size_t i = 0; i < url.size(); ++i) {
                const char c = url[i];
                if (c == '\\') {
                    target += "\\e";
                } else if (c == ' ') {
                    target += "%20";
                } else {
                    target.push_back(c);
                }
                // groff sets the URL as one word: without a break point
                // after its slashes, the line before a long one is
                // stretched with wide gaps (mandoc drops the \: from the
                // link).
                if (c == '/' && i + 1 < url.size() && url[i + 1] != '/') target += "\\:";
            }
            w_.request(".UR " + target);
            render(a[1]);
            std::string punct;
            input& cur = inputs_.back();
            while (cur.p < cur.end && std::strchr(".,;:!?)", *cur.p) != nullptr)
                punct.push_back(*cur.p++);
            w_.request(punct.empty() ? ".UE" : ".UE " + punct);
            return;
        }
        url_text(a[0]);
        return;
    }
    if (name == "email") {
        const auto a = split_args(raw, 2);
        if (a.size() > 1 && !a[1].empty() && !w_.in_line_argument() && !w_.nofill()) {
            w_.request(".MT " + link_target(a[0]));
            render(a[1]);
            std::string punct;
            input& cur = inputs_.back();
            while (cur.p < cur.end && std::strchr(".,;:!?)", *cur.p) != nullptr)
                punct.push_back(*cur.p++);
            w_.request(punct.empty() ? ".ME" : ".ME " + punct);
            return;
        }
        if (a.size() > 1 && !a[1].empty()) {
            render(a[1]);
            w_.space();
        }
        url_text(a[0], false);
        return;
    }
    if (name == "anchor" || name == "namedanchor") {
        // Whitespace after an anchor, its line end included, is not text.
        input& cur = inputs_.back();
        while (cur.p < cur.end && is_blank(*cur.p))
            ++cur.p;
        if (cur.p < cur.end && *cur.p == '\n') skip_blanks_and_line_end();
        return;
    }
    if (name == "acronym" || name == "abbr") {
        // A period in an abbreviation does not end a sentence.
        const auto a = split_args(raw, 2);
        ++no_sentence_;
        render(a[0]);
        if (a.size() > 1 && !a[1].empty()) {
            w_.space();
            w_.put("(", text_context::prose);
            render(a[1]);
            w_.put(")", text_context::prose);
        }
        --no_sentence_;
        candidate_ = false;
        return;
    }
    if (name == "footnote") {
        const long footnote_line = start_line;
        ++page_.footnotes;
        if (footnotes_.empty()) first_footnote_ = page_.footnotes;
        footnote_place place{file(), inputs_.back().path, files_here()};
        if (footnote_places_.empty() || !(footnote_places_.back() == place))
            footnote_places_.push_back(std::move(place));
        const std::string_view text = trim(raw);
        footnotes_.push_back(
            {footnote_text_.size(), text.size(), footnote_line, footnote_places_.size() - 1});
        footnote_text_.append(text);
        w_.put_glyph("[" + std::to_string(page_.footnotes) + "]");
        return;
    }
    if (name == "image") {
        const auto a = split_args(raw, 5);
        if (a.size() > 3 && !a[3].empty()) {
            w_.put("[", text_context::prose);
            render(a[3]);
            w_.put("]", text_context::prose);
        } else {
            w_.put("[image:", text_context::prose);
            w_.space();
            render(a[0]);
            w_.put("]", text_context::prose);
        }
        return;
    }
    if (name == "U") {
        const std::string_view hex = trim(raw);
        char* end = nullptr;
        const std::string h(hex);
        const unsigned long cp = std::strtoul(h.c_str(), &end, 16);
        if (h.empty() || *end != '\0' || cp > 0x10FFFF) {
            warn("@U: not a code point: " + h);
            w_.put(h, ctx());
        } else if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0x20 ||
                   (cp >= 0x7F && cp < 0xA0)) {
            // A surrogate is half of a UTF-16 pair, never a character of
            // its own; U+0000 and the control characters are not text.
            warn("@U{" + h +
                 "}: " + (cp >= 0xD800 && cp <= 0xDFFF ? "a surrogate" : "a control character") +
                 " is not written");
        } else if (cp < 0x80 && cp >= 0x20) {
            const char c = static_cast<char>(cp);
            w_.put(std::string_view(&c, 1), ctx());
        } else {
            w_.put_glyph(hex_escape(cp));
        }
        return;
    }
    if (name == "dotless") {
        const std::string_view l = trim(raw);
        if (l == "i") {
            w_.put_glyph("\\(.i");
        } else if (l == "j") {
            w_.put_glyph("\\(.j");
        } else {
            render(l);
        }
        return;
    }
    if (name == "value") {
        const std::string_view v = trim(raw);
        const std::string* text = value(v);
        if (text == nullptr) {
            warn("undefined flag: " + std::string(v));
            return;
        }
        if (inputs_.size() > max_macro_depth + 64) {
            error_at(file(), line(),
                     "value '" + std::string(v) + "' expands without end (nested more than " +
                         std::to_string(max_macro_depth + 64) + " deep)");
            page_.status = 1;
            return;
        }
        expanded_bytes_ += text->size();
        if (expanded_bytes_ > expansion_budget()) {
            error_at(file(), line(), "value '" + std::string(v) + "': " + expansion_too_large());
            page_.status = 1;
            return;
        }
        push_text(*text, true);
        return;
    }
    if (name == "caption") {
        for (auto it = envs_.rbegin(); it != envs_.rend(); ++it) {
            if (it->name() == "float") {
                it->more().caption = raw;
                it->more().files = files_here();
                it->more().text_file = file();
                it->more().text_line = start_line;
                break;
            }
        }
        return;
    }
    // The inline conditionals: plain text takes "plaintext" and "info".
    auto format_ours = [](std::string_view f) {
        f = trim(f);
        return f == "plaintext" || f == "info";
    };
    // Whitespace at the end of an inline conditional's text is kept.
    if (name == "inlinefmt" || name == "inlineraw") {
        const auto a = split_args(raw, 2, true);
        if (a.size() > 1 && format_ours(a[0])) render(a[1]);
        return;
    }
    if (name == "inlinefmtifelse") {
        const auto a = split_args(raw, 3, true);
        if (format_ours(a[0])) {
            if (a.size() > 1) render(a[1]);
        } else if (a.size() > 2) {
            render(a[2]);
        }
        return;
    }
    if (name == "inlineifset" || name == "inlineifclear") {
        const auto a = split_args(raw, 2, true);
        const bool set = value(a[0]) != nullptr;
        if (a.size() > 1 && set == (name == "inlineifset")) render(a[1]);
        return;
    }
}

// A URL (breaks: it may break after a slash) or a mail address (never
// broken).
void converter::url_text(std::string_view url, bool breaks) {
    w_.put("<", text_context::prose);
    w_.push_font(font::italic);
    w_.no_hyphenation();
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == '@' && i + 1 < url.size()) {
            // @@, @{, @} and the like inside a URL.
            w_.put(url.substr(i + 1, 1), text_context::code);
            ++i;
            continue;
        }
        w_.put(url.substr(i, 1), text_context::code);
        if (breaks && c == '/' && (i + 1 == url.size() || url[i + 1] != '/')) w_.put_glyph("\\:");
    }
    w_.pop_font();
    w_.put(">", text_context::prose);
}

void converter::reference(const command_row& row, std::vector<std::string> args) {
    args.resize(5);
    const std::string &n = args[0], &e = args[1], &t = args[2], &f = args[3], &m = args[4];
    if (n.empty() && e.empty() && t.empty() && f.empty() && m.empty()) {
        warn("@" + std::string(row.name) + " with no argument");
        return;
    }
    if (!row.troff.empty()) {
        w_.put(row.troff.substr(0, 3), text_context::prose);
        w_.space();
    }
    const std::string& label = !t.empty() ? t : !e.empty() ? e : n;
    const std::string& manual = !m.empty() ? m : f;
    // The label starts a word: an option written there keeps its hyphens.
    if (manual.empty()) {
        // A target on this page is named as the reader sees it here: by
        // the heading it stands under, or, when it begins a block, by the
        // man section the template puts the block in.
        const auto found = facts_.node_targets.find(node_key(n));
        const document_facts::node_target* target =
            found != facts_.node_targets.end() ? &found->second : nullptr;
        const auto used = [&](const std::string& block) {
            return !block.empty() &&
                   (!facts_.template_known || facts_.template_sections.count(block) != 0);
        };
        const bool here = target != nullptr && used(target->block);
        if (!here && target != nullptr && facts_.template_known && used(target->starts)) {
            const auto& [section, order] = facts_.template_sections.at(target->starts);
            const auto mine = facts_.template_sections.find(std::string(start_.name));
            if (!section.empty() &&
                (mine == facts_.template_sections.end() || mine->second.first != section)) {
                w_.put_markup(section);
                if (mine != facts_.template_sections.end()) {
                    w_.space();
                    w_.put(order < mine->second.second ? "above" : "below", text_context::prose);
                }
                return;
            }
        }
        w_.put_glyph("\\(lq");
        prev_ = '`';
        render(here && t.empty() && !target->heading.empty() ? target->heading : label);
        w_.put_glyph("\\(rq", true);
        // A reference in the title itself names no manual: the title
        // would hold itself.
        const bool on_page = here || (target != nullptr && used(target->starts));
        if (!on_page && !facts_.title.empty() && !in_title_) {
            w_.space();
            w_.put("in", text_context::prose);
            w_.space();
            w_.push_font(font::italic);
            in_title_ = true;
            render(facts_.title);
            in_title_ = false;
            w_.pop_font();
        }
        return;
    }
    if (t.empty() && (n.empty() || n == "Top")) {
        w_.push_font(font::italic);
        render(manual);
        w_.pop_font();
        return;
    }
    w_.put_glyph("\\(lq");
    prev_ = '`';
    render(label);
    w_.put_glyph("\\(rq", true);
    w_.space();
    w_.put("in", text_context::prose);
    w_.space();
    w_.push_font(font::italic);
    render(manual);
    w_.pop_font();
}

// ===================================================================
// Macros
// ===================================================================

bool converter::expand_macro(std::string_view name, const char* after) {
    const macro_definition* def = macro(name);
    if (def == nullptr) return false;
    input& in = inputs_.back();
    const std::string macro_name(name);
    const char* const call = in.p;
    in.p = after;
    std::vector<std::string> args;
    const char* q = in.p;
    while (q < in.end && is_blank(*q))
        ++q;
    bool whole_lines = false;
    if (def->line) {
        whole_lines = line_macro_args(*def, call, &args);
    } else if (q < in.end && *q == '{') {
        in.p = q;
        bool closed;
        const long call_line = line();
        const std::string raw = collect_braced(&closed);
        if (!closed)
            warn_at(file(), call_line, "macro '" + macro_name + "' called without closing brace");
        if (def->params.empty() && !trim(raw).empty())
            warn_at(file(), call_line, "macro '" + macro_name + "' called with too many args");
        // Split at commas (only for several parameters); \, \\ \{ \} escape.
        std::string cur;
        int depth = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\\' && i + 1 < raw.size() && std::strchr(",\\{}", raw[i + 1]) != nullptr) {
                cur.push_back(raw[++i]);
                continue;
            }
            if (c == '{') ++depth;
            if (c == '}') --depth;
            if (c == ',' && depth == 0 && def->params.size() > 1) {
                if (args.size() + 1 < def->params.size()) {
                    args.push_back(cur);
                    cur.clear();
                    continue;
                }
                warn("macro '" + macro_name + "' called with too many args");
            }
            cur.push_back(c);
        }
        args.push_back(cur);
        for (std::string& a : args) {
            std::size_t lead = 0;
            while (lead < a.size() && (is_blank(a[lead]) || a[lead] == '\n'))
                ++lead;
            a.erase(0, lead);
        }
    } else if (def->params.size() == 1) {
        // The rest of the line, as it is.
        const char* nl = static_cast<const char*>(
            std::memchr(in.p, '\n', static_cast<std::size_t>(in.end - in.p)));
        const char* stop = nl != nullptr ? nl : in.end;
        std::string_view rest(in.p, static_cast<std::size_t>(stop - in.p));
        while (!rest.empty() && is_blank(rest.front()))
            rest.remove_prefix(1);
        args.emplace_back(rest);
        in.p = stop;
    }
    args.resize(def->params.size());
    // Substitute \param\ and \\ in the body.
    std::string out;
    const std::string& body = def->body;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < body.size() && body[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
            continue;
        }
        const std::size_t close = body.find('\\', i + 1);
        if (close == std::string::npos) {
            out.push_back(c);
            continue;
        }
        const std::string_view p(body.data() + i + 1, close - i - 1);
        auto it = std::find(def->params.begin(), def->params.end(), p);
        if (it == def->params.end()) {
            bool name_like = !p.empty();
            for (char ch : p)
                name_like = name_like && (is_alnum(ch) || ch == '-' || ch == '_');
            if (name_like)
                warn("macro '" + macro_name + "': \\" + std::string(p) + "\\ is not a parameter");
            out.push_back(c);
            continue;
        }
        out += args[static_cast<std::size_t>(it - def->params.begin())];
        i = close;
    }
    if (!def->recursive &&
        std::find(macro_stack_.begin(), macro_stack_.end(), macro_name) != macro_stack_.end()) {
        error_at(file(), line(), "macro '" + macro_name + "' calls itself; use @rmacro");
        page_.status = 1;
        return true;
    }
    expanded_bytes_ += out.size();
    if (macro_stack_.size() >= max_macro_depth) {
        error_at(file(), line(),
                 "macro '" + macro_name + "' expands without end (nested more than " +
                     std::to_string(max_macro_depth) + " deep)");
        page_.status = 1;
        return true;
    }
    if (expanded_bytes_ > expansion_budget()) {
        error_at(file(), line(), "macro '" + macro_name + "': " + expansion_too_large());
        page_.status = 1;
        return true;
    }
    macro_stack_.push_back(macro_name);
    push_text(std::move(out), true);
    inputs_.back().file = {};
    // A line macro's text stands for whole lines: its first line is read
    // as a line of its own (so that it may hold line commands).
    inputs_.back().at_line_start = whole_lines;
    return true;
}

// The arguments of a @linemacro call, from the line after its name: words
// separated by blanks, a braced group being one word without its braces
// ("{}" is an empty one), the last argument the rest of the line.  A line
// that ends in "@" goes on on the next (the "@" and the line end stay in
// the argument).  Returns whether the call stands at the start of its line.
bool converter::line_macro_args(const macro_definition& def, const char* call,
                                std::vector<std::string>* args) {
    input& in = inputs_.back();
    const bool at_start = call == line_begin_;
    if (def.params.empty()) return at_start;
    // The call's text: to the line end, and on over lines ending in "@".
    const char* stop = in.p;
    for (;;) {
        const char* nl = static_cast<const char*>(
            std::memchr(stop, '\n', static_cast<std::size_t>(in.end - stop)));
        if (nl == nullptr) {
            stop = in.end;
            break;
        }
        const char* e = nl > stop && nl[-1] == '\r' ? nl - 1 : nl;
        std::size_t ats = 0;
        while (e - static_cast<std::ptrdiff_t>(ats) > stop &&
               e[-1 - static_cast<std::ptrdiff_t>(ats)] == '@')
            ++ats;
        if (ats % 2 == 0) {
            stop = e;
            break;
        }
        stop = nl + 1;
        if (!in.macro_text) ++in.line;
    }
    std::string_view text(in.p, static_cast<std::size_t>(stop - in.p));
    in.p = stop;
    // The end of the braced group or word at the start of t.
    const auto word_end = [](std::string_view t) {
        int depth = 0;
        std::size_t i = 0;
        for (; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '@' && i + 1 < t.size()) {
                ++i;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (depth > 0 && --depth == 0 && t[0] == '{') return i + 1;
            } else if (depth == 0 && (is_blank(c) || c == '\n' || c == '\r')) {
                break;
            }
        }
        return i;
    };
    const auto unbrace = [&](std::string_view w) {
        if (w.size() >= 2 && w.front() == '{' && w.back() == '}' && word_end(w) == w.size())
            w = w.substr(1, w.size() - 2);
        return std::string(w);
    };
    for (std::size_t k = 0; k < def.params.size(); ++k) {
        while (!text.empty() &&
               (is_blank(text.front()) || text.front() == '\n' || text.front() == '\r'))
            text.remove_prefix(1);
        if (k + 1 == def.params.size()) {
            while (!text.empty() && (is_blank(text.back()) || text.back() == '\r'))
                text.remove_suffix(1);
            args->push_back(unbrace(text));
            break;
        }
        const std::size_t n = word_end(text);
        args->push_back(unbrace(text.substr(0, n)));
        text.remove_prefix(n);
    }
    return at_start;
}

// ===================================================================
// Environments
// ===================================================================

void converter::skip_region(std::string_view name) {
    // Only @NAME and @end NAME lines count, by depth.
    long depth = 1;
    while (!inputs_.empty()) {
        input& in = inputs_.back();
        if (in.p >= in.end) {
            // A skipped region left open in the copying text ends with it.
            if (inputs_.size() == 1 || in.owned || is_copying_text(in)) break;
            inputs_.pop_back();
            continue;
        }
        const std::string_view l = rest_of_line();
        const std::string_view t = trim(l);
        if (t.size() > name.size() && t[0] == '@' && t.substr(1, name.size()) == name &&
            (t.size() == name.size() + 1 || is_blank(t[name.size() + 1]))) {
            ++depth;
        } else if (t == "@" + std::string(name) ||
                   (t.starts_with("@end") && first_word(t.substr(4)) == name)) {
            if (t.starts_with("@end") && --depth == 0) return;
            if (!t.starts_with("@end")) ++depth;
        }
    }
    warn("@" + std::string(name) + " without @end " + std::string(name));
}

void converter::verbatim_lines(std::string_view end_name) {
    while (!inputs_.empty()) {
        input& in = inputs_.back();
        if (in.p >= in.end) return;
        const char* nl = static_cast<const char*>(
            std::memchr(in.p, '\n', static_cast<std::size_t>(in.end - in.p)));
        const char* stop = nl != nullptr ? nl : in.end;
        std::string_view l(in.p, static_cast<std::size_t>(stop - in.p));
        in.p = nl != nullptr ? nl + 1 : in.end;
        if (!in.macro_text) ++in.line;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        const std::string_view t = trim(l);
        if (t.starts_with("@end") && first_word(t.substr(4)) == end_name) {
            if (in.owned && in.p >= in.end) inputs_.pop_back();
            return;
        }
        w_.put(l, text_context::code);
        w_.nofill_newline();
        if (w_.dropped_control()) control_dropped(in.macro_text ? line() : in.line - 1);
    }
}

// Opens a display: an indented one (.RS) or not.  In an entry of a list
// or table the margin first moves to the entry's body with an .RS of its
// own, and a paragraph break inside gives the space before the display.
// Returns the insets pushed.
int converter::open_display(bool indented) {
    if (w_.kind() == level_kind::entry) {
        w_.push_inset();
        if (indented) w_.push_inset();
        w_.owe_inset_paragraph();
        return indented ? 2 : 1;
    }
    w_.owe_paragraph();
    if (!indented) return 0;
    w_.push_inset();
    return 1;
}

void converter::close_display(int insets) {
    for (int i = 0; i < insets; ++i)
        w_.pop_inset();
    w_.owe_paragraph();
}

void converter::open_environment(const command_row& row, std::string_view rest) {
    footnotes_here();
    environment e;
    e.row = &row;
    e.file = file();
    e.line = command_line_;
    e.nofill_before = w_.nofill();
    e.code_before = code_;
    const std::string_view name = row.name;
    const bool in_entry = w_.kind() == level_kind::entry;
    if (name == "table" || name == "ftable" || name == "vtable") {
        std::string_view f = first_word(rest);
        if (f.starts_with("@")) f.remove_prefix(1);
        if (f.ends_with("{}")) f.remove_suffix(2);
        if (f != "asis" && !f.empty()) {
            e.formatter = find_command(f);
            if (e.formatter == nullptr) e.more().formatter = std::string(f);
        }
        if (in_entry) {
            w_.push_inset();
            e.insets = 1;
        }
        envs_.push_back(std::move(e));
        return;
    }
    if (name == "itemize" || name == "enumerate") {
        if (name == "itemize") {
            std::string_view m = trim(rest);
            if (m.empty() || m == "@bullet" || m == "@bullet{}") {
                e.mark = 'b';
            } else if (m == "@minus" || m == "@minus{}") {
                e.mark = 'm';
            } else if (m == "@w{}" || m == "@asis" || m == "@asis{}") {
                e.mark = 'n';
            } else {
                std::string captured;
                w_.begin_capture();
                render(m);
                const std::size_t width = w_.end_capture(&captured);
                e.mark = 'c';
                e.more().mark = "\"" + captured + "\"";
                e.mark_width = static_cast<int>(width) + 2;
            }
        } else {
            const std::string_view a = first_word(rest);
            if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0])) != 0) {
                // Items count on from the start: a start past the bound
                // could overflow, and no list numbers its items so.
                std::size_t zeros = 0;
                while (zeros < a.size() && a[zeros] == '0')
                    ++zeros;
                std::size_t digits = zeros;
                while (digits < a.size() && std::isdigit(static_cast<unsigned char>(a[digits])))
                    ++digits;
                if (digits - zeros > 9) {
                    warn_at(file(), command_line_,
                            "@enumerate start " + std::string(a.substr(0, 20)) +
                                (a.size() > 20 ? "..." : "") +
                                " is too large (at most 999999999); numbering starts at 1");
                } else {
                    e.counter = std::strtol(std::string(a).c_str(), nullptr, 10);
                }
            } else if (!a.empty() && std::isalpha(static_cast<unsigned char>(a[0])) != 0) {
                e.enum_style = std::islower(static_cast<unsigned char>(a[0])) != 0 ? 'a' : 'A';
                e.counter = std::tolower(static_cast<unsigned char>(a[0])) - 'a' + 1;
            }
        }
        if (in_entry) {
            w_.push_inset();
            e.insets = 1;
        }
        envs_.push_back(std::move(e));
        return;
    }
    if (name == "multitable") {
        // A table inside a cell: the row so far is written, then this
        // table's rows, at the same level.
        bool flat = false, nested = in_entry;
        if (!envs_.empty() && envs_.back().name() == "multitable" && envs_.back().capturing) {
            environment& outer = envs_.back();
            warn_at(file(), command_line_,
                    "@multitable inside a multitable cell; its rows follow the cell's row");
            cut_multitable(outer);
            flat = true;
            nested = outer.shape.nested && !outer.shape.inset;
        }
        const std::string_view r = trim(rest);
        if (r.starts_with("@columnfractions")) {
            std::string_view nums = r.substr(16);
            std::size_t count = 0;
            bool in_num = false;
            for (char c : nums) {
                const bool part = !is_blank(c);
                if (part && !in_num) ++count;
                in_num = part;
            }
            e.shape.columns = static_cast<std::uint32_t>(std::min<std::size_t>(count, 1u << 20));
        } else {
            int depth = 0;
            for (char c : r) {
                if (c == '{' && depth++ == 0 && e.shape.columns < (1u << 20)) ++e.shape.columns;
                if (c == '}') --depth;
            }
        }
        multitable_shape& t = e.shape;
        if (t.columns == 0) t.columns = 1;
        t.nested = flat ? nested : in_entry;
        // Two columns are .TP rows: nothing to measure, so no need to wait.
        t.streaming = t.columns <= 2;
        envs_.push_back(std::move(e));
        return;
    }
    if (name == "verbatim") {
        const int insets = open_display(true);
        w_.request(".EX");
        w_.set_nofill(true);
        verbatim_lines("verbatim");
        w_.end_line();
        w_.set_nofill(false);
        w_.request(".EE");
        close_display(insets);
        return;
    }
    switch (row.level) {
    case 1: // examples
    case 2: // displays
    case 4: // quotations
    case 5: // indented blocks
        e.insets = static_cast<std::uint8_t>(open_display(true));
        if (row.level == 1) {
            w_.request(".EX");
            w_.set_nofill(true);
            ++code_;
        } else if (row.level == 2) {
            w_.request(".nf");
            w_.set_nofill(true);
        } else if (row.level == 4 && !trim(rest).empty()) {
            w_.push_font(font::bold);
            render(trim(rest), false, command_line_);
            w_.put(":", text_context::prose);
            w_.pop_font();
            w_.space();
        }
        break;
    case 3: // unindented no-fill
        e.insets = static_cast<std::uint8_t>(open_display(false));
        w_.request(".nf");
        w_.set_nofill(true);
        break;
    case 6:
        if (name == "cartouche" && !trim(rest).empty()) {
            w_.owe_paragraph();
            w_.push_font(font::bold);
            render(trim(rest), false, command_line_);
            w_.pop_font();
            w_.owe_line_break();
        }
        break;
    case 7: // float: a paragraph of its own
        e.more().label = std::string(trim(rest));
        w_.owe_paragraph();
        break;
    default: break;
    }
    candidate_ = false;
    envs_.push_back(std::move(e));
}

void converter::close_environment(environment& e) {
    const command_row* row = e.row;
    if (row == nullptr || row->kind == cmd_kind::conditional) return;
    const std::string_view name = row->name;
    if (row->kind == cmd_kind::definition) {
        footnotes_here();
        if (e.insets > 0) {
            w_.pop_inset();
            w_.owe_paragraph();
        } else {
            w_.end_list();
        }
        return;
    }
    if (name == "table" || name == "ftable" || name == "vtable" || name == "itemize" ||
        name == "enumerate") {
        footnotes_here();
        if (e.insets > 0) {
            w_.pop_inset();
            w_.owe_paragraph();
        } else {
            w_.end_list();
        }
        return;
    }
    if (name == "multitable") {
        if (e.capturing) multitable_cell_end(e);
        multitable_row_end(e);
        write_multitable(e);
        return;
    }
    switch (row->level) {
    case 1:
    case 2:
    case 3:
        w_.end_line();
        w_.set_nofill(e.nofill_before);
        w_.request(row->level == 1 ? ".EE" : ".fi");
        code_ = e.code_before;
        break;
    case 4:
        if (e.extra && !e.extra->author.empty()) {
            w_.owe_paragraph();
            w_.put_glyph("\\(em");
            w_.space();
            render_from(e.extra->author, e.extra->files, e.extra->text_file, e.extra->text_line);
        }
        break;
    case 7: {
        w_.owe_paragraph();
        environment_extra& x = e.more();
        const auto a = split_args(x.label, 2);
        if (!a[0].empty() || (a.size() > 1 && !a[1].empty()) || !x.caption.empty()) {
            // The label is on the @float line.
            w_.push_font(font::bold);
            render(a[0], false, e.line);
            if (a.size() > 1 && !a[1].empty()) {
                if (!a[0].empty()) w_.space();
                render(a[1], false, e.line);
            }
            w_.put(":", text_context::prose);
            w_.pop_font();
            w_.space();
            render_from(x.caption, x.files, x.text_file, x.text_line);
        }
        w_.owe_paragraph();
        break;
    }
    default: break;
    }
    for (int i = 0; i < e.insets; ++i)
        w_.pop_inset();
    if (row->level >= 1 && row->level <= 5) w_.owe_paragraph();
    candidate_ = false;
    footnotes_here();
}

void converter::end_environment(std::string_view name) {
    std::size_t at = envs_.size();
    while (at > env_floor_ && envs_[at - 1].name() != name)
        --at;
    if (at == env_floor_) {
        bool outside = false;
        for (std::size_t i = 0; i < env_floor_ && !outside; ++i)
            outside = envs_[i].name() == name;
        warn_at(file(), command_line_,
                outside ? "@end " + std::string(name) + " inside an argument; ignored"
                        : "@end " + std::string(name) + " without @" + std::string(name));
        return;
    }
    while (envs_.size() > at) {
        environment e = std::move(envs_.back());
        envs_.pop_back();
        if (envs_.size() >= at)
            warn_at(file(), command_line_,
                    "@" + std::string(e.name()) + " closed by @end " + std::string(name));
        close_environment(e);
    }
    // The one named.
    if (envs_.size() < at) return;
    environment e = std::move(envs_.back());
    envs_.pop_back();
    close_environment(e);
}

void converter::multitable_cell_end(environment& e) {
    std::string cell;
    const std::size_t width = w_.end_capture(&cell);
    e.capturing = false;
    multitable_rows& t = e.table();
    t.text += cell;
    t.cell_end.push_back(static_cast<std::uint32_t>(t.text.size()));
    t.width.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(width, 65535)));
}

// A row has ended: written now when the table's rows stream, else kept.
// Past a megabyte of kept text the table streams as .TP rows from here
// on (its rows are then too many to be worth measuring).
void converter::multitable_row_end(environment& e) {
    multitable_shape& shape = e.shape;
    if (!e.rows) return;
    multitable_rows& t = *e.rows;
    if (!shape.streaming && t.text.size() > (1u << 20)) shape.streaming = true;
    if (!shape.streaming || t.row_first.empty()) return;
    if (shape.nested && !shape.inset) {
        w_.push_inset();
        shape.inset = true;
    }
    for (std::size_t r = 0; r < t.row_first.size(); ++r)
        write_tp_row(t, r);
    t.clear_rows();
}

// @item, @itemx, @headitem ("\x01") and @tab ("\x02").
void converter::item(bool extra, std::string_view which) {
    environment* e = nullptr;
    for (auto it = envs_.rbegin(); it != envs_.rend(); ++it) {
        const std::string_view n = it->name();
        if (n == "table" || n == "ftable" || n == "vtable" || n == "itemize" || n == "enumerate" ||
            n == "multitable") {
            e = &*it;
            break;
        }
        if (it->row != nullptr && it->row->kind == cmd_kind::environment) break;
    }
    if (e == nullptr) {
        warn(which == "\x02"   ? "@tab outside a multitable"
             : which == "\x01" ? "@headitem outside a multitable"
             : extra           ? "@itemx outside a table"
                               : "@item outside a list or table");
        if (which != "\x02") {
            render(trim(rest_of_line()));
            w_.space();
        }
        return;
    }
    candidate_ = false;
    prev_ = ' ';
    if (e->name() == "multitable") {
        if (&envs_.back() != e) {
            warn("@item or @tab in an environment inside a multitable");
            return;
        }
        multitable_rows& t = e->table();
        multitable_shape& shape = e->shape;
        if (e->capturing) multitable_cell_end(*e);
        const std::size_t in_row = t.row_first.empty() ? 0 : t.cell_end.size() - t.row_first.back();
        if (which == "\x02" && !t.row_first.empty() && in_row >= shape.columns)
            warn("too many columns in multitable item (max " + std::to_string(shape.columns) + ")");
        if (which != "\x02" || t.row_first.empty()) {
            if (which == "\x02" && !shape.cut) warn("@tab before the first @item");
            shape.cut = false;
            multitable_row_end(*e);
            t.row_first.push_back(static_cast<std::uint32_t>(t.cell_end.size()));
            t.header.push_back(which == "\x01");
        }
        e->capturing = true;
        w_.begin_capture();
        if (t.header.back()) w_.push_font(font::bold);
        input& in = inputs_.back();
        while (in.p < in.end && is_blank(*in.p))
            ++in.p;
        return;
    }
    if (e->name() == "itemize" || e->name() == "enumerate") {
        footnotes_here();
        if (e->name() == "itemize") {
            static constexpr std::string_view marks[] = {"\\(bu", "\\(en", "\"\""};
            w_.start_ip(e->mark == 'c'   ? std::string_view(e->extra->mark)
                        : e->mark == 'm' ? marks[1]
                        : e->mark == 'n' ? marks[2]
                                         : marks[0],
                        e->mark_width);
        } else {
            std::string label;
            if (e->enum_style == '1') {
                label = std::to_string(e->counter);
            } else {
                long n = e->counter;
                std::string letters;
                while (n > 0) {
                    letters.insert(letters.begin(),
                                   static_cast<char>(e->enum_style + (n - 1) % 26));
                    n = (n - 1) / 26;
                }
                label = letters;
            }
            label.push_back('.');
            ++e->counter;
            w_.start_ip(label, label.size() >= 4 ? 5 : 4);
        }
        e->had_item = true;
        // Text after @item on its line is the first line of the body.
        input& in = inputs_.back();
        while (in.p < in.end && is_blank(*in.p))
            ++in.p;
        if (in.p < in.end && *in.p == '\n') skip_blanks_and_line_end();
        return;
    }
    // A table entry: .TP or .TQ and the tag line.
    const long item_line = line();
    const std::string tag(trim(rest_of_line()));
    if (!extra) footnotes_here();
    if (extra && e->had_item) {
        w_.start_tq();
    } else {
        w_.start_tp();
    }
    e->had_item = true;
    w_.begin_tag_line();
    if (tag.empty()) {
        warn_at(file(), item_line, "@item missing argument");
    } else if (e->formatter != nullptr) {
        // A tag stands out on its own line: a @samp one is bold without
        // quotes, as an option tag is (man pages write option tags so).
        const std::string_view f = e->formatter->name == "samp" ? "code" : e->formatter->name;
        render("@" + std::string(f) + "{" + tag + "}", false, item_line);
    } else if (e->extra && !e->extra->formatter.empty()) {
        render("@" + e->extra->formatter + "{" + tag + "}", false, item_line);
    } else {
        render(tag, false, item_line);
    }
    w_.end_tag_line();
    candidate_ = false;
    prev_ = ' ';
}

void converter::write_tp_row(const multitable_rows& t, std::size_t row) {
    const std::size_t first = t.row_first[row];
    const std::size_t last =
        row + 1 < t.row_first.size() ? t.row_first[row + 1] : t.cell_end.size();
    auto cell = [&](std::size_t c) {
        const std::size_t from = c == 0 ? 0 : t.cell_end[c - 1];
        return std::string_view(t.text).substr(from, t.cell_end[c] - from);
    };
    w_.start_tp();
    w_.begin_tag_line();
    if (first < last) w_.put_markup(cell(first));
    w_.end_tag_line();
    for (std::size_t c = first + 1; c < last; ++c) {
        if (c > first + 1) w_.owe_line_break();
        w_.put_markup(cell(c));
    }
}

// A table starts in a cell of outer: outer's rows so far are written.
void converter::cut_multitable(environment& outer) {
    multitable_cell_end(outer);
    multitable_row_end(outer);
    if (!outer.shape.streaming) write_multitable(outer);
    outer.rows.reset();
    outer.shape.cut = true;
}

void converter::write_multitable(environment& e) {
    const multitable_shape& shape = e.shape;
    const bool nested = shape.nested;
    // Rows all written before a table inside a cell: nothing is left.
    if (shape.cut && !shape.streaming && (!e.rows || e.rows->row_first.empty())) return;
    const multitable_rows& t = e.table();
    auto end_rows = [&] {
        if (nested) {
            w_.pop_inset();
            w_.owe_paragraph();
        } else {
            w_.end_list();
        }
    };
    if (shape.streaming) {
        if (shape.inset) {
            end_rows();
        } else if (!shape.nested) {
            w_.end_list();
        }
        return;
    }
    // More than two columns: no-fill rows on tab stops when every row fits
    // in 65 columns, else .TP rows.
    std::size_t columns = shape.columns;
    std::vector<std::size_t> widest(columns, 0);
    for (std::size_t r = 0; r < t.row_first.size(); ++r) {
        const std::size_t last =
            r + 1 < t.row_first.size() ? t.row_first[r + 1] : t.cell_end.size();
        for (std::size_t c = t.row_first[r]; c < last; ++c) {
            const std::size_t col = c - t.row_first[r];
            if (col >= widest.size()) widest.resize(col + 1, 0);
            widest[col] = std::max<std::size_t>(widest[col], t.width[c]);
        }
    }
    columns = widest.size();
    std::size_t total = 0;
    for (std::size_t c = 0; c < columns; ++c)
        total += widest[c] + (c + 1 < columns ? 2 : 0);
    if (total > 65) {
        if (nested) w_.push_inset();
        for (std::size_t r = 0; r < t.row_first.size(); ++r)
            write_tp_row(t, r);
        end_rows();
        return;
    }
    const int insets = open_display(true);
    w_.request(".nf");
    std::string stops = ".ta";
    std::size_t at = 0;
    for (std::size_t c = 0; c + 1 < columns; ++c) {
        at += widest[c] + 2;
        stops += " " + std::to_string(at) + "n";
    }
    w_.request(stops);
    std::string line;
    for (std::size_t r = 0; r < t.row_first.size(); ++r) {
        const std::size_t last =
            r + 1 < t.row_first.size() ? t.row_first[r + 1] : t.cell_end.size();
        line.clear();
        for (std::size_t c = t.row_first[r]; c < last; ++c) {
            if (c > t.row_first[r]) line.push_back('\t');
            const std::size_t from = c == 0 ? 0 : t.cell_end[c - 1];
            line.append(t.text, from, t.cell_end[c] - from);
        }
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
        w_.request(line);
    }
    w_.request(".fi");
    w_.request(".DT");
    close_display(insets);
}

// ===================================================================
// Headings and definitions
// ===================================================================

int converter::heading_level_floor(std::string_view text) const {
    int best = 99;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view l = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (l.size() < 2 || l[0] != '@') continue;
        std::size_t n = 1;
        while (n < l.size() && is_alnum(l[n]))
            ++n;
        const command_row* row = find_command(l.substr(1, n - 1));
        if (row != nullptr && row->kind == cmd_kind::heading) best = std::min(best, row->level);
    }
    return best == 99 ? 1 : best;
}

void converter::heading(const command_row& row, std::string_view title) {
    const int level = row.level + section_shift_;
    candidate_ = false;
    footnotes_here();
    if (level <= shallowest_) {
        w_.begin_heading();
        render(trim(title), false, command_line_);
        w_.end_heading();
        return;
    }
    w_.owe_paragraph();
    w_.push_font(font::bold);
    render(trim(title), false, command_line_);
    w_.pop_font();
    w_.owe_line_break();
    candidate_ = false;
}

void converter::definition(std::string_view name, const command_row& row, std::string_view rest) {
    std::string line(rest);
    // A line ending in "@" goes on on the next line.
    while (!line.empty() && line.back() == '@' &&
           (line.size() < 2 || line[line.size() - 2] != '@')) {
        line.pop_back();
        line.push_back(' ');
        line += rest_of_line();
    }
    // The words of the heading: a braced group is one word, braces removed.
    std::vector<std::string> words;
    std::size_t i = 0;
    auto next_word = [&]() -> std::string {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i >= line.size()) return {};
        if (line[i] == '{') {
            int depth = 0;
            const std::size_t start = i + 1;
            for (; i < line.size(); ++i) {
                if (line[i] == '@' && i + 1 < line.size()) {
                    ++i;
                    continue;
                }
                if (line[i] == '{') ++depth;
                if (line[i] == '}' && --depth == 0) break;
            }
            std::string w = line.substr(start, i - start);
            if (i < line.size()) ++i;
            return w;
        }
        const std::size_t start = i;
        i = word_end(line, i);
        return line.substr(start, i - start);
    };
    const bool extra = name.size() > row.name.size();
    const int kind = row.level;
    std::string category = row.troff.empty() ? next_word() : std::string(row.troff);
    if ((kind & 3) == 1) category += " on " + next_word();
    if ((kind & 3) == 2) category += " of " + next_word();
    std::string type;
    if ((kind & 4) != 0) type = next_word();
    const std::string def_name = next_word();
    while (i < line.size() && is_blank(line[i]))
        ++i;
    const std::string args = line.substr(std::min(i, line.size()));

    // In a @defblock, @defline headings follow one another as .TQ.
    const bool in_defblock = !envs_.empty() && envs_.back().name() == "defblock";
    if (extra || (in_defblock && w_.kind() == level_kind::entry && !w_.wrote_text())) {
        w_.start_tq();
    } else {
        environment e;
        e.row = &row;
        if (w_.kind() == level_kind::entry && !in_defblock) {
            w_.push_inset();
            e.insets = 1;
        }
        w_.start_tp();
        if (!in_defblock) envs_.push_back(std::move(e));
    }
    w_.begin_tag_line();
    if ((kind & 8) == 0) {
        w_.push_font(font::italic);
        render(category);
        w_.pop_font();
        w_.put(":", text_context::prose);
        w_.space();
    }
    if (!type.empty()) {
        render(type);
        w_.space();
    }
    w_.push_font(font::bold);
    ++code_;
    render(def_name);
    --code_;
    w_.pop_font();
    if (!args.empty()) {
        w_.space();
        if ((kind & 4) != 0) {
            render(args);
        } else {
            // Untyped: each word italic, punctuation and &optional roman.
            std::size_t j = 0;
            while (j < args.size()) {
                if (is_blank(args[j])) {
                    w_.space();
                    ++j;
                    continue;
                }
                const std::size_t end = word_end(args, j);
                std::string_view word(args.data() + j, end - j);
                j = end;
                std::size_t lead = 0;
                while (lead < word.size() && std::strchr("([", word[lead]) != nullptr)
                    ++lead;
                std::size_t tail = word.size();
                while (tail > lead && std::strchr(",)]", word[tail - 1]) != nullptr)
                    --tail;
                w_.put(word.substr(0, lead), text_context::prose);
                const std::string_view middle = word.substr(lead, tail - lead);
                if (middle.starts_with("&") || middle.starts_with("@r{")) {
                    render(middle);
                } else if (!middle.empty()) {
                    w_.push_font(font::italic);
                    render(middle);
                    w_.pop_font();
                }
                w_.put(word.substr(tail), text_context::prose);
            }
        }
    }
    w_.end_tag_line();
    candidate_ = false;
    prev_ = ' ';
}

// ===================================================================
// The block
// ===================================================================

void converter::convert(std::string_view text, long first_line) {
    text_span span;
    span.point = start_.point;
    span.enc = static_cast<int>(start_.enc);
    span.around = start_.around;
    span.segments.push_back(
        {text, start_.file, start_.path.empty() ? start_.file : start_.path, first_line});
    convert_spans({&span});
}

void converter::convert_spans(const std::vector<const text_span*>& spans) {
    shallowest_ = 99;
    for (const text_span* span : spans) {
        for (const text_segment& seg : span->segments)
            shallowest_ = std::min(shallowest_, heading_level_floor(seg.text));
    }
    if (shallowest_ == 99) shallowest_ = 1;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const text_span& span = *spans[k];
        if (span.segments.empty()) continue;
        start_.point = span.point;
        start_.enc = static_cast<encoding>(span.enc);
        start_.file = span.segments.front().file;
        start_.path = span.segments.front().path;
        if (k > 0) {
            // A new paragraph, never the end of the text before.
            if (candidate_) w_.end_sentence();
            candidate_ = false;
            w_.owe_paragraph();
        }
        const std::size_t outer = envs_.size();
        command_line_ = span.segments.front().first_line;
        for (const std::string& name : span.around) {
            const command_row* row = find_command(name);
            if (row == nullptr || row->kind != cmd_kind::environment) continue;
            open_environment(*row, {});
            envs_.back().around = true;
        }
        stop_ = span.stop;
        for (std::size_t i = span.segments.size(); i-- > 0;) {
            const text_segment& seg = span.segments[i];
            inputs_.push_back({seg.text.data(), seg.text.data() + seg.text.size(), seg.file,
                               seg.path, seg.first_line, nullptr, true, false});
        }
        run(0);
        stop_ = nullptr;
        if (page_.status != 0) return;
        close_frames(0);
        // The environments it began in end outside it, with what is still
        // open inside them.
        std::size_t first_around = envs_.size();
        for (std::size_t i = outer; i < envs_.size(); ++i) {
            if (envs_[i].around) {
                first_around = i;
                break;
            }
        }
        while (envs_.size() > first_around) {
            environment e = std::move(envs_.back());
            envs_.pop_back();
            if (!e.around && e.row != nullptr && e.row->kind != cmd_kind::conditional)
                warn_at(e.file.empty() ? start_.file : e.file, e.line,
                        "@" + std::string(e.name()) + " not closed in the block");
            close_environment(e);
        }
    }
    while (!envs_.empty()) {
        environment e = std::move(envs_.back());
        envs_.pop_back();
        if (e.row != nullptr && e.row->kind != cmd_kind::conditional)
            warn_at(e.file.empty() ? start_.file : e.file, e.line,
                    "@" + std::string(e.name()) + " not closed in the block");
        close_environment(e);
    }
    if (candidate_) w_.end_sentence();
    candidate_ = false;
    if (footnotes_done_ >= footnotes_.size()) return;
    // The footnotes not yet written, after the block.
    while (w_.open_insets() > 0)
        w_.pop_inset();
    write_footnotes(true);
}

// Footnotes are written after the paragraph, list entry or display that
// marks them, so that the reader finds them near their mark: here, if
// this is such a place and some wait.
void converter::footnotes_here() {
    if (footnotes_done_ >= footnotes_.size() || writing_footnotes_ || page_.status != 0 ||
        w_.nofill() || w_.in_line_argument() || !frames_.empty())
        return;
    write_footnotes(false);
}

// Writes the footnotes not yet written, as .IP [n] entries: inside the
// entry the text is in (in an .RS of their own), else at the level's
// margin; and any footnote marked inside them after them.
void converter::write_footnotes(bool after_block) {
    writing_footnotes_ = true;
    const bool in_entry = !after_block && w_.kind() == level_kind::entry;
    if (in_entry) w_.push_inset();
    const std::size_t inputs = inputs_.size(), frames = frames_.size(), envs = envs_.size();
    const char prev = prev_;
    const std::vector<std::pair<const char*, const char*>> files = footnote_files_;
    while (footnotes_done_ < footnotes_.size() && page_.status == 0) {
        const std::size_t i = footnotes_done_++;
        const long last = first_footnote_ + static_cast<long>(footnotes_.size()) - 1;
        const int width = static_cast<int>(std::to_string(last).size()) + 3;
        w_.start_ip("[" + std::to_string(first_footnote_ + static_cast<long>(i)) + "]", width);
        // Read where it stood, for the names and lines of warnings.
        const footnote note = footnotes_[i];
        const footnote_place& place = footnote_places_[note.place];
        inputs_.push_back(
            {nullptr, nullptr, place.file, place.path, note.line, nullptr, false, false});
        footnote_files_ = place.files;
        // A copy: footnotes in this one add to footnote_text_.
        const std::string text = footnote_text_.substr(note.start, note.length);
        candidate_ = false;
        prev_ = ' ';
        render(text, true);
        while (inputs_.size() > inputs)
            inputs_.pop_back();
        if (candidate_) w_.end_sentence();
        candidate_ = false;
        while (frames_.size() > frames)
            close_brace();
        while (envs_.size() > envs) {
            environment e = std::move(envs_.back());
            envs_.pop_back();
            close_environment(e);
        }
    }
    footnote_files_ = files;
    prev_ = prev;
    if (in_entry) {
        w_.pop_inset();
        w_.owe_paragraph();
    } else {
        w_.end_list();
    }
    writing_footnotes_ = false;
}

} // namespace manfill::extended
