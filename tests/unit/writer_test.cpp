// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "manfill/state.h"
#include "manfill/writer.h"

namespace manfill {
namespace {

using testing::captured;

// One writer case: the state the writer starts from, the bytes fed in, the exact bytes expected
// out, and the two flag values expected afterwards.
struct emit_case {
    const char* what;
    conversion_state_t before;
    std::string input;
    std::string output;
    long at_line_start_after;
    long guard_period_after;
};

// A default state counts as a line start with the period guard on; the "period starting a plain
// line" case, which expects "\&.x", relies on that.
conversion_state_t fresh() {
    return conversion_state_t{};
}
// Both flags cleared, so a leading period is written as it is.
conversion_state_t mid_line() {
    conversion_state_t s;
    s.at_line_start = 0;
    s.guard_period = 0;
    return s;
}
// Sets one long member through a pointer to member on a copy; calls can be nested to set two
// fields, as several cases below do.
conversion_state_t with(conversion_state_t s, long conversion_state_t::*field, long value) {
    s.*field = value;
    return s;
}

// Lets the test framework name a failing parameter by its description rather than print the whole
// struct.
void PrintTo(const emit_case& c, std::ostream* os) {
    *os << c.what;
}
void PrintTo(const struct font_case& c, std::ostream* os);

class EmitChar : public ::testing::TestWithParam<emit_case> {};

// Each case runs twice, byte by byte through emit_char and in one emit_run call, and both must
// give the same bytes and flags.
TEST_P(EmitChar, WritesExactBytesAndFlags) {
    const emit_case& c = GetParam();
    for (bool as_run : {false, true}) {
        // A new writer for each pass, so output and flags from the first pass cannot reach the
        // second.
        page_writer w;
        w.state = c.before;
        std::string out = captured(w.out, [&] {
            if (as_run) {
                // The length comes from size(), so the NUL inside the last case's input is passed
                // along too.
                emit_run(w, reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size());
            } else {
                for (unsigned char ch : c.input)
                    emit_char(w, ch);
            }
        });
        EXPECT_EQ(out, c.output) << c.what << (as_run ? " (as a run)" : "");
        EXPECT_EQ(w.state.at_line_start, c.at_line_start_after) << c.what;
        EXPECT_EQ(w.state.guard_period, c.guard_period_after) << c.what;
    }
}

// At a line start with a font open, a guarded period becomes a font request line: ".I ." then
// "\fI" to reopen the font for the rest of the line. With the guard set but not at a line start,
// the plain "\&." is written even when bold is open.
const emit_case emit_cases[] = {
    {"plain text", mid_line(), "abc", "abc", 0, 0},
    {"line end sets both flags", mid_line(), "ab\n", "ab\n", 1, 1},
    {"period starting a plain line", fresh(), ".x", "\\&.x", 0, 0},
    {"period in the middle of a line", mid_line(), "a.b", "a.b", 0, 0},
    {"period after a line end", mid_line(), "a\n.b", "a\n\\&.b", 0, 0},
    {"two periods at a line start: only the first guarded", fresh(), "..", "\\&..", 0, 0},
    {"period starting an italic line", with(fresh(), &conversion_state_t::italic_depth, 1), ".x",
     ".I .\\fIx", 0, 0},
    {"period starting a bold line", with(fresh(), &conversion_state_t::bold_depth, 1), ".x",
     ".B .\\fBx", 0, 0},
    {"italic wins over bold for the guard",
     with(with(fresh(), &conversion_state_t::bold_depth, 1), &conversion_state_t::italic_depth, 1),
     ".", ".I .\\fI", 0, 0},
    {"guard without line start uses the plain form",
     with(with(mid_line(), &conversion_state_t::guard_period, 1), &conversion_state_t::bold_depth,
          1),
     ".", "\\&.", 0, 0},
    {"backslash", mid_line(), "a\\b", "a\\eb", 0, 0},
    {"apostrophe", mid_line(), "it's", "it\\(aqs", 0, 0},
    {"grave accent", mid_line(), "`x`", "\\`x\\`", 0, 0},
    {"upper case letters only", with(mid_line(), &conversion_state_t::upper_case, 1), "x'y z9\xe9",
     "X\\(aqY Z9\xe9", 0, 0},
    {"item tag drops every space", with(mid_line(), &conversion_state_t::in_item_tag, 1),
     " -o file ", "-ofile", 0, 0},
    {"item tag keeps its line end", with(mid_line(), &conversion_state_t::in_item_tag, 1), "\n",
     "\n", 1, 1},
    {"unpaddable spaces", with(mid_line(), &conversion_state_t::nobreak_depth, 1), "a b", "a\\ b",
     0, 0},
    {"unpaddable line end", with(mid_line(), &conversion_state_t::nobreak_depth, 1), "a\nb",
     "a\\ b", 0, 0},
    {"unpaddable wins over the tag for line ends",
     with(with(mid_line(), &conversion_state_t::nobreak_depth, 1), &conversion_state_t::in_item_tag,
          1),
     "a \nb", "a\\ b", 0, 0},
    {"NUL and high bytes pass", mid_line(), std::string("a\0\xff", 3), std::string("a\0\xff", 3), 0,
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, EmitChar, ::testing::ValuesIn(emit_cases));

// One font sequence, run from the given line-start state; a step names a font operation or is text
// sent byte by byte.
struct font_case {
    const char* what;
    long at_line_start;
    std::vector<const char*> steps; // "+B" begin_bold, "-B" end_bold, "+I", "-I", or text
    std::string output;
};

void PrintTo(const font_case& c, std::ostream* os) {
    *os << c.what;
}

class Fonts : public ::testing::TestWithParam<font_case> {};

TEST_P(Fonts, WriteChangesOnlyWhenTheVisibleFontChanges) {
    const font_case& c = GetParam();
    page_writer w;
    w.state.at_line_start = c.at_line_start;
    // The guard mirrors the line-start flag, as it does after a line end.
    w.state.guard_period = c.at_line_start;
    std::string out = captured(w.out, [&] {
        for (std::string step : c.steps) {
            if (step == "+B")
                begin_bold(w);
            else if (step == "-B")
                end_bold(w);
            else if (step == "+I")
                begin_italic(w);
            else if (step == "-I")
                end_italic(w);
            else
                for (unsigned char ch : step)
                    emit_char(w, ch);
        }
    });
    EXPECT_EQ(out, c.output) << c.what;
    // Every sequence is balanced, so both depths must be back at zero.
    EXPECT_EQ(w.state.bold_depth, 0) << c.what;
    EXPECT_EQ(w.state.italic_depth, 0) << c.what;
}

// In "italic closing after a line end", ending the italic shows bold again; at a line start that
// change is written as a ".B " prefix, not as "\fB". When bold opens inside italic, the italic
// stays visible, so nothing is written.
const font_case font_cases[] = {
    {"bold mid-line", 0, {"+B", "x", "-B"}, "\\fBx\\fR"},
    {"bold at a line start", 1, {"+B", "x", "-B"}, ".B x\\fR"},
    {"italic inside bold", 0, {"+B", "a", "+I", "b", "-I", "c", "-B"}, "\\fBa\\fIb\\fBc\\fR"},
    {"bold inside italic", 0, {"+I", "a", "+B", "b", "-B", "c", "-I"}, "\\fIabc\\fR"},
    {"nested italics", 0, {"+I", "a", "+I", "b", "-I", "c", "-I"}, "\\fIabc\\fR"},
    {"italic closing after a line end while bold is open",
     0,
     {"+B", "a", "+I", "b", "\n", "-I", "c", "-B"},
     "\\fBa\\fIb\n.B c\\fR"},
    {"italic at a line start", 1, {"+I", "x", "-I"}, ".I x\\fR"},
    {"period after a prefix is not guarded", 1, {"+B", ".", "-B"}, ".B .\\fR"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Fonts, ::testing::ValuesIn(font_cases));

// The flag rules of the font operations, one by one.
TEST(FontFlags, PrefixClearsGuardEscapeCopiesLineStart) {
    // The default state is a line start, so begin_bold writes a prefix, and that prefix must clear
    // both flags.
    page_writer w;
    captured(w.out, [&] { begin_bold(w); });
    EXPECT_EQ(w.state.at_line_start, 0);
    EXPECT_EQ(w.state.guard_period, 0);

    // An escape at a line start keeps a following period guarded.
    w.state.at_line_start = 1;
    w.state.guard_period = 1;
    std::string out = captured(w.out, [&] {
        end_bold(w);
        emit_char(w, '.');
    });
    EXPECT_EQ(out, "\\fR\\&.");

    // An inner italic closing only takes the output off the line start.
    w.state = conversion_state_t{};
    // Going from depth 2 to 1 leaves the visible font italic, so nothing is written, yet the
    // line-start flag is cleared while the guard stays set.
    w.state.italic_depth = 2;
    out = captured(w.out, [&] { end_italic(w); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(w.state.at_line_start, 0);
    EXPECT_EQ(w.state.guard_period, 1);
}

} // namespace
} // namespace manfill
