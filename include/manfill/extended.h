// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended conversion: every Texinfo command that real manuals use,
// turned into man markup.  It shares the pre-scan's block table, the
// template expansion and the output buffers with the default mode.
#pragma once

#include "manfill/blocks.h"
#include "manfill/options.h"

#include <string>
#include <string_view>
#include <vector>

namespace manfill {

struct run_context;

// What the extended mode holds from the reading of the document to the
// last block: owned by the run (run_context::extended), made by
// extended_prepare.
struct extended_run;
struct extended_run_deleter {
    void operator()(extended_run* state) const;
};

// Reads the source in document order for the definitions in force at each
// block (values, macros, indices, conditionals).  Call after scan_source.
// Returns 0, or the exit status of a stop whose message is written.
int extended_prepare(run_context& run, const run_options& options);

// Converts one block reference; at_line_start: the reference stands
// first on its template line.  A fatal error (a macro without end)
// writes its message and makes extended_status non-zero; later calls then
// write nothing.
// Returns false when the block made nothing at all.
// blanks_before: see block_translator.
bool extended_translate_block(run_context& run, const block_record& record, bool at_line_start,
                              std::string_view blanks_before);

// Converts the value of the flag name as the end of the document leaves
// it, for a template reference that names no block; warnings about its
// text name the template's file and line.  Returns false when the flag is
// not set; otherwise *wrote tells whether anything was written.
bool extended_translate_value(run_context& run, std::string_view name, std::string_view file,
                              long line, bool at_line_start, bool* wrote);
// Whether the block or value last written ends on a request or macro
// line, where the template's text after its reference cannot go.
bool extended_ended_on_request(run_context& run);
// The sections of texi2pod's "@c man begin SECTION" regions selected for
// the page, in the order their first regions were read.  Each is a block.
const std::vector<std::string>& extended_man_sections(const run_context& run);

// 0, or the exit status of the error that stopped the conversion.
int extended_status(const run_context& run);

} // namespace manfill
