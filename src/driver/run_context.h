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
#include "manfill/output.h"
#include "manfill/translator.h"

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

    // Standard output, where both modes write the page.
    byte_sink& page() { return conversion.writer.out; }
};

// The extended mode's calls that are given no run (out_bytes, say,
// warn_at, open_include, ...) act on the run bound here, from the
// binding's construction to its end.  Bindings nest.
class run_binding {
  public:
    explicit run_binding(run_context& run);
    ~run_binding();
    run_binding(const run_binding&) = delete;
    run_binding& operator=(const run_binding&) = delete;

  private:
    run_context* previous_;
};

} // namespace manfill
