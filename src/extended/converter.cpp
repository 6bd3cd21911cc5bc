// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The converter of a block: its input stack, the lexer that reads it, and
// the line commands.

#include "converter.h"
#include "converter_util.h"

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
// The bytes the readers of braced text stop at: @ { } and, for each,
// those given.
struct brace_stops {
    bool is[256] = {};
    constexpr explicit brace_stops(char more) {
        is[static_cast<unsigned char>('@')] = is[static_cast<unsigned char>('{')] =
            is[static_cast<unsigned char>('}')] = is[static_cast<unsigned char>(more)] = true;
    }
};
constexpr brace_stops arg_stops(',');
constexpr brace_stops collect_stops('\n');

// The bytes of a command's name: letters and digits (one load a byte).
struct name_byte_table {
    bool is[256] = {};
    constexpr name_byte_table() {
        for (int c = 0; c < 256; ++c)
            is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
};
constexpr name_byte_table name_bytes;
} // namespace

// Splits a braced argument at its commas outside nested braces: each
// argument is a piece of raw, without the blanks around it.
arg_list split_arg_views(std::string_view raw, std::size_t max_args, bool keep_trailing) {
    arg_list args;
    max_args = std::min(max_args, args.at.size());
    std::size_t start = 0;
    int depth = 0;
    // Most arguments hold no comma at all (a reference to a node): one.
    const bool commas =
        max_args > 1 && !raw.empty() && std::memchr(raw.data(), ',', raw.size()) != nullptr;
    for (std::size_t i = 0; commas && i < raw.size(); ++i) {
        const char c = raw[i];
        if (!arg_stops.is[static_cast<unsigned char>(c)]) continue;
        if (c == '@' && i + 1 < raw.size()) {
            ++i;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (c == ',' && depth == 0 && args.count + 1 < max_args) {
            args.at[args.count++] = trim(raw.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string_view last = raw.substr(start);
    if (keep_trailing) {
        while (!last.empty() && (is_blank(last.front()) || last.front() == '\n'))
            last.remove_prefix(1);
        args.at[args.count++] = last;
    } else {
        args.at[args.count++] = trim(last);
    }
    return args;
}

std::vector<std::string> split_args(std::string_view raw, std::size_t max_args,
                                    bool keep_trailing) {
    const arg_list a = split_arg_views(raw, max_args, keep_trailing);
    return {a.at.begin(), a.at.begin() + static_cast<std::ptrdiff_t>(a.count)};
}

converter::converter(const document_facts& facts, const block_start& start, page_state& page,
                     man_writer& w, diagnostics& diag, source_files& files)
    : facts_(facts), start_(start), page_(page), w_(w), diag_(diag), files_(files) {}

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
    warn_at(diag_, file(), line(), text);
}

void converter::push_input(input in, bool reads_file) {
    const read_link* below = inputs_.empty() ? footnote_files_ : inputs_.back().files;
    in.files = reads_file ? read_.open(in.p, below) : below;
    in.reads_file = reads_file;
    inputs_.push_back(std::move(in));
}

void converter::pop_input() {
    if (inputs_.back().reads_file) read_.close(inputs_.back().files);
    inputs_.pop_back();
}

void converter::push_place(const read_link* files, std::string_view file, std::string_view path,
                           long line) {
    footnote_files_ = files;
    input place{nullptr, nullptr, file, path, line, nullptr, false, false};
    // What is read above it is read in files, not in the inputs below.
    place.files = files;
    inputs_.push_back(std::move(place));
}

void converter::push_text(std::string text, bool macro_text) {
    auto owned = std::make_unique<std::string>(std::move(text));
    const char* p = owned->data();
    const char* end = p + owned->size();
    push_input({p, end, inputs_.empty() ? start_.file : inputs_.back().file,
                inputs_.empty() ? start_.path : inputs_.back().path, line(), std::move(owned),
                false, macro_text},
               false);
}

// The rest of the current line, without its line end and without a
// trailing comment; the line end is consumed.
std::string_view converter::rest_of_line() {
    const input& in = inputs_.back();
    const char* const start = in.p;
    skip_rest_of_line();
    std::string_view rest(start, static_cast<std::size_t>(in.p - start));
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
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

void converter::skip_rest_of_line() {
    input& in = inputs_.back();
    const char* nl =
        static_cast<const char*>(std::memchr(in.p, '\n', static_cast<std::size_t>(in.end - in.p)));
    if (nl == nullptr) {
        in.p = in.end;
        return;
    }
    in.p = nl + 1;
    in.at_line_start = true;
    if (!in.macro_text) ++in.line;
}

// At "{": the text up to the matching "}", which is consumed.  The text
// stays where it is, in the input, which outlives the command reading it.
std::string_view converter::collect_braced(bool* closed) {
    input& in = inputs_.back();
    ++in.p; // the "{"
    const char* start = in.p;
    int depth = 1;
    long lines = 0;
    while (in.p < in.end) {
        const char c = *in.p;
        if (!collect_stops.is[static_cast<unsigned char>(c)]) {
            ++in.p;
            continue;
        }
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
    const std::string_view text(start, static_cast<std::size_t>(in.p - start));
    *closed = in.p < in.end;
    if (*closed) ++in.p;
    if (!in.macro_text) in.line += lines;
    return text;
}

// A short word of code such as a table's tag "--level=@var{n}": letters,
// digits and - = _ , / + : and metasyntactic variables of one plain word.
// Each piece is written as the text reader would write it, which breaks
// nowhere in a word this short.  False, having written nothing, for
// other text.
bool converter::code_words(std::string_view text) {
    if (text.empty() || text.size() >= long_code_word) return false;
    code_tag t;
    if (split_code_prefix(text, &t) != text.size()) return false;
    const bool commands = t.words; // a @var group
    if (commands && user_commands()) return false;
    for (std::size_t k = 0; k < t.count; ++k) {
        const man_writer::code_piece& piece = t.pieces[k];
        const std::string_view word = text.substr(piece.from, piece.to - piece.from);
        // As @var{WORD} is read: its frame opened and closed around the word.
        if (piece.italic) frames_.push_back(style_frame(style::var));
        w_.put(word, text_context::code);
        prev_ = word.back();
        if (piece.italic) {
            close_brace();
            brace_end_ = text.data() + piece.to + 1;
        }
    }
    candidate_ = false;
    // (The word reader's: a byte other than a hyphen.)
    if (commands || text.find_first_not_of('-') != std::string_view::npos) last_was_center_ = false;
    return true;
}

// Why an argument of size bytes is to be written as text, or null.
const char* converter::argument_bound(std::size_t size) const {
    if (fragment_depth_ >= max_fragment_depth)
        return "arguments nested too deeply; the rest is written as text";
    if (fragment_bytes_ + size > (4u << 20) + facts_.source_bytes / 4)
        return "argument too long; it is written as text";
    if (rendered_bytes_ + size > (1u << 20) + 16 * facts_.source_bytes)
        return "arguments read again too often; the rest is written as text";
    return nullptr;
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
    const char* bound = argument_bound(text.size());
    if (bound != nullptr) {
        if (!warned_depth_) warn_at(diag_, file(), at_line != 0 ? at_line : line(), bound);
        warned_depth_ = true;
        w_.put(text, ctx());
        return;
    }
    if (is_plain_words(text) && code_ == 0 && !candidate_ && !option_word_ && !url_word_ &&
        !w_.nofill()) {
        // Words and single spaces only: nothing in them is a command, a
        // sentence end, a URL or a man page reference, so the text reader
        // would write them as one run of words.
        rendered_bytes_ += text.size();
        w_.put_words(text, ctx());
        prev_ = text.back();
        last_was_center_ = false;
        return;
    }
    if (code_ > 0 && !url_word_ && !w_.nofill() && code_words(text)) {
        rendered_bytes_ += text.size();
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
    // further down the stack, until this returns.  So it adds no file to
    // those being read: it is a copy, or a piece of an input below it,
    // which stays open while it is read.
    push_input({text.data(), text.data() + text.size(),
                inputs_.empty() ? start_.file : inputs_.back().file,
                inputs_.empty() ? start_.path : inputs_.back().path,
                at_line != 0 ? at_line : line(), nullptr, false, !counts_lines, true},
               false);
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

// The writer has dropped a control character: said once per file.
[[gnu::noinline]] void converter::control_dropped(long at_line) {
    const int c = w_.take_dropped_control();
    const std::string f(file());
    if (!page_.control_warned_files.insert(f).second) return;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
    warn_at(diag_, f, at_line != 0 ? at_line : line(),
            std::string("control character ") + hex + " dropped (and any others in this file)");
}

bool converter::is_copying_text(const input& in) const {
    return !facts_.copying.empty() && in.end == facts_.copying.data() + facts_.copying.size();
}

bool converter::in_copying_text() {
    const char* const text = facts_.copying.data();
    return read_.reading(text, text, footnote_files_);
}

void converter::render_from(std::string_view text, const read_link* files, std::string_view file,
                            long line) {
    // files hold those of the footnote or caption being read now, if any:
    // the caption or author was read in it.
    const read_link* const saved = footnote_files_;
    // Warnings name the line given (after the block no input is left).
    const std::string_view path = inputs_.empty() ? start_.path : inputs_.back().path;
    push_place(files, file, path, line);
    render(text);
    pop_input();
    footnote_files_ = saved;
}

[[gnu::flatten]] void converter::run(std::size_t floor) {
    while (inputs_.size() > floor && page_.status == 0) {
        input& in = inputs_.back();
        if (in.p >= in.end) {
            if (!macro_stack_.empty() && in.owned && in.file.empty()) macro_stack_.pop_back();
            pop_input();
            continue;
        }
        if (in.at_line_start) {
            in.at_line_start = false;
            line_start();
            continue;
        }
        // (A URL word left open, after a tag or heading, breaks after its
        // slashes still: the word reader writes that.)
        if (code_ > 0 && !url_word_ && w_.nofill() && code_display_run(in)) continue;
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
        pop_input();
}

// Code in a display (@example): up to the next command, brace, line end,
// control character or non-ASCII byte, every byte is written as it
// stands (the writer escapes it for code), which is what the readers of
// words, blanks, hyphens, quotes and stops each do there; the text is
// taken whole.  Returns whether it took any.
namespace {
// What code_display_run notes of each byte (0: a byte it stops at).
enum : std::uint8_t {
    display_byte = 1, // any other
    display_open = 2, // neither a blank nor a closer
    display_stop = 4, // a sentence stop
    display_word = 8, // read by the word reader
};
struct display_table {
    std::uint8_t t[256] = {};
    constexpr display_table() {
        t[static_cast<unsigned char>('\t')] = display_byte;
        for (int c = 0x20; c < 0x7F; ++c) {
            const std::string_view blanks_closers(" )]\"");
            std::uint8_t f = display_byte;
            if (blanks_closers.find(static_cast<char>(c)) == std::string_view::npos)
                f |= display_open;
            if (c == '.' || c == '?' || c == '!') {
                f |= display_stop;
            } else if (c != ' ' && c != '-' && c != '`' && c != '\'') {
                f |= display_word;
            }
            t[c] = f;
        }
        t[static_cast<unsigned char>('@')] = t[static_cast<unsigned char>('{')] =
            t[static_cast<unsigned char>('}')] = 0;
    }
};
constexpr display_table display_bytes;
} // namespace

bool converter::code_display_run(input& in) {
    const char* p = in.p;
    unsigned seen = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: where the text ends, and whether a stop
    // comes before that.
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), del = _mm_set1_epi8(0x7F),
                  at = _mm_set1_epi8('@'), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'),
                  period = _mm_set1_epi8('.'), question = _mm_set1_epi8('?'),
                  exclamation = _mm_set1_epi8('!');
    while (in.end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // (Signed, bytes at or above 0x80 are below a blank.)
        const __m128i end = _mm_or_si128(
            _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(v, tab), _mm_cmplt_epi8(v, blank)),
                         _mm_cmpeq_epi8(v, del)),
            _mm_or_si128(_mm_cmpeq_epi8(v, at),
                         _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close))));
        const __m128i stop =
            _mm_or_si128(_mm_cmpeq_epi8(v, period),
                         _mm_or_si128(_mm_cmpeq_epi8(v, question), _mm_cmpeq_epi8(v, exclamation)));
        const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(end));
        unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (ends != 0) {
            const int n = __builtin_ctz(ends);
            stops &= (1u << n) - 1;
            p += n;
        } else {
            p += 16;
        }
        if (stops != 0) seen |= display_stop;
        if (ends != 0) break;
    }
    // The bytes taken so far: only whether they hold an opener and a word
    // byte, which the first few settle in most text.
    constexpr unsigned open_word = display_open | display_word;
    for (const char* q = in.p; q < p && (seen & open_word) != open_word; ++q)
        seen |= display_bytes.t[static_cast<unsigned char>(*q)];
#endif
    for (; p < in.end; ++p) {
        const std::uint8_t f = display_bytes.t[static_cast<unsigned char>(*p)];
        if (f == 0) break;
        seen |= f;
    }
    if (p == in.p) return false;
    const std::string_view text(in.p, static_cast<std::size_t>(p - in.p));
    in.p = p;
    w_.put_display_code(text);
    prev_ = text.back() == ' ' || text.back() == '\t' ? ' ' : text.back();
    if ((seen & display_open) != 0) candidate_ = false;
    if ((seen & display_stop) != 0) abbreviation_ = false;
    if ((seen & display_word) != 0) last_was_center_ = false;
    return true;
}

// At the start of a source line: blank lines, and the commands that
// take a whole line.
[[gnu::always_inline]] inline void converter::line_start() {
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
        while (n < in.end && name_bytes.is[static_cast<unsigned char>(*n)])
            ++n;
        const std::string_view name(q + 1, static_cast<std::size_t>(n - q - 1));
        const command_row* row = find_command(name);
        // (No row: the index is not one of the predefined ones.)
        if (row == nullptr && line_index(name)) {
            skip_rest_of_line();
            return;
        }
        if (row != nullptr && takes_line(row->kind)) {
            // In no-fill text most line commands are read where they
            // stand, the line's blanks kept.
            if (w_.nofill() && !row->in_nofill) return;
            in.p = q;
            if (row->on_line != nullptr) {
                line_command(name, *row, n);
                return;
            }
        }
    }
    if (!w_.nofill()) in.p = q;
    line_begin_ = q;
    if (!(*q == '@' && q + 7 <= in.end && std::string_view(q, 7) == "@center"))
        last_was_center_ = false;
}

// Whether the n bytes at a and b are the same, n being at most 16: a
// name of a few bytes, which two loads of a word each compare.
static bool same_short_name(const char* a, const char* b, std::size_t n) {
    auto same = [&](std::size_t at, auto word) {
        decltype(word) x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x == y;
    };
    if (n >= 8) return same(0, std::uint64_t()) && same(n - 8, std::uint64_t());
    if (n >= 4) return same(0, std::uint32_t()) && same(n - 4, std::uint32_t());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

[[gnu::always_inline]] inline bool converter::line_index(std::string_view name) {
    index_seen& seen = index_seen_;
    const bool cached = indices_here_.empty();
    if (cached && seen.size == name.size() && seen.point == start_.point &&
        same_short_name(seen.name, name.data(), name.size()))
        return true;
    if (!is_defined_index(name)) return false;
    if (cached && name.size() <= sizeof seen.name) {
        std::memcpy(seen.name, name.data(), name.size());
        seen.size = name.size();
        seen.point = start_.point;
    }
    return true;
}

// At "@NAME" (after: the byte after NAME; name is what an alias stands
// for): the command takes the rest of its line.
void converter::line_command(std::string_view name, const command_row& row, const char* after) {
    input& in = inputs_.back();
    command_line_ = in.line;
    in.p = after;
    if (row.on_line != nullptr) {
        (this->*row.on_line)(row, name);
    } else {
        skip_rest_of_line();
    }
}

// ---- the line handlers

// A command whose line is dropped, or one with nothing to write here.
void converter::drop_line(const command_row&, std::string_view) {
    skip_rest_of_line();
}

void converter::skip_line(const command_row& row, std::string_view) {
    skip_region(row.name);
}

void converter::heading_line(const command_row& row, std::string_view) {
    heading(row, rest_of_line());
}

void converter::definition_line(const command_row& row, std::string_view name) {
    definition(name, row, rest_of_line());
}

void converter::environment_line(const command_row& row, std::string_view) {
    const std::string rest(rest_of_line());
    open_environment(row, rest);
}

void converter::conditional_line(const command_row& row, std::string_view) {
    const std::string rest(rest_of_line());
    if (!condition_included(row.name, rest)) {
        skip_region(row.name);
    } else {
        environment e;
        e.row = &row;
        envs_.push_back(std::move(e));
    }
}

void converter::item_line(const command_row& row, std::string_view) {
    item(row.item);
}

void converter::end_line(const command_row&, std::string_view) {
    const std::string rest(rest_of_line());
    end_environment(first_word(rest));
}

void converter::center_line(const command_row&, std::string_view) {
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
}

void converter::exdent_line(const command_row&, std::string_view) {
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
}

void converter::sp_line(const command_row&, std::string_view) {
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
}

// @noindent and @indent: the rest of the line is text.
void converter::noindent_line(const command_row&, std::string_view) {
    input& in = inputs_.back();
    while (in.p < in.end && is_blank(*in.p))
        ++in.p;
    if (in.p < in.end && *in.p == '\n') skip_blanks_and_line_end();
}

void converter::raise_sections_line(const command_row&, std::string_view) {
    skip_rest_of_line();
    --section_shift_;
}

void converter::lower_sections_line(const command_row&, std::string_view) {
    skip_rest_of_line();
    ++section_shift_;
}

void converter::definitions_line(const command_row&, std::string_view name) {
    if (!definition_command(name)) skip_rest_of_line();
}

void converter::insertcopying_line(const command_row&, std::string_view) {
    skip_rest_of_line();
    if (facts_.copying.empty()) return;
    // The copying text is read where the document keeps it, as a file
    // is: footnotes, captions and authors read in it remember it, so
    // that an @insertcopying in them, written later, is caught too.
    if (in_copying_text()) {
        error_at(diag_, file(), command_line_,
                 "@insertcopying inside the copying text inserts it without end");
        page_.status = 1;
        return;
    }
    w_.owe_paragraph();
    const char* const text = facts_.copying.data();
    push_input({text, text + facts_.copying.size(), facts_.copying_file, facts_.copying_path,
                facts_.copying_line, nullptr, true, false},
               true);
    run(inputs_.size() - 1);
    w_.owe_paragraph();
}

// A quotation's author, written at its end.
void converter::author_line(const command_row&, std::string_view) {
    const std::string rest(rest_of_line());
    for (auto it = envs_.rbegin(); it != envs_.rend(); ++it) {
        if (it->cls() == env_class::quotation) {
            it->more().author = std::string(trim(rest));
            it->more().files = files_here();
            it->more().text_file = file();
            it->more().text_line = command_line_;
            break;
        }
    }
}

void converter::include_line(const command_row&, std::string_view name) {
    include_command(name);
}

// ---- commands in running text

void converter::item_in_text(const command_row& row) {
    // @tab in a row, or an item written after text on its line.
    item(row.item);
}

// The rest of the line and its line end go: the next line joins.  A
// macro's text that ends in a comment comments out the rest of the
// line it was called on.
void converter::comment_in_text(const command_row&) {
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
        pop_input();
    }
}

[[gnu::always_inline]] inline void converter::command() {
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
        while (n < in.end && name_bytes.is[static_cast<unsigned char>(*n)])
            ++n;
        name = std::string_view(q, static_cast<std::size_t>(n - q));
        // A macro's name may hold "-" after its first letter (FIXME-ref):
        // the longer name counts when such a macro exists.
        if (n < in.end && *n == '-' && user_commands()) {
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
    if (is_alpha(*q) && user_commands()) {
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
                const std::string raw(collect_braced(&closed));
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
        if (is_defined_index(name)) {
            skip_rest_of_line();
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
    if (row->in_text != nullptr) {
        (this->*row->in_text)(*row);
    } else {
        // A line command in the middle of a line takes the rest of it.
        line_command(name, *row, after);
    }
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
            push_input({seg.text.data(), seg.text.data() + seg.text.size(), seg.file, seg.path,
                        seg.first_line, nullptr, true, false},
                       true);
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
                warn_at(diag_, e.file.empty() ? start_.file : e.file, e.line,
                        "@" + std::string(e.name()) + " not closed in the block");
            close_environment(e);
        }
    }
    while (!envs_.empty()) {
        environment e = std::move(envs_.back());
        envs_.pop_back();
        if (e.row != nullptr && e.row->kind != cmd_kind::conditional)
            warn_at(diag_, e.file.empty() ? start_.file : e.file, e.line,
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

} // namespace manfill::extended
