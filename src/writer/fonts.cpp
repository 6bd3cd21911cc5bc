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
template <std::size_t N> void write_prefix(page_writer& w, const char (&text)[N]) {
    sink_literal(w.out, text);
    w.state.guard_period = 0;
    w.state.at_line_start = 0;
}

// An escape writes nothing visible: a period after it at the start of a
// line would still start a control line.
template <std::size_t N> void write_escape(page_writer& w, const char (&text)[N]) {
    sink_literal(w.out, text);
    w.state.guard_period = w.state.at_line_start;
    w.state.at_line_start = 0;
}
} // namespace

void begin_bold(page_writer& w) {
    conversion_state_t& s = w.state;
    if (s.bold_depth == 0 && s.italic_depth == 0) {
        if (s.at_line_start != 0) {
            write_prefix(w, ".B ");
        } else {
            write_escape(w, "\\fB");
        }
    }
    ++s.bold_depth;
}

void end_bold(page_writer& w) {
    conversion_state_t& s = w.state;
    --s.bold_depth;
    if (s.bold_depth == 0 && s.italic_depth == 0) write_escape(w, "\\fR");
}

void begin_italic(page_writer& w) {
    conversion_state_t& s = w.state;
    if (s.italic_depth == 0) {
        if (s.at_line_start != 0) {
            write_prefix(w, ".I ");
        } else {
            write_escape(w, "\\fI");
        }
    }
    ++s.italic_depth;
}

void end_italic(page_writer& w) {
    conversion_state_t& s = w.state;
    --s.italic_depth;
    if (s.italic_depth != 0) {
        s.at_line_start = 0;
    } else if (s.bold_depth == 0) {
        write_escape(w, "\\fR");
    } else if (s.at_line_start != 0) {
        write_prefix(w, ".B ");
    } else {
        write_escape(w, "\\fB");
    }
}

} // namespace manfill
