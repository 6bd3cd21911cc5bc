// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#pragma once

#include "manfill/blocks.h"

#include <string_view>

namespace manfill {

struct run_context;

// Converts one block reference to man markup on the run's page.
// at_line_start: the reference stands first on its template line.
// blanks_before: blanks of the template's text just before the reference,
// not written yet: written before the block's text where that goes on
// the template's line, dropped where the block begins with a request
// (they would trail the template's line).  Only the extended mode holds
// blanks back.  Returns false when it wrote nothing at all (the blanks
// are then the caller's to write).
using block_translator = bool (*)(run_context& run, const block_record&, bool at_line_start,
                                  std::string_view blanks_before);

// Converts the value of the flag name for a reference that names no block,
// at line line of the template file.  Returns false when no such flag is
// set (nothing is written); otherwise *wrote tells whether it wrote anything.
using value_translator = bool (*)(run_context& run, std::string_view name, std::string_view file,
                                  long line, bool at_line_start, bool* wrote);

// How the template is expanded.  The fields after translate are the
// extended mode's: the default mode leaves them empty.
struct template_expansion {
    block_translator translate = nullptr;
    // A reference that names no block: its flag's value, or a warning
    // (null: the reference is left as it stands, silently).
    value_translator translate_value = nullptr;
    // After a reference that wrote something: whether its last line is a
    // request (null: never).  The template's text after the reference then
    // goes on a new line.
    bool (*ended_on_request)(run_context& run) = nullptr;
    std::string_view template_name; // the template in warnings
    // A comment line written first, or after a first line that names the
    // page's preprocessors ('\" t); empty: none.
    std::string_view header;
};

// Copies the template ("-": standard input) to the run's page with its
// block references (to the blocks of run.source) replaced.  Returns 0, or
// the errno of a failed open or read.
int expand_template(run_context& run, const char* path, const template_expansion& how);

} // namespace manfill
