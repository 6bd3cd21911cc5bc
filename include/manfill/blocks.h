// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The block table and the document values, filled by the pre-scan of the
// Texinfo source before anything is written.  Names, texts and values are
// views into the source files, which the run holds until it ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace manfill {

// The default mode's limit; the extended mode has none.
constexpr std::size_t max_blocks = 256;

struct block_record {
    std::string_view name; // the rest of the opening line, up to a space
    long first_line;       // line number of the line after the opening line
    std::string_view text; // the lines between the markers, less the last line end
};

struct block_table_t {
    std::vector<block_record> records; // in the order their closing lines were read
    std::size_t block_count = 0;       // == records.size()
};

struct document_values_t {
    std::string_view UPDATED;
    std::string_view EDITION;
    std::string_view VERSION;
};

// What the pre-scan finds in the source, for the rest of the run.
struct scanned_source {
    std::string source_name; // the source as named on the command line
    block_table_t block_table;
    document_values_t document_values;
};

struct diagnostics;
struct source_files;

enum scan_status : int {
    SCAN_OK = 0,
    SCAN_UNREADABLE = 1,        // the source itself could not be opened or read
    SCAN_TOO_MANY_INCLUDES = 1, // an @include expands to more files than can be followed
    SCAN_TOO_MANY = 255,        // a 257th block was opened
};

// Reads the source named on the command line ("-": standard input),
// following its includes, into source (whose source_name names it in
// messages): files loads them and keeps them, d takes the messages.  On
// any status but SCAN_OK the message is already written.  extended: the
// extended mode, which takes any number of blocks and warns about markers
// and includes that lose text.
scan_status scan_source(scanned_source& source, source_files& files, diagnostics& d,
                        const char* path, bool extended = false);

} // namespace manfill
