// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The conversion state shared by the writer, the font operations and the
// translator.  It starts with the run and is never reset between block
// references: what one block leaves open carries over into the next.
#pragma once

namespace manfill {

enum table_kind : int {
    TABLE_NONE = 0,   // not inside a table
    TABLE_OPENED = 1, // a table has begun and has had no item yet
    TABLE_ITEMS = 2,  // the table has had at least one item
};

// What an open brace command does when its closing brace is met.
enum brace_kind : int {
    BRACE_NONE = 0, // the bottom of the stack: no command open
    BRACE_CODE = 1,
    BRACE_CITE = 2,
    BRACE_VAR = 3,
    BRACE_FOOTNOTE = 4,
    BRACE_EMPH = 5,
    BRACE_XREF = 6,
    BRACE_SAMP = 7,
    BRACE_W = 8,
    BRACE_EMAIL = 9,
};

// Counters are long so that no input, however many lines of openers or
// closers it holds, can overflow them.
struct conversion_state_t {
    long at_line_start = 1;        // the output is at the start of a line
    long guard_period = 1;         // a period written now would start a control line
    long upper_case = 0;           // lower-case letters are written in upper case
    long skip_depth = 0;           // nesting of skipped regions; non-zero hides text
    long in_heading = 0;           // a .SH title is open; its closing quote is owed
    long in_item_tag = 0;          // a bold table tag is open; its spaces are dropped
    long table_state = TABLE_NONE; // one of table_kind
    long nobreak_depth = 0;        // nesting of @w and cross references
    long indent = 0;               // ens of indentation added by open examples
    long bold_depth = 0;           // nesting of bold text
    long italic_depth = 0;         // nesting of italic text
};

} // namespace manfill
