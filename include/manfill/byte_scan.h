// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Finding the next byte of a small set, sixteen bytes at a time.  The
// per-byte paths of the program use it to copy runs of plain text whole.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill {

// The offset of the first byte of p[0..n) that is one of Bytes, or n.
template <unsigned char... Bytes>
inline std::size_t find_first_of(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Bytes))))),
         ...);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = p[i];
        if (((c == Bytes) || ...)) return i;
    }
    return n;
}

} // namespace manfill

namespace manfill {

// The smallest i >= 1 such that p[i] is c and p[i - 1] a line end: the
// next line after p[0] that begins with c.  n when there is none.
inline std::size_t find_line_start_after(const unsigned char* p, std::size_t n, unsigned char c) {
    std::size_t i = 1;
#if defined(__SSE2__)
    // Compare each chunk with the chunk one byte earlier: a line end there
    // and c here.  Four chunks a round keep the loop's own cost low.
    const __m128i nl_byte = _mm_set1_epi8('\n');
    const __m128i c_byte = _mm_set1_epi8(static_cast<char>(c));
    auto starts = [&](std::size_t at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at - 1));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, c_byte), _mm_cmpeq_epi8(before, nl_byte)))));
    };
    for (; i + 64 <= n; i += 64) {
        const std::uint64_t mask =
            starts(i) | starts(i + 16) << 16 | starts(i + 32) << 32 | starts(i + 48) << 48;
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
    for (; i + 16 <= n; i += 16) {
        const std::uint64_t mask = starts(i);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == c && p[i - 1] == '\n') return i;
    }
    return n;
}

// p[0] starts a line.  Returns the offset of the first line of p[0..n)
// that begins with the byte c, or n when none does.
inline std::size_t find_line_starting_with(const unsigned char* p, std::size_t n, unsigned char c) {
    if (n == 0 || p[0] == c) return 0;
    return find_line_start_after(p, n, c);
}

// The number of bytes c in p[0..n).
inline std::size_t count_byte(const unsigned char* p, std::size_t n, unsigned char c) {
    std::size_t count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i c_byte = _mm_set1_epi8(static_cast<char>(c));
    while (i + 16 <= n) {
        // Each matching byte subtracts one from its lane; 255 rounds at most
        // before the lanes are summed.
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, c_byte));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i)
        count += p[i] == c ? 1 : 0;
    return count;
}

} // namespace manfill
