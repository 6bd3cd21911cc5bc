// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/writer.h"

// Bold and italic nest in Texinfo but troff has one current font.  Each
// font has a nesting count and a change is written only when the visible
// font changes; italic wins over bold.  At the start of an output line a
// change is the macro prefix ".B " or ".I " (it sets the rest of the line);
// elsewhere it is a font escape.

namespace manfill {

namespace {
// A macro prefix starts a line that can no longer begin a control line.
template <std::size_t N> void write_prefix(const char (&text)[N]) {
    out_literal(text);
    conversion_state.guard_period = 0;
    conversion_state.at_line_start = 0;
}

// An escape writes nothing visible: a period after it at the start of a
// line would still start a control line.
template <std::size_t N> void write_escape(const char (&text)[N]) {
    out_literal(text);
    conversion_state.guard_period = conversion_state.at_line_start;
    conversion_state.at_line_start = 0;
}
} // namespace

void begin_bold() {
    conversion_state_t& s = conversion_state;
    if (s.bold_depth == 0 && s.italic_depth == 0) {
        if (s.at_line_start != 0) {
            write_prefix(".B ");
        } else {
            write_escape("\\fB");
        }
    }
    ++s.bold_depth;
}

void end_bold() {
    conversion_state_t& s = conversion_state;
    --s.bold_depth;
    if (s.bold_depth == 0 && s.italic_depth == 0) write_escape("\\fR");
}

void begin_italic() {
    conversion_state_t& s = conversion_state;
    if (s.italic_depth == 0) {
        if (s.at_line_start != 0) {
            write_prefix(".I ");
        } else {
            write_escape("\\fI");
        }
    }
    ++s.italic_depth;
}

void end_italic() {
    conversion_state_t& s = conversion_state;
    --s.italic_depth;
    if (s.italic_depth != 0) {
        s.at_line_start = 0;
    } else if (s.bold_depth == 0) {
        write_escape("\\fR");
    } else if (s.at_line_start != 0) {
        write_prefix(".B ");
    } else {
        write_escape("\\fB");
    }
}

} // namespace manfill
