// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// A whole man page without a template: the layout of texi2pod + pod2man
// (.TH, NAME, then the sections in their conventional order), filled from
// the source's man regions.
#pragma once

#include "expand.h"
#include "manfill/diagnostics.h"
#include "manfill/options.h"

#include <string>
#include <string_view>
#include <vector>

namespace manfill {

// The sections of a page in the order they are written: texi2pod's
// order, with the ones it does not know before SEE ALSO in the order
// given (their first regions' order).
std::vector<std::string> page_section_order(const std::vector<std::string>& found);

// The .SH line of a section: "SEEALSO" is headed "SEE ALSO".
std::string section_heading_line(std::string_view section);

// The date of .TH: --date, else SOURCE_DATE_EPOCH, else the day the
// source was last changed, as YYYY-MM-DD in UTC.  Returns false (its
// message written to d) for a SOURCE_DATE_EPOCH that is not a count of
// seconds.
bool page_date(diagnostics& d, const run_options& options, std::string* date);

// Writes the page (or with --print-template its layout as a template) to
// the run's page.  Returns 0 or an exit status.
int write_whole_page(run_context& run, const run_options& options, const template_expansion& how);

} // namespace manfill
