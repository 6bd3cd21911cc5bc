// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Small helpers the parts of the converter share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace manfill::extended {

// Macro calls nested deeper than this never end.
constexpr std::size_t max_macro_depth = 64;
// Arguments rendered inside arguments deeper than this are written as text.
constexpr int max_fragment_depth = 64;

inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
// ASCII letters and digits, without the locale's help: these are on the
// hot path, and a look-up costs less there than the range checks.
struct alnum_table {
    static constexpr unsigned char letter = 1, digit = 2;
    unsigned char is[256] = {};
    constexpr alnum_table() {
        for (int c = 0; c < 256; ++c) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) is[c] = letter;
            if (c >= '0' && c <= '9') is[c] = digit;
        }
    }
};
inline constexpr alnum_table alnum_bytes;
inline bool is_alpha(char c) {
    return (alnum_bytes.is[static_cast<unsigned char>(c)] & alnum_table::letter) != 0;
}
inline bool is_alnum(char c) {
    return alnum_bytes.is[static_cast<unsigned char>(c)] != 0;
}

// A code word this long gets break points after its commas.
constexpr std::size_t long_code_word = 40;

// Words of letters and digits with single spaces between them.
inline bool is_plain_words(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_alnum(s[i]) && !(s[i] == ' ' && s[i + 1] != ' ')) return false;
    }
    return true;
}

// A byte of code the text reader writes as it stands, breaking nowhere:
// letters, digits and - = _ , / + :
struct code_word_table {
    bool is[256] = {};
    constexpr code_word_table() {
        for (int c = 0; c < 256; ++c)
            is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        for (unsigned char c : std::string_view("-=_,/+:"))
            is[c] = true;
    }
};
inline constexpr code_word_table code_word_bytes;
inline bool is_code_word_byte(char c) {
    return code_word_bytes.is[static_cast<unsigned char>(c)];
}

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

inline std::string_view first_word(std::string_view s) {
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && !is_blank(s[n]) && s[n] != '\n')
        ++n;
    return s.substr(0, n);
}

// A braced argument split at its commas outside nested braces: pieces
// of the text split, at most five.
struct arg_list {
    std::array<std::string_view, 5> at{};
    std::size_t count = 0;
    std::size_t size() const { return count; }
    std::string_view operator[](std::size_t i) const { return at[i]; }
    // The i-th argument, or nothing when there are fewer.
    std::string_view get(std::size_t i) const { return i < count ? at[i] : std::string_view(); }
};

// Splits raw into at most max_args (at most five) arguments, without the
// blanks around them (keep_trailing: the last keeps its trailing ones).
arg_list split_arg_views(std::string_view raw, std::size_t max_args, bool keep_trailing = false);
// The same, copied.
std::vector<std::string> split_args(std::string_view raw, std::size_t max_args,
                                    bool keep_trailing = false);

// The end of the word of a definition's heading that starts at i: the
// next blank outside braces (commands and their braces are part of it).
inline std::size_t word_end(std::string_view text, std::size_t i) {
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

inline std::string hex_escape(unsigned long cp) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\\[u%04lX]", cp);
    return buf;
}

} // namespace manfill::extended
