// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The layout of a whole page made from man regions: the order of its
// sections, their headings, and the date of .TH.
#include "driver/page_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace manfill {
namespace {

TEST(PageLayout, SectionOrder) {
    struct row {
        std::vector<std::string> found, want;
    };
    const row rows[] = {
        // texi2pod's order, whatever the reading order.
        {{"COPYRIGHT", "SEEALSO", "OPTIONS", "DESCRIPTION", "SYNOPSIS"},
         {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "SEEALSO", "COPYRIGHT"}},
        // Sections texi2pod does not know stand before SEE ALSO, in the
        // order found; a NAME region never makes a second NAME.
        {{"EXAMPLES", "DESCRIPTION", "INCLUDE", "NAME", "SEEALSO", "EXITSTATUS"},
         {"DESCRIPTION", "EXAMPLES", "INCLUDE", "EXITSTATUS", "SEEALSO"}},
        {{"EXAMPLES"}, {"EXAMPLES"}},
        {{}, {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(page_section_order(r.found), r.want);
}

TEST(PageLayout, Headings) {
    EXPECT_EQ(section_heading_line("SEEALSO"), ".SH \"SEE ALSO\"\n");
    EXPECT_EQ(section_heading_line("EXITSTATUS"), ".SH \"EXIT STATUS\"\n");
    EXPECT_EQ(section_heading_line("RETURN_VALUE"), ".SH \"RETURN VALUE\"\n");
    EXPECT_EQ(section_heading_line("OPTIONS"), ".SH OPTIONS\n");
}

TEST(PageLayout, Date) {
    owned_sink messages{2};
    diagnostics d{messages};
    std::string said;
    sink_capture(messages, &said);
    run_options options;
    options.source_path = "-";
    std::string date;
    options.th_date_given = true;
    options.th_date = "May 2026";
    ASSERT_TRUE(page_date(d, options, &date));
    EXPECT_EQ(date, "May 2026"); // --date wins over SOURCE_DATE_EPOCH
    options.th_date_given = false;
    const struct {
        const char* epoch;
        const char* want; // null: refused; "": taken, any date
    } rows[] = {
        // Empty is unset, as for @today: the source's date ("-": today).
        {"0", "1970-01-01"},
        {"1767225600", "2026-01-01"},
        {"", ""},
        {"12x", nullptr},
        {"-5", nullptr},
        {" 5", nullptr},
        {"99999999999999999999", nullptr},
    };
    for (const auto& r : rows) {
        ::setenv("SOURCE_DATE_EPOCH", r.epoch, 1);
        date.clear();
        said.clear();
        EXPECT_EQ(page_date(d, options, &date), r.want != nullptr) << r.epoch;
        sink_flush(messages);
        // A refusal says why.
        EXPECT_EQ(said.empty(), r.want != nullptr) << r.epoch;
        if (r.want != nullptr && *r.want != '\0') {
            EXPECT_EQ(date, r.want) << r.epoch;
        }
    }
    ::unsetenv("SOURCE_DATE_EPOCH");
}

} // namespace
} // namespace manfill
