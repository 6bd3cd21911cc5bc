// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The troff writer: one escape routine for every character of converted
// text, and the nesting of bold and italic text.
#pragma once

#include <cstddef>

#include "manfill/byte_scan.h"
#include "manfill/output.h"
#include "manfill/state.h"

namespace manfill {

// The page (standard output) and, for the default mode's writer, the
// conversion state at its end.  Both modes and the template expansion
// write to this sink.
struct page_writer {
    owned_sink out{1};
    conversion_state_t state;
};

void emit_char(page_writer& w, unsigned char ch);
// The same as calling emit_char on each byte in turn, written in runs.
void emit_run(page_writer& w, const unsigned char* p, std::size_t n);

// The length of the text at p that emit_char would write unchanged in
// running text: it stops at a line end and at the escaped bytes, and at
// any of the caller's own Stops.
template <unsigned char... Stops>
inline std::size_t plain_text_length(const unsigned char* p, std::size_t n) {
    return find_first_of<'\\', '\'', '`', '\n', Stops...>(p, n);
}

// Writes text that plain_text_length has passed: copied whole unless a
// table tag, unbreakable text, upper-casing or a period guard is in force.
void emit_plain_run(page_writer& w, const unsigned char* p, std::size_t n);

void begin_bold(page_writer& w);
void end_bold(page_writer& w);
void begin_italic(page_writer& w);
void end_italic(page_writer& w);

} // namespace manfill
