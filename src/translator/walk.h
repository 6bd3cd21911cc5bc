// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The walk over one block's text, shared by the translation loop and the
// command handlers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "manfill/state.h"
#include "manfill/translator.h"

namespace manfill {

struct block_walk {
    const unsigned char* text; // the block's text
    std::size_t len;           // its length; the walk ends when p reaches it
    std::size_t p;             // the read position
    long line_number;          // source line of the text at p, for warnings
    int prev_newline;          // the last ordinary character was a line end
    // Where the next space and the next "{" at or after p are (len: none);
    // kept between unknown commands so the search never rescans the text.
    std::size_t next_space;
    std::size_t next_brace;
};

constexpr std::string_view literal_of(std::string_view literal) {
    return literal;
}

// A literal of up to 24 bytes as three little-endian words and masks, so
// that it is compared with the text a word at a time.
struct literal_key {
    std::uint64_t word[3] = {};
    std::uint64_t mask[3] = {};
    std::size_t len = 0;
};

constexpr literal_key make_key(std::string_view literal) {
    literal_key key;
    key.len = literal.size();
    for (std::size_t i = 0; i < literal.size() && i < 24; ++i) {
        const unsigned shift = 8 * (i % 8);
        key.word[i / 8] |= std::uint64_t{static_cast<unsigned char>(literal[i])} << shift;
        key.mask[i / 8] |= std::uint64_t{0xFF} << shift;
    }
    return key;
}

// The text at p begins with the literal (compared over its own length).
inline bool at_key(const block_walk& w, const literal_key& key) {
    const std::size_t rest = w.len - w.p;
    if (rest < key.len) return false;
    const unsigned char* t = w.text + w.p;
    if (std::endian::native == std::endian::little && rest >= 24) {
        for (std::size_t j = 0; j * 8 < key.len; ++j) {
            std::uint64_t v;
            std::memcpy(&v, t + 8 * j, 8);
            if ((v & key.mask[j]) != key.word[j]) return false;
        }
        return true;
    }
    for (std::size_t i = 0; i < key.len; ++i) {
        if (t[i] != static_cast<unsigned char>(key.word[i / 8] >> (8 * (i % 8)))) return false;
    }
    return true;
}

// The rows of a command table (at most 32, every literal "@" and at least
// one more byte) grouped by the byte after the "@": bit i of by_byte[c] is
// set when row i's literal goes on with c.  Rows are still tried in table
// order, but only those that can match.
struct command_index {
    std::uint32_t by_byte[256] = {};
    literal_key keys[32] = {};
};

template <class Row, std::size_t N> constexpr command_index index_rows(const Row (&table)[N]) {
    static_assert(N <= 32, "a command index holds 32 rows");
    for (std::size_t i = 0; i < N; ++i) {
        // A literal that no key can hold stops the compilation here.
        if (literal_of(table[i]).size() > 24 || literal_of(table[i]).size() < 2) throw "literal";
    }
    command_index index;
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view literal = literal_of(table[i]);
        index.by_byte[static_cast<unsigned char>(literal[1])] |= std::uint32_t{1} << i;
        index.keys[i] = make_key(literal);
    }
    return index;
}

// The first row, in table order, whose literal the text at p begins with;
// N when none does.
template <class Row, std::size_t N>
std::size_t first_matching_row(const block_walk& w, const Row (&)[N], const command_index& index) {
    if (w.len - w.p < 2) return N;
    for (std::uint32_t rows = index.by_byte[w.text[w.p + 1]]; rows != 0; rows &= rows - 1) {
        const std::size_t i = static_cast<std::size_t>(__builtin_ctz(rows));
        if (at_key(w, index.keys[i])) return i;
    }
    return N;
}

// Position of the first line end at or after p, or len.
inline std::size_t line_end_from(const block_walk& w, std::size_t from) {
    const void* nl = std::memchr(w.text + from, '\n', w.len - from);
    return nl != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - w.text)
                         : w.len;
}

// Moves p past the next line end (the line counts as read); with no line
// end left, the walk ends.
inline void pass_rest_of_line(block_walk& w) {
    std::size_t nl = line_end_from(w, w.p);
    if (nl == w.len) {
        w.p = w.len;
        return;
    }
    w.p = nl + 1;
    ++w.line_number;
}

// Opens a brace command: its closing action runs at the matching "}".
// bolded records whether the opening switched to bold, so the closing
// switches back exactly when it did.
void push_brace(translation& t, brace_kind kind, bool bolded = false);

// The handlers of the two command tables.  Each is entered with p on the
// "@" and leaves p where the walk goes on.
bool try_line_commands(translation& t, block_walk& w);
void inline_command(translation& t, block_walk& w);

} // namespace manfill
