// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Everything one run of the program holds, from reading the command line
// to the last byte written.  It is made when the run starts and dropped
// when it ends, so a run starts from nothing whatever ran before it in the
// same process; each part is handed to the functions that use it.
#pragma once

#include "../prescan/source_file.h"
#include "manfill/blocks.h"
#include "manfill/diagnostics.h"
#include "manfill/extended.h"
#include "manfill/output.h"
#include "manfill/translator.h"

#include <memory>

namespace manfill {

struct run_context {
    run_context() { diag.page = &page(); }
    run_context(const run_context&) = delete;
    run_context& operator=(const run_context&) = delete;

    owned_sink messages{2};               // standard error
    diagnostics diag{messages};           // how messages go out, and the warnings given
    source_files files;                   // every file read, held until the end
    scanned_source source;                // the blocks and values of the source
    translation conversion{diag, source}; // the default mode's, with the page
    // The extended mode's, made when it starts; last, as it points into
    // the files above.
    std::unique_ptr<extended_run, extended_run_deleter> extended;

    // Standard output, where both modes write the page.
    byte_sink& page() { return conversion.writer.out; }
};

} // namespace manfill
