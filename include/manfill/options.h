// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The command line, read into one record before anything else is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace manfill {

struct diagnostics;

// A -D or -U option: a flag set (to value) or cleared before the source
// is read, in the order given.
struct flag_option {
    bool set;          // -D, else -U
    std::string name;  // the flag
    std::string value; // -D 'NAME VALUE': VALUE; otherwise empty
};

struct run_options {
    bool extended = false;                 // --extended, -x: the extended conversion
    bool werror = false;                   // --werror: a warning fails the run
    std::string output;                    // -o FILE: the page goes there; empty: stdout
    std::string depfile;                   // --depfile=FILE: a make rule goes there
    std::vector<flag_option> flags;        // -D and -U, in order
    std::vector<std::string> include_dirs; // -I DIR, in order
    std::string template_path;             // the first operand
    std::string source_path;               // the second operand
    std::vector<std::string> extra;        // operands after the second
    bool any_option = false;               // some word was taken as an option
    // A man page made from texi2pod's "@c man" regions (the extended mode).
    std::string page;             // --page=PAGE: its regions, and the flags PAGE and man
    bool print_template = false;  // --print-template: the page's layout as a template
    std::string th_section = "1"; // --section=N
    std::string th_date;          // --date=TEXT
    bool th_date_given = false;   // else: SOURCE_DATE_EPOCH, or the source's modification date
    std::string th_source;        // --source=TEXT (pod2man's --release)
    std::string th_manual;        // --manual=TEXT (pod2man's --center)
    // --block NAME=NODE: block NAME from node NODE, in order.
    std::vector<std::pair<std::string, std::string>> node_blocks;
    bool page_options = false; // some option above was given
};

enum parse_outcome {
    PARSE_RUN,     // options holds a run to do
    PARSE_HELP,    // --help, with no operand
    PARSE_VERSION, // --version, with no operand
    PARSE_USAGE,   // too few operands: the usage line, status 2
    PARSE_BAD,     // a bad option: its message is written, then the usage line, status 2
};

// Reads argv as GNU getopt does with permutation: options may stand before,
// between and after the operands, and "--" ends them.  "--help" and
// "--version" are options only on a command line without operands;
// among operands they are file names, as they always were.  Operands after
// the second are kept in extra (the default mode ignores them).  A bad
// option is said to d.
parse_outcome parse_command_line(diagnostics& d, int argc, char** argv, run_options* options);

enum source_date_status {
    SOURCE_DATE_UNSET,     // SOURCE_DATE_EPOCH is not set, or empty
    SOURCE_DATE_SET,       // *seconds holds its value
    SOURCE_DATE_MALFORMED, // it is set to something other than a number of seconds
};

// The one reader of SOURCE_DATE_EPOCH: a decimal number of seconds since
// 1970-01-01 00:00 UTC, at most the last second of the year 9999.
source_date_status source_date_epoch(std::int64_t* seconds);
// The same for a text (tests).
source_date_status parse_source_date(const char* text, std::int64_t* seconds);

} // namespace manfill
