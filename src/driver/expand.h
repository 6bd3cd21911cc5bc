#pragma once

#include "manfill/blocks.h"

namespace manfill {

// Converts one block reference to man markup on standard output.
// at_line_start: the reference stands first on its template line.
// Returns false when it wrote nothing at all.
using block_translator = bool (*)(const block_record&, bool at_line_start);

// Copies the template ("-": standard input) to standard output with its
// block references replaced.  Returns 0, or the errno of a failed open or read.
int expand_template(const char* path, block_translator translate);

} // namespace manfill
