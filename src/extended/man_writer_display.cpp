// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The man writer's code in displays (@example): what put() writes for
// it, taken a line's text at a time.

#include "man_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill::extended {

// Code in a display, as put(text, code) writes it, in one pass: the line
// is opened once, the font set before the first byte that is not a blank.
namespace {
// What put_display_code writes for each byte: the escape of code text
// (up to four bytes, stored whole), or the byte itself; a tab (size 0)
// is expanded by the column.
struct display_escape {
    char bytes[4];
    std::uint8_t size;
};
struct display_escape_table {
    display_escape t[256] = {};
    constexpr display_escape_table() {
        for (int c = 0; c < 256; ++c)
            t[c] = {{static_cast<char>(c), 0, 0, 0}, 1};
        t[static_cast<unsigned char>('\t')].size = 0;
        t[static_cast<unsigned char>('\\')] = {{'\\', 'e', 0, 0}, 2};
        t[static_cast<unsigned char>('-')] = {{'\\', '-', 0, 0}, 2};
        t[static_cast<unsigned char>('\'')] = {{'\\', '(', 'a', 'q'}, 4};
        t[static_cast<unsigned char>('`')] = {{'\\', '(', 'g', 'a'}, 4};
        t[static_cast<unsigned char>('^')] = {{'\\', '(', 'h', 'a'}, 4};
        t[static_cast<unsigned char>('~')] = {{'\\', '(', 't', 'i'}, 4};
    }
};
constexpr display_escape_table display_escapes;
} // namespace

void man_writer::put_display_code(std::string_view text) {
    if (!nofill_ || capture_depth_ > 0 || upper_ != 0 || in_heading_) {
        put(text, text_context::code);
        return;
    }
    before_content();
    open_text();
    const char* p = text.data();
    const char* const end = p + text.size();
    // The blanks before the first byte that is written in the font.
    for (; p < end && (*p == ' ' || *p == '\t'); ++p) {
        do {
            line_.push_back(' ');
            ++nofill_column_;
        } while (*p == '\t' && nofill_column_ % 8 != 0);
    }
    if (p == end) return;
    sync_font();
    if (*p == '.' && line_.empty() && at_start_) line_.append("\\&");
    // The sentence stop: the last byte that is not a blank nor a closer
    // decides it.
    for (const char* q = end; q > p; --q) {
        const char c = q[-1];
        if (c == ' ' || c == '\t' || c == ')' || c == ']' || c == '"' || c == '\'') continue;
        stop_ = c == '.' || c == '?' || c == '!';
        break;
    }
    while (p < end) {
        // In steps of at most 256 bytes, each escaped in at most 4 (and
        // room for a last copy of sixteen).
        const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(end - p), 256);
        const std::size_t at = line_.size();
        char* const d0 = line_.extend(4 * step + 16);
        char* d = d0;
        const char* const from = p;
        const char* const stop = p + step;
#if defined(__SSE2__)
        const __m128i backslash = _mm_set1_epi8('\\'), hyphen = _mm_set1_epi8('-'),
                      quote = _mm_set1_epi8('\''), grave = _mm_set1_epi8('`'),
                      caret = _mm_set1_epi8('^'), tilde = _mm_set1_epi8('~'),
                      tab = _mm_set1_epi8('\t');
#endif
        while (p < stop) {
#if defined(__SSE2__)
            // Sixteen bytes copied at a time, up to the first to escape.
            if (stop - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, hyphen)),
                        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, grave))),
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, caret), _mm_cmpeq_epi8(v, tilde)),
                                 _mm_cmpeq_epi8(v, tab)));
                const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
                if (mask == 0) {
                    p += 16;
                    d += 16;
                    continue;
                }
                const int n = __builtin_ctz(mask);
                p += n;
                d += n;
            }
#endif
            const display_escape& e = display_escapes.t[static_cast<unsigned char>(*p)];
            if (e.size == 0) break;
            std::memcpy(d, e.bytes, 4);
            d += e.size;
            ++p;
        }
        line_.truncate(at + static_cast<std::size_t>(d - d0));
        nofill_column_ += static_cast<std::size_t>(p - from);
        if (p < end && *p == '\t') {
            do {
                line_.push_back(' ');
                ++nofill_column_;
            } while (nofill_column_ % 8 != 0);
            ++p;
        }
    }
}

} // namespace manfill::extended
