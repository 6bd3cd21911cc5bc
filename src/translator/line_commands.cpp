// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Commands recognised only at the start of a line: skipped regions,
// examples, displays, headings, tables and their items.

#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/writer.h"
#include "walk.h"

#include <cstdio>

namespace manfill {

namespace {

// A request must start its own output line.
void line_end_first(page_writer& pw) {
    if (pw.state.at_line_start == 0) sink_byte(pw.out, '\n');
}

// For literals that end in their line end: the line is read.
void consume_literal_line(block_walk& w, std::string_view literal) {
    w.p += literal.size();
    ++w.line_number;
}

void region_end(translation& t, block_walk& w, std::string_view) {
    --t.writer.state.skip_depth;
    pass_rest_of_line(w);
}

void region_begin(translation& t, block_walk& w, std::string_view literal) {
    ++t.writer.state.skip_depth;
    consume_literal_line(w, literal);
}

void author(translation& t, block_walk& w, std::string_view literal) {
    sink_literal(t.writer.out, ".br\n");
    w.p += literal.size();
}

void example_begin(translation& t, block_walk& w, std::string_view literal) {
    line_end_first(t.writer);
    sink_literal(t.writer.out, ".in +5\n.nf\n.na\n");
    t.writer.state.indent += 5;
    consume_literal_line(w, literal);
}

void example_end(translation& t, block_walk& w, std::string_view) {
    line_end_first(t.writer);
    sink_literal(t.writer.out, ".in -5\n.ad\n.fi\n");
    t.writer.state.indent -= 5;
    pass_rest_of_line(w);
}

void noindent(translation& t, block_walk& w, std::string_view) {
    conversion_state_t& s = t.writer.state;
    if (s.indent != 0) {
        line_end_first(t.writer);
        char request[32];
        int n = std::snprintf(request, sizeof request, ".in -%ld\n", s.indent);
        sink_write(t.writer.out, request, static_cast<std::size_t>(n));
        s.at_line_start = 1;
        s.guard_period = 1;
        s.indent = 0;
    }
    pass_rest_of_line(w);
}

void display_begin(translation& t, block_walk& w, std::string_view literal) {
    line_end_first(t.writer);
    sink_literal(t.writer.out, ".nf\n.na\n");
    consume_literal_line(w, literal);
}

void display_end(translation& t, block_walk& w, std::string_view) {
    line_end_first(t.writer);
    sink_literal(t.writer.out, ".ad\n.fi\n");
    pass_rest_of_line(w);
}

// The title follows as text; its line end writes the closing quote.
void heading(translation& t, block_walk& w, std::string_view literal, long upper) {
    conversion_state_t& s = t.writer.state;
    line_end_first(t.writer);
    sink_literal(t.writer.out, ".SH \"");
    s.at_line_start = 0;
    s.guard_period = 0;
    s.in_heading = 1;
    s.upper_case = upper;
    w.p += literal.size();
}
void heading_upper(translation& t, block_walk& w, std::string_view literal) {
    heading(t, w, literal, 1);
}
void heading_keep_case(translation& t, block_walk& w, std::string_view literal) {
    heading(t, w, literal, 0);
}

void table_begin(translation& t, block_walk& w, std::string_view) {
    t.writer.state.table_state = TABLE_OPENED;
    pass_rest_of_line(w);
}

void table_end(translation& t, block_walk& w, std::string_view) {
    t.writer.state.table_state = TABLE_NONE;
    pass_rest_of_line(w);
}

// The tag is walked as text, in bold and without spaces, up to its line end.
void open_item_tag(translation& t, block_walk& w, std::string_view literal) {
    t.writer.state.in_item_tag = 1;
    begin_bold(t.writer);
    w.p += literal.size();
}

void item(translation& t, block_walk& w, std::string_view literal) {
    conversion_state_t& s = t.writer.state;
    if (s.table_state != TABLE_NONE) {
        line_end_first(t.writer);
        if (s.table_state == TABLE_OPENED) {
            sink_literal(t.writer.out, ".TP 4\n"); // the first item sets the tag width
            s.table_state = TABLE_ITEMS;
        } else {
            sink_literal(t.writer.out, ".TP\n");
        }
        s.at_line_start = 1;
        s.guard_period = 1;
    }
    open_item_tag(t, w, literal);
}

// A further tag for the same item, on the same output line.
void itemx(translation& t, block_walk& w, std::string_view literal) {
    conversion_state_t& s = t.writer.state;
    if (s.table_state != TABLE_NONE) {
        sink_literal(t.writer.out, ", ");
        s.at_line_start = 0;
        s.guard_period = 0;
    }
    open_item_tag(t, w, literal);
}

struct line_command {
    std::string_view literal; // compared over its own length, line end included
    void (*action)(translation&, block_walk&, std::string_view);
};
constexpr std::string_view literal_of(const line_command& row) {
    return row.literal;
}

// The ends and starts of skipped regions, tested before anything else.
// Starts count only when the word ends the line.
constexpr line_command region_commands[] = {
    {"@end ignore", region_end},   {"@end menu", region_end},   {"@end iftex", region_end},
    {"@end tex", region_end}, // also @end texinfo
    {"@end direntry", region_end}, {"@ignore\n", region_begin}, {"@menu\n", region_begin},
    {"@iftex\n", region_begin},    {"@tex\n", region_begin},    {"@direntry\n", region_begin},
};

// The rest, tested in this order when no region hides the text.
constexpr line_command line_commands[] = {
    {"@author ", author},
    {"@example\n", example_begin},
    {"@smallexample\n", example_begin},
    {"@end example", example_end},
    {"@end smallexample", example_end},
    {"@noindent", noindent},
    {"@display\n", display_begin},
    {"@end display", display_end},
    {"@section ", heading_upper},
    {"@appendix ", heading_upper},
    {"@subsection ", heading_keep_case},
    {"@subheading ", heading_keep_case},
    {"@table", table_begin},
    {"@end table", table_end},
    {"@item ", item},
    {"@itemx ", itemx},
};

constexpr command_index region_index = index_rows(region_commands);
constexpr command_index line_index = index_rows(line_commands);

template <std::size_t N>
bool run_first_match(translation& t, block_walk& w, const line_command (&table)[N],
                     const command_index& index) {
    const std::size_t i = first_matching_row(w, table, index);
    if (i == N) return false;
    table[i].action(t, w, table[i].literal);
    return true;
}

} // namespace

// Entered for an "@" at the start of a line.  Returns false when none of
// these commands applies (the inline commands are tried next).
bool try_line_commands(translation& t, block_walk& w) {
    if (run_first_match(t, w, region_commands, region_index)) return true;
    if (t.writer.state.skip_depth != 0) {
        ++w.p; // the rest of the line is hidden as ordinary text
        return true;
    }
    return run_first_match(t, w, line_commands, line_index);
}

} // namespace manfill
