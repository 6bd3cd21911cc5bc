#pragma once

namespace manfill {

// Copies the template to standard output with its block references
// replaced.  Returns 0, or the errno of a failed open or read.
int expand_template(const char* path);

} // namespace manfill
