// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#pragma once

#include "manfill/blocks.h"
#include "manfill/diagnostics.h"
#include "manfill/writer.h"

#include <cstddef>

namespace manfill {

// The open brace commands of the block being converted, a byte each (see
// translate.cpp).  Its storage is kept from one block to the next.
struct brace_stack {
    brace_stack() = default;
    brace_stack(const brace_stack&) = delete;
    brace_stack& operator=(const brace_stack&) = delete;
    ~brace_stack();

    unsigned char* entries = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// The default mode's conversion, for the whole run.
struct translation {
    translation(diagnostics& diag, const scanned_source& source) : diag(diag), source(source) {}

    page_writer writer;           // the page
    diagnostics& diag;            // takes the unknown-command warnings
    const scanned_source& source; // the document values, and the source's name
    brace_stack braces;
};

// Converts the text of one block to man markup on the page.
void translate_block(translation& t, const block_record& record);

} // namespace manfill
