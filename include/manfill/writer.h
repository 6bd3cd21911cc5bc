// The troff writer: one escape routine for every character of converted
// text, and the nesting of bold and italic text.
#pragma once

#include <cstddef>

namespace manfill {

void emit_char(unsigned char ch);
// The same as calling emit_char on each byte in turn, written in runs.
void emit_run(const unsigned char* p, std::size_t n);

void begin_bold();
void end_bold();
void begin_italic();
void end_italic();

} // namespace manfill
