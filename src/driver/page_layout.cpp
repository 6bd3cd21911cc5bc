// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "page_layout.h"

#include "manfill/blocks.h"
#include "manfill/diagnostics.h"
#include "manfill/extended.h"
#include "manfill/output.h"
#include "run_context.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unordered_map>

namespace manfill {

namespace {

// texi2pod's sections, in its order.  NAME is written first, apart.
constexpr std::string_view known_sections[] = {
    "SYNOPSIS", "TARGET", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
    "BUGS",     "NOTES",  "FOOTNOTES",   "SEEALSO", "AUTHOR",      "COPYRIGHT",
};

// A .TH argument: always quoted, with " and \ escaped.
std::string th_argument(std::string_view text) {
    // The argument is wrapped in double quotes; a quote becomes \(dq and a backslash \e, and line
    // ends are dropped so that the .TH or .SH line stays one line: a"b\c comes out as "a\(dqb\ec".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += "\\(dq";
        } else if (c == '\\') {
            out += "\\e";
        } else if (c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    out += "\"";
    return out;
}

// The bytes go to the sink unchanged, with no escaping: callers pass text that is already roff.
void out_string(byte_sink& page, std::string_view s) {
    sink_write(page, s.data(), s.size());
}

// Converts the block into text; returns whether it made anything.
bool converted(run_context& run, const block_record& record, block_translator translate,
               std::string* text) {
    // sink_capture points the page at *text around the translate call and is reset with nullptr
    // after it, so the block's output is collected rather than written.
    sink_capture(run.page(), text);
    const bool wrote = translate(run, record, true, {});
    sink_capture(run.page(), nullptr);
    // The added line end makes the next .SH start a line of its own; empty text gets none.
    if (wrote && !text->empty() && text->back() != '\n') text->push_back('\n');
    return wrote;
}

} // namespace

// The found sections are kept in the table's order, and the others, apart from NAME, go just
// before SEEALSO in the order found: {OPTIONS, EXAMPLES, NAME, SEEALSO} gives {OPTIONS, EXAMPLES,
// SEEALSO}. An unknown name found twice is listed twice.
std::vector<std::string> page_section_order(const std::vector<std::string>& found) {
    std::vector<std::string> order;
    auto has = [&](std::string_view s) {
        return std::find(found.begin(), found.end(), s) != found.end();
    };
    for (std::string_view known : known_sections) {
        if (known == "SEEALSO") {
            for (const std::string& s : found) {
                const bool is_known =
                    std::find(std::begin(known_sections), std::end(known_sections), s) !=
                    std::end(known_sections);
                if (!is_known && s != "NAME") order.push_back(s);
            }
        }
        if (has(known)) order.emplace_back(known);
    }
    return order;
}

// SEEALSO gives .SH "SEE ALSO", MY_SECTION gives .SH "MY SECTION", and OPTIONS gives .SH OPTIONS:
// only a heading with a space is quoted.
std::string section_heading_line(std::string_view section) {
    static constexpr std::pair<std::string_view, std::string_view> joined[] = {
        {"SEEALSO", "SEE ALSO"},
        {"EXITSTATUS", "EXIT STATUS"},
        {"RETURNVALUE", "RETURN VALUE"},
        {"REPORTINGBUGS", "REPORTING BUGS"},
    };
    std::string heading(section);
    for (const auto& [word, words] : joined) {
        if (section == word) heading = std::string(words);
    }
    std::replace(heading.begin(), heading.end(), '_', ' ');
    if (heading.find(' ') != std::string::npos) return ".SH " + th_argument(heading) + "\n";
    return ".SH " + heading + "\n";
}

// The date is taken from the first of these that is present: the given date, SOURCE_DATE_EPOCH,
// the source file's modification time (not for "-"), then the clock. It returns false only for a
// bad SOURCE_DATE_EPOCH.
bool page_date(diagnostics& d, const run_options& options, std::string* date) {
    if (options.th_date_given) {
        *date = options.th_date;
        return true;
    }
    std::time_t when = std::time(nullptr);
    // Reproducible builds set SOURCE_DATE_EPOCH; without it the page
    // carries the day its source last changed, as pod2man dates a page by
    // its input file, so that building again never changes the page.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // end catches trailing junk such as "12x", and errno catches overflow. strtoll would take
        // a leading sign or leading blanks, so these are refused apart.
        if (*end != '\0' || errno != 0 || seconds < 0 || *epoch == '-' || *epoch == '+' ||
            *epoch == ' ') {
            say(d, std::string("SOURCE_DATE_EPOCH is not a count of seconds: '") + epoch + "'");
            return false;
        }
        when = static_cast<std::time_t>(seconds);
    } else if (struct stat st{};
               options.source_path != "-" && ::stat(options.source_path.c_str(), &st) == 0) {
        when = st.st_mtime;
    }
    std::tm tm{};
    // Converted in UTC, so the page's date does not depend on the time zone of the build.
    gmtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    *date = buf;
    return true;
}

// Returns 1 for a bad date, else extended_status once every section is written.
int write_whole_page(run_context& run, const run_options& options, const template_expansion& how) {
    byte_sink& page = run.page();
    std::string date;
    if (!page_date(run.diag, options, &date)) return 1;
    std::string name = options.page;
    if (name.empty()) {
        // --print-template alone: the page named by the source.
        std::string_view base = options.source_path;
        // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept.
        // With no dot, find keeps the whole base: "doc/foo.texi" gives "foo".
        base = base.substr(base.rfind('/') + 1);
        name = std::string(base.substr(0, base.find('.')));
    }
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string th = ".TH " + th_argument(upper) + " " + th_argument(options.th_section) + " " +
                     th_argument(date);
    // A manual always comes fifth, so the source is written, as "" if empty, whenever a manual is
    // given.
    if (!options.th_source.empty() || !options.th_manual.empty())
        th += " " + th_argument(options.th_source);
    if (!options.th_manual.empty()) th += " " + th_argument(options.th_manual);
    if (!options.print_template && !how.header.empty())
        sink_write(page, how.header.data(), how.header.size());
    out_string(page, th + "\n");

    // NAME is always first, whether or not the sections found include it.
    std::vector<std::string> sections = {"NAME"};
    for (const std::string& s : page_section_order(extended_man_sections(run)))
        sections.push_back(s);
    // The first block of each name, as a template reference takes it.
    std::unordered_map<std::string_view, const block_record*> named;
    // try_emplace keeps the first record of each name. The string_view keys point into the
    // records, so the table must not change during this loop.
    for (const block_record& r : run.source.block_table.records)
        named.try_emplace(r.name, &r);
    for (const std::string& section : sections) {
        const auto it = named.find(section);
        const block_record* record = it != named.end() ? it->second : nullptr;
        // Only a missing NAME gets a warning and a bare heading; other missing sections are
        // skipped.
        if (record == nullptr) {
            if (section == "NAME") {
                say_about(run.diag, options.source_path,
                          "no \"@c man title " + name +
                              "\" line: the NAME section has no description");
                out_string(page, ".SH NAME\n");
                out_string(page, name + "\n");
            }
            continue;
        }
        std::string text;
        // A block that makes nothing, or a failed run, gets no heading at all.
        if (!converted(run, *record, how.translate, &text) || extended_status(run) != 0) continue;
        out_string(page, section_heading_line(section));
        // The block is still converted, so empty sections drop out of the template too; only the
        // placeholder is written.
        if (options.print_template) {
            out_string(page, "@" + section + "@\n");
        } else {
            out_string(page, text);
        }
    }
    return extended_status(run);
}

} // namespace manfill
