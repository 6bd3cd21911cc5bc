// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Inline commands: styles, braces, glyphs, accents and commands read whole.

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
    if (frames_.size() == frame_floor_) {
        first_open_.name.assign(name);
        first_open_.file = file();
        first_open_.line = line();
    }
    frames_.push_back(f);
}

void converter::close_frames(std::size_t floor) {
    if (frames_.size() > floor && page_.status == 0)
        warn_at(diag_, first_open_.file, first_open_.line,
                first_open_.name == "{" ? std::string("unmatched '{'")
                                        : "@" + first_open_.name + " missing closing brace");
    while (frames_.size() > floor)
        close_brace();
}

// What a style does on its opening brace: the frame its closing brace undoes.
converter::frame converter::style_frame(style st) {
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
    return f;
}

// A font-like command: its braces open a frame.
void converter::brace_command(const command_row& row) {
    input& in = inputs_.back();
    if (in.p < in.end && *in.p == '{') {
        ++in.p;
        if (argument_in_one_step(row.st)) return;
        // An argument of plain words is written and closed here: no
        // frame is kept for it.
        const frame f = style_frame(row.st);
        if (!plain_argument(f)) push_frame(f, row.name);
    } else {
        warn("@" + std::string(row.name) + " expected braces");
    }
}

// At the text of a style that is a font, and in code the word's \% (@code,
// @file) or in prose nothing else (@emph, @var): when it is a short word
// of code ("--this", "/etc/a.conf"), or plain words in prose, up to the
// closing brace, the style's effects and the text are written as opening
// the brace, reading the text and closing it would write them.  False,
// having done nothing, for other text.
bool converter::argument_in_one_step(style st) {
    const style_row& r = row_of(st);
    if (r.font < 0 || !r.open.empty() || !r.close.empty() || candidate_ || option_word_ ||
        url_word_ || w_.nofill() || page_.status != 0)
        return false;
    using kind = prose_piece::kind;
    const font f = static_cast<font>(r.font);
    if (r.code == code_effect::enter && r.no_hyphenation && r.extra == extra_effect::none) {
        bool stops = false, words = false;
        const std::string_view text = code_word_here(&stops, &words);
        if (text.empty()) return false;
        const prose_piece pieces[] = {
            {kind::font_on, {}, f}, {kind::protect}, {kind::code, text}, {kind::font_off}};
        put_pieces(pieces, std::size(pieces));
        code_word_written(text, stops, words);
        return true;
    }
    if (r.code != code_effect::keep || code_ != 0 || r.no_hyphenation ||
        (r.extra != extra_effect::none && r.extra != extra_effect::no_sentence))
        return false;
    // Where running prose is taken in bulk, one word (see plain_argument);
    // in @var, where no sentence ends, all of them.
    const std::string_view words = plain_words_here(
        no_sentence_ == 0 && r.extra != extra_effect::no_sentence && w_.takes_prose());
    if (words.empty()) return false;
    const prose_piece piece{kind::words_in_font, words, f};
    put_pieces(&piece, 1);
    prev_ = words.back();
    last_was_center_ = false;
    input& in = inputs_.back();
    in.p = words.data() + words.size() + 1;
    brace_end_ = in.p;
    return true;
}

// A short word of code up to a closing brace here ("--this",
// "/etc/a.conf"), or nothing: letters, digits, - = _ , / + : and stops.
// stops: it holds one; words: a byte other than a hyphen or stop.
std::string_view converter::code_word_here(bool* stops, bool* words) const {
    const input& in = inputs_.back();
    const char* const p = in.p;
    const char* const end = std::min(in.end, p + long_code_word);
    const char* e = p;
    bool stop = false, word = false;
    for (; e < end; ++e) {
        const char c = *e;
        if (c == '.' || c == '?' || c == '!') {
            stop = true;
        } else if (is_code_word_byte(c)) {
            word = word || c != '-';
        } else {
            break;
        }
    }
    // (A longer word may break after its commas.)
    if (e == p || e == in.end || *e != '}' || e - p >= std::ptrdiff_t{long_code_word}) return {};
    *stops = stop;
    *words = word;
    return {p, static_cast<std::size_t>(e - p)};
}

// After such a word, written: in code a stop ends no sentence, so the
// readers of words, hyphens and stops would each have written their
// piece as it stands, which put does for the whole; what they note, and
// past the closing brace.
void converter::code_word_written(std::string_view text, bool stops, bool words) {
    prev_ = text.back();
    candidate_ = false;
    if (stops) abbreviation_ = false;
    if (words) last_was_center_ = false;
    input& in = inputs_.back();
    in.p = text.data() + text.size() + 1;
    brace_end_ = in.p;
}

// At the text of a brace command just opened: when it is words and single
// spaces up to the closing brace, they are written as the text reader
// would write them, and the brace is closed.  (Where running prose is
// taken in bulk, which would write all but the last word on its own,
// only one word.)  f is the frame the brace opened, closed here when
// the argument is taken; false (nothing read) otherwise.
bool converter::plain_argument(const frame& f) {
    if (candidate_ || option_word_ || url_word_ || w_.nofill() || page_.status != 0) return false;
    input& in = inputs_.back();
    if (code_ > 0) {
        // A short word of code ("--this", "/etc/a.conf").
        bool stops = false, words = false;
        const std::string_view text = code_word_here(&stops, &words);
        if (!text.empty()) {
            w_.put(text, text_context::code);
            code_word_written(text, stops, words);
            close_frame(f);
            return true;
        }
    }
    const std::string_view words =
        plain_words_here(code_ == 0 && no_sentence_ == 0 && w_.takes_prose());
    if (words.empty()) return false;
    if (code_ > 0) {
        w_.put_words(words, text_context::code);
    } else {
        const prose_piece piece{prose_piece::kind::words, words};
        put_pieces(&piece, 1);
    }
    prev_ = words.back();
    last_was_center_ = false;
    in.p = words.data() + words.size() + 1;
    close_frame(f);
    brace_end_ = in.p;
    return true;
}

// Words of letters and digits with single spaces between them (one_word:
// one word) up to a closing brace here, shorter than a long code word; or
// nothing (a blank first is a separator, not part of a word).
std::string_view converter::plain_words_here(bool one_word) const {
    const input& in = inputs_.back();
    const char* e = in.p;
    while (e < in.end && is_alnum(*e))
        ++e;
    if (e == in.p) return {};
    while (!one_word && e + 1 < in.end && *e == ' ' && is_alnum(e[1])) {
        e += 2;
        while (e < in.end && is_alnum(*e))
            ++e;
    }
    if (e == in.end || *e != '}' || static_cast<std::size_t>(e - in.p) >= long_code_word) return {};
    return {in.p, static_cast<std::size_t>(e - in.p)};
}

void converter::close_brace() {
    const frame f = frames_.back();
    frames_.pop_back();
    close_frame(f);
}

// What a closing brace undoes.
void converter::close_frame(const frame& f) {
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
    w_.put_glyph(row.troff, row.ends == glyph_end::closing_quote);
    switch (row.ends) {
    case glyph_end::sentence_end:
        candidate_ = true;
        prev_ = '.';
        return;
    case glyph_end::closing_quote: break;
    case glyph_end::word:
    case glyph_end::blank: candidate_ = false; break;
    }
    prev_ = row.ends == glyph_end::blank ? ' ' : 'a';
}

void converter::today(const command_row&) {
    input& in = inputs_.back();
    if (in.p + 1 < in.end && in.p[0] == '{' && in.p[1] == '}') in.p += 2;
    w_.put(today_text(), text_context::prose);
    candidate_ = false;
    prev_ = 'a';
}

// @. @! @?: a sentence end even after a capital.
void converter::sentence_symbol(const command_row& row) {
    w_.put(row.name, ctx());
    candidate_ = true;
    prev_ = row.name[0];
}

// @: ends no sentence.
void converter::colon_symbol(const command_row&) {
    candidate_ = false;
}

void converter::nothing(const command_row&) {}

void converter::forced_break(const command_row&) {
    w_.owe_line_break();
    candidate_ = false;
}

// "@ ", a tab or a line end after @.
void converter::space_symbol(const command_row& row) {
    input& in = inputs_.back();
    if (row.name[0] == '\n') {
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
}

// @@ @{ @} @&: the character itself.
void converter::literal_symbol(const command_row& row) {
    w_.put(row.name, ctx());
    candidate_ = false;
    prev_ = row.name[0];
}

// @\ @- @/: a piece of troff.
void converter::glyph_symbol(const command_row& row) {
    w_.put_glyph(row.troff);
    candidate_ = false;
    prev_ = row.name[0];
}

void converter::accent(const command_row& row) {
    input& in = inputs_.back();
    std::string arg;
    if (in.p < in.end && *in.p == '{') {
        bool closed;
        arg = collect_braced(&closed);
    } else {
        if (row.accent_from == accent_arg::next_nonblank) {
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

// At "{" (else warned): the argument up to the matching "}".
bool converter::braced_argument(const command_row& row, std::string_view* raw, long* line) {
    input& in = inputs_.back();
    if (in.p >= in.end || *in.p != '{') {
        warn("@" + std::string(row.name) + " expected braces");
        return false;
    }
    bool closed = true;
    *line = this->line(); // the line of the opening brace
    *raw = collect_braced(&closed);
    if (!closed)
        warn_at(diag_, file(), *line, "@" + std::string(row.name) + " missing closing brace");
    return true;
}

void converter::collected(const command_row& row) {
    std::string_view raw;
    long line = 0;
    if (braced_argument(row, &raw, &line)) {
        candidate_ = false;
        prev_ = 'a';
        (this->*row.argument)(row, raw, line);
    }
    if (!inputs_.empty()) brace_end_ = inputs_.back().p;
}

// A value's text is read as if typed here: it may start an option word.
void converter::value_command(const command_row& row) {
    std::string_view raw;
    long line = 0;
    if (!braced_argument(row, &raw, &line)) return;
    candidate_ = false;
    const std::string_view v = trim(raw);
    const std::string_view* text = value(v);
    if (text == nullptr) {
        warn("undefined flag: " + std::string(v));
        return;
    }
    if (inputs_.size() > max_macro_depth + 64) {
        error_at(diag_, file(), this->line(),
                 "value '" + std::string(v) + "' expands without end (nested more than " +
                     std::to_string(max_macro_depth + 64) + " deep)");
        page_.status = 1;
        return;
    }
    expanded_bytes_ += text->size();
    if (expanded_bytes_ > expansion_budget()) {
        error_at(diag_, file(), this->line(),
                 "value '" + std::string(v) + "': " + expansion_too_large());
        page_.status = 1;
        return;
    }
    push_text(std::string(*text), true);
}

// @verb{<d>text<d>}: no commands inside.
void converter::verb_command(const command_row& row) {
    input& in = inputs_.back();
    if (in.p >= in.end || *in.p != '{') {
        warn("@" + std::string(row.name) + " expected braces");
        brace_end_ = in.p;
        return;
    }
    const long verb_line = line();
    ++in.p;
    if (in.p >= in.end) {
        warn_at(diag_, file(), verb_line, "@verb missing delimiter");
        brace_end_ = in.p;
        return;
    }
    const char d = *in.p++;
    const char* start = in.p;
    while (in.p + 1 < in.end && !(in.p[0] == d && in.p[1] == '}'))
        ++in.p;
    if (in.p + 1 >= in.end) {
        // Nothing ends it: the rest of the text is its text.
        in.p = in.end;
        warn_at(diag_, file(), verb_line,
                "@verb missing closing " + std::string(1, d) + "}; the rest is verbatim");
    }
    const std::string_view text(start, static_cast<std::size_t>(in.p - start));
    if (in.p + 1 < in.end) in.p += 2;
    if (!in.macro_text) in.line += std::count(text.begin(), text.end(), '\n');
    w_.push_font(font::bold);
    w_.put(text, text_context::code);
    w_.pop_font();
    candidate_ = false;
    brace_end_ = in.p;
}

void converter::xref_arg(const command_row& row, std::string_view raw, long) {
    reference(row, raw, "See");
}

void converter::pxref_arg(const command_row& row, std::string_view raw, long) {
    reference(row, raw, "see");
}

void converter::ref_arg(const command_row& row, std::string_view raw, long) {
    reference(row, raw, {});
}

void converter::inforef_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 3);
    w_.put("See Info file", text_context::prose);
    w_.space();
    w_.push_font(font::italic);
    render(a.get(2));
    w_.pop_font();
    w_.put(",", text_context::prose);
    w_.space();
    w_.put("node", text_context::prose);
    w_.space();
    w_.put_glyph("\\(lq");
    prev_ = '`';
    render(a[0]);
    w_.put_glyph("\\(rq", true);
}

void converter::link_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 3);
    render(!a.get(1).empty() ? a[1] : a[0]);
}

// The punctuation right after a link, read with it: it goes on its .UE or
// .ME line, so that no space comes between the link and it.
std::string_view converter::take_link_punctuation() {
    input& in = inputs_.back();
    const char* const start = in.p;
    while (in.p < in.end && std::strchr(".,;:!?)", *in.p) != nullptr)
        ++in.p;
    return {start, static_cast<std::size_t>(in.p - start)};
}

void converter::url_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 3);
    if (!a.get(2).empty()) {
        render(a[2]);
        return;
    }
    if (!a.get(1).empty()) {
        if (w_.in_line_argument() || w_.nofill()) {
            render(a[1]);
            w_.space();
            url_text(a[0]);
            return;
        }
        w_.link_begin(link_kind::url, link_target(a[0]));
        render(a[1]);
        const std::string_view punct = take_link_punctuation();
        w_.link_end(link_kind::url, punct);
        return;
    }
    url_text(a[0]);
}

void converter::email_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 2);
    if (!a.get(1).empty() && !w_.in_line_argument() && !w_.nofill()) {
        w_.link_begin(link_kind::mail, link_target(a[0]));
        render(a[1]);
        const std::string_view punct = take_link_punctuation();
        w_.link_end(link_kind::mail, punct);
        return;
    }
    if (!a.get(1).empty()) {
        render(a[1]);
        w_.space();
    }
    url_text(a[0], false);
}

// Whitespace after an anchor, its line end included, is not text.
void converter::anchor_arg(const command_row&, std::string_view, long) {
    input& cur = inputs_.back();
    while (cur.p < cur.end && is_blank(*cur.p))
        ++cur.p;
    if (cur.p < cur.end && *cur.p == '\n') skip_blanks_and_line_end();
}

// @acronym and @abbr: a period in an abbreviation does not end a sentence.
void converter::abbreviation_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 2);
    ++no_sentence_;
    render(a[0]);
    if (!a.get(1).empty()) {
        w_.space();
        w_.put("(", text_context::prose);
        render(a[1]);
        w_.put(")", text_context::prose);
    }
    --no_sentence_;
    candidate_ = false;
}

void converter::footnote_arg(const command_row&, std::string_view raw, long line) {
    ++page_.footnotes;
    if (footnotes_.empty()) first_footnote_ = page_.footnotes;
    footnote_place place{file(), inputs_.back().path, files_here()};
    if (footnote_places_.empty() || !(footnote_places_.back() == place))
        footnote_places_.push_back(std::move(place));
    const std::string_view text = trim(raw);
    footnotes_.push_back({footnote_text_.size(), text.size(), line, footnote_places_.size() - 1});
    footnote_text_.append(text);
    w_.put_glyph("[" + std::to_string(page_.footnotes) + "]");
}

void converter::image_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 5);
    if (!a.get(3).empty()) {
        w_.put("[", text_context::prose);
        render(a[3]);
        w_.put("]", text_context::prose);
    } else {
        w_.put("[image:", text_context::prose);
        w_.space();
        render(a[0]);
        w_.put("]", text_context::prose);
    }
}

// @U{hex}.
void converter::code_point_arg(const command_row&, std::string_view raw, long) {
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
}

void converter::dotless_arg(const command_row&, std::string_view raw, long) {
    const std::string_view l = trim(raw);
    if (l == "i") {
        w_.put_glyph("\\(.i");
    } else if (l == "j") {
        w_.put_glyph("\\(.j");
    } else {
        render(l);
    }
}

// A float's caption, written when the float ends.
void converter::caption_arg(const command_row&, std::string_view raw, long line) {
    for (auto it = envs_.rbegin(); it != envs_.rend(); ++it) {
        if (it->row != nullptr && it->row->env == env_class::floating) {
            it->more().caption = raw;
            it->more().files = files_here();
            it->more().text_file = file();
            it->more().text_line = line;
            break;
        }
    }
}

namespace {

// The inline conditionals: plain text takes "plaintext" and "info".
bool format_ours(std::string_view f) {
    f = trim(f);
    return f == "plaintext" || f == "info";
}

} // namespace

// Whitespace at the end of an inline conditional's text is kept.
void converter::inlinefmt_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 2, true);
    if (a.size() > 1 && format_ours(a[0])) render(a[1]);
}

void converter::inlinefmtifelse_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 3, true);
    if (format_ours(a[0])) {
        if (a.size() > 1) render(a[1]);
    } else if (a.size() > 2) {
        render(a[2]);
    }
}

void converter::inlineifset_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 2, true);
    if (a.size() > 1 && value(a[0]) != nullptr) render(a[1]);
}

void converter::inlineifclear_arg(const command_row&, std::string_view raw, long) {
    const arg_list a = split_arg_views(raw, 2, true);
    if (a.size() > 1 && value(a[0]) == nullptr) render(a[1]);
}

} // namespace manfill::extended
