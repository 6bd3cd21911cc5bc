// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Text: runs of words, spaces, hyphens, quotes and non-ASCII characters.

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

} // namespace

// ===================================================================
// Text
// ===================================================================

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

// The first byte at or after p that prose in bulk stops at, or looks at:
// @ ` - ' ( : a control character (the tab, CR and line end among them),
// and bytes from "{" on ("|" and "~" only looked at).  The bytes from
// begin on are readable.
static const char* find_prose_stop(const char* begin, const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lower = _mm_set1_epi8(0x20), grave = _mm_set1_epi8('`'),
                  minus = _mm_set1_epi8('-'), colon = _mm_set1_epi8(':'),
                  to_quote = _mm_set1_epi8(static_cast<char>(0x80 - '\'')),
                  past_paren = _mm_set1_epi8(static_cast<char>(-126)),
                  to_open = _mm_set1_epi8(static_cast<char>(0x80 - '{')),
                  past_space = _mm_set1_epi8(static_cast<char>(0x20 + 0x80 - '{'));
    auto stops = [&](__m128i v) {
        // Control characters, and from "{" on: v + 0x80 - "{", as a signed
        // byte, below what a space gives.
        const __m128i control = _mm_cmpgt_epi8(past_space, _mm_add_epi8(v, to_open));
        // ' and (: v + 0x80 - "'" below -126.
        const __m128i quote_paren = _mm_cmpgt_epi8(past_paren, _mm_add_epi8(v, to_quote));
        // @ and `.
        const __m128i at = _mm_cmpeq_epi8(_mm_or_si128(v, lower), grave);
        const __m128i a = _mm_or_si128(
            _mm_or_si128(control, quote_paren),
            _mm_or_si128(at, _mm_or_si128(_mm_cmpeq_epi8(v, minus), _mm_cmpeq_epi8(v, colon))));
        return static_cast<unsigned>(_mm_movemask_epi8(a));
    };
    while (end - p >= 16) {
        const unsigned mask = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
    if (p < end && end - begin >= 16) {
        // The last sixteen bytes, moved down to p.
        const auto left = static_cast<unsigned>(end - p);
        const unsigned mask =
            stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16))) >> (16 - left);
        return mask != 0 ? p + __builtin_ctz(mask) : end;
    }
    if (end - p >= 4) {
        // A short text: copied to sixteen bytes, after it NULs, which stop.
        const auto left = static_cast<std::size_t>(end - p);
        char pad[16] = {};
        if (left >= 8) {
            std::memcpy(pad, p, 8);
            std::memcpy(pad + left - 8, p + left - 8, 8);
        } else {
            std::memcpy(pad, p, 4);
            std::memcpy(pad + left - 4, p + left - 4, 4);
        }
        const unsigned mask = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pad)));
        return p + std::min<std::size_t>(__builtin_ctz(mask), left);
    }
#else
    (void)begin;
#endif
    for (; p < end; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if (u >= '{' || u < 0x20 || u == '@' || u == '-' || u == '`' || u == '\'' || u == '(' ||
            u == ':')
            return p;
    }
    return p;
}

// Where the name of a man page reference "name(N)" whose "(" stands at
// at of run begins, or npos.  The name begins the run (when start_ok: a
// word starts there) or follows a space; N is a digit and letters, and
// no letter or digit follows the ")".

// The end of the name of a man page reference "name(N)" that begins at
// p, or null: letters, digits and _ . + - (not last), then "(", a digit
// and letters or digits, ")" and no letter or digit after it.
static const char* man_reference_end(const char* p, const char* end) {
    const char* e = p;
    while (e < end && e - p < 64 &&
           (is_alnum(*e) || *e == '_' || *e == '.' || *e == '+' || *e == '-'))
        ++e;
    while (e > p && (e[-1] == '.' || e[-1] == '-'))
        --e;
    if (e == p || e + 2 >= end || *e != '(' || e[1] < '0' || e[1] > '9') return nullptr;
    const char* close = e + 2;
    while (close < end && is_alnum(*close))
        ++close;
    if (close == end || *close != ')') return nullptr;
    if (close + 1 < end && is_alnum(close[1])) return nullptr;
    return e;
}

// The end of the prose that may go to the writer in one piece from p
// (in, which begins there with a byte of a word): words, blanks and line
// ends, up to a byte only the converter can write (@ { } - ` ' a byte at
// or above 0x80, a control character, a line end that begins a blank
// line or one starting with "@", and a word that may be a URL or a man
// page reference), with the word that byte stands in.  So the piece ends
// in a separator, or is empty; but a word of letters and digits before a
// command or a closing brace ("every@dots{}") goes with it.
[[gnu::always_inline]] inline const char* converter::prose_end(const input& in, long* lines,
                                                               const char** last_line) const {
    const char* const start = in.p;
    const char* p = start;
    const char* const end = in.end;
    // Where the word being scanned began.  It is asked at places that only
    // move on, so each byte is looked at once: back to the place last
    // asked at, and there the answer given then holds.  The bytes looked
    // back over were scanned: below "!" they are blanks and line ends,
    // any other control character being a stop.
    const char* asked = start;
    const char* began = start;
    auto word_start = [&](const char* at) {
        const char* w = at;
        while (w > asked && static_cast<unsigned char>(w[-1]) > ' ')
            --w;
        if (w == asked) w = began;
        asked = at;
        began = w;
        return w;
    };
    for (;;) {
        p = find_prose_stop(start, p, end);
        if (p == end) return word_start(p);
        const char c = *p;
        if (c == '\n') {
            const char* q = p + 1;
            ++*lines;
            *last_line = q;
            if (q == stop_) return q;
            while (q < end && is_blank(*q))
                ++q;
            if (q == end || *q == '\n' || *q == '@') return p + 1;
            p = q;
            continue;
        }
        if (c == '\t' || c == '\r' || c == '|' || c == '~') {
            ++p;
            continue;
        }
        if (c == ':' && !(end - p >= 3 && p[1] == '/' && p[2] == '/')) {
            ++p;
            continue;
        }
        if (c == '(') {
            // "name(1)": a name in bold, which text_run writes.
            const char* w = word_start(p);
            const bool boundary = w > start || prev_ == ' ' || prev_ == '(' || prev_ == '[';
            if (!is_alpha(*w) || !boundary || man_reference_end(w, end) == nullptr) {
                ++p;
                continue;
            }
        }
        const char* const w = word_start(p);
        if ((c == '@' || c == '}') && w < p) {
            // Nothing in such a word is for the converter to decide: no
            // sentence end, hyphen, quote, URL or man page reference.
            const char* q = w;
            while (q < p && is_alnum(*q))
                ++q;
            if (q == p) return p;
        }
        return w;
    }
}

void converter::text_run() {
    input& in = inputs_.back();
    if (!candidate_ && !option_word_ && !url_word_ && code_ == 0 && no_sentence_ == 0 &&
        w_.takes_prose()) {
        long lines = 0;
        const char* begin = nullptr; // where its last line begins
        const char* const e = prose_end(in, &lines, &begin);
        if (e > in.p) {
            // Prose in bulk: it crosses the line ends of ordinary lines,
            // whose leading blanks it skips as line_start would.
            w_.put_prose(std::string_view(in.p, static_cast<std::size_t>(e - in.p)),
                         e < in.end ? *e : '\0');
            in.p = e;
            if (!in.macro_text) in.line += lines;
            if (begin != nullptr) {
                while (begin < e && is_blank(*begin))
                    ++begin;
                if (begin == e && e[-1] == '\n') {
                    in.at_line_start = true;
                } else {
                    line_begin_ = begin;
                }
            }
            // The prose ends in a separator or in a word of letters and
            // digits (see prose_end).
            prev_ = is_alnum(e[-1]) ? e[-1] : ' ';
            candidate_ = abbreviation_ = false;
            last_was_center_ = false;
            return;
        }
    }
    const char* q;
    // Words and the spaces between them go to the writer as one run,
    // unless a sentence end or an option word waits for the next space.
    const bool spaces_ok = !candidate_ && !option_word_ && !w_.nofill();
    if (spaces_ok) {
        // A run cut short (by a man page reference) goes on where it was:
        // its end is not looked for again.
        if (in.run_from == nullptr || in.p < in.run_from || in.p > in.run_end) {
            in.run_from = in.p;
            in.run_end = find_run_end(in.p, in.end);
            in.url_known = false;
        }
        q = in.run_end;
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
    auto put = [&](std::string_view piece) {
        if (spaces_ok) {
            w_.put_words(piece, ctx());
        } else {
            w_.put(piece, ctx());
        }
    };
    // A word holding "://" in prose is a URL: never hyphenated, its
    // hyphens are \- as in an option word, and it may break after a slash.
    std::size_t url = std::string_view::npos;
    if (code_ == 0 && !w_.nofill()) {
        if (!spaces_ok) {
            url = run.find("://");
        } else {
            // Looked for once in the run, and again only past one found.
            if (!in.url_known || (in.url_at != nullptr && in.url_at < run.data())) {
                const std::size_t at = run.find("://");
                in.url_known = true;
                in.url_at = at == std::string_view::npos ? nullptr : run.data() + at;
            }
            if (in.url_at != nullptr) url = static_cast<std::size_t>(in.url_at - run.data());
        }
    }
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
            if (piece[j - 1] == '/' && more) w_.allow_break();
            i = j;
        }
        rest.remove_prefix(piece.size());
        if (after != std::string_view::npos) option_word_ = url_word_ = false;
    }
    if (code_ > 0 && !w_.nofill() && run.size() >= long_code_word &&
        run.find(' ') == std::string_view::npos) {
        // A long code word ("--dwarf[=rawline,=decodedline,...]") may
        // break after its commas: no line could hold it whole.
        for (std::size_t comma = rest.find(','); comma != std::string_view::npos;
             comma = rest.find(',')) {
            if (comma + 1 == rest.size()) break;
            put(rest.substr(0, comma + 1));
            w_.allow_break();
            rest.remove_prefix(comma + 1);
        }
    }
    // A man page reference, "ar(1)" or "gcc-ar(1)": the name in bold, as
    // man-pages(7) asks.  Its name may go on past the run.
    // Past the run only its last word can go on, to a blank at most.
    auto may_hold_reference = [&] {
        if (std::memchr(run.data(), '(', run.size()) != nullptr) return true;
        if (is_blank(run.back())) return false;
        const char* p = run.data() + run.size();
        const char* const stop = p + std::min<std::ptrdiff_t>(in.end - p, 64);
        for (; p < stop && !is_blank(*p) && *p != '\n'; ++p) {
            if (*p == '(') return true;
        }
        return false;
    };
    if (code_ == 0 && rest.size() == run.size() && may_hold_reference()) {
        const bool boundary_before = prev_ == ' ' || prev_ == '(' || prev_ == '[';
        for (std::size_t i = 0; i < run.size(); ++i) {
            const bool starts = i == 0 ? boundary_before : run[i - 1] == ' ';
            if (!starts || !is_alpha(run[i])) continue;
            const char* name_end = man_reference_end(run.data() + i, in.end);
            if (name_end == nullptr) continue;
            put(run.substr(0, i));
            w_.push_font(font::bold);
            w_.put(std::string_view(run.data() + i,
                                    static_cast<std::size_t>(name_end - run.data()) - i),
                   text_context::code);
            w_.pop_font();
            // The section and what follows are read as usual.
            in.p = name_end;
            prev_ = name_end[-1];
            candidate_ = false;
            last_was_center_ = false;
            return;
        }
    }
    if (!rest.empty()) put(rest);
    prev_ = run.back();
    if (!closers_only) candidate_ = false;
    last_was_center_ = false;
}

void converter::text_byte(char c) {
    input& in = inputs_.back();
    const bool after_brace = in.p == brace_end_;
    ++in.p;
    w_.put_stop(c, ctx());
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
    skip_blanks_and_line_end();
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
        static constexpr std::string_view dashes = "--------------------------------";
        for (std::size_t left = n; left > 0;) {
            const std::size_t k = std::min(left, dashes.size());
            w_.put(dashes.substr(0, k), text_context::code);
            left -= k;
        }
        prev_ = '-';
        return;
    }
    const bool word_start = prev_ == ' ' || prev_ == '(' || prev_ == '[' || prev_ == '{' ||
                            prev_ == '/' || prev_ == '"' || prev_ == '`' || prev_ == '|';
    // "--[no-]foo", "[--|FILE]": option syntax, two minus signs.
    const bool option_syntax = n == 2 && q < in.end && (*q == '[' || *q == '|' || *q == ']');
    bool next_is_word = q < in.end && is_alnum(*q);
    if (q < in.end && *q == '@') {
        const std::string_view after(q + 1, static_cast<std::size_t>(in.end - q - 1));
        next_is_word = after.starts_with("var{") || after.starts_with("value{");
    }
    if ((word_start && next_is_word) || option_word_ || option_syntax) {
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
            if (page_.warned_files.insert(f).second)
                warn("invalid UTF-8; bytes read as ISO-8859-1");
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

} // namespace manfill::extended
