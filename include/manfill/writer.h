// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The troff writer: one escape routine for every character of converted
// text, and the nesting of bold and italic text.
#pragma once

#include <cstddef>

#include "manfill/byte_scan.h"

namespace manfill {

void emit_char(unsigned char ch);
// The same as calling emit_char on each byte in turn, written in runs.
void emit_run(const unsigned char* p, std::size_t n);

// The length of the text at p that emit_char would write unchanged in
// running text: it stops at a line end and at the escaped bytes, and at
// any of the caller's own Stops.
template <unsigned char... Stops>
inline std::size_t plain_text_length(const unsigned char* p, std::size_t n) {
    return find_first_of<'\\', '\'', '`', '\n', Stops...>(p, n);
}

// Writes text that plain_text_length has passed: copied whole unless a
// table tag, unbreakable text, upper-casing or a period guard is in force.
void emit_plain_run(const unsigned char* p, std::size_t n);

void begin_bold();
void end_bold();
void begin_italic();
void end_italic();

} // namespace manfill
