// The command line, read into one record before anything else is done.
#pragma once

#include <string>
#include <vector>

namespace manfill {

// A -D or -U option: a flag set (to value) or cleared before the source
// is read, in the order given.
struct flag_option {
    bool set;          // -D, else -U
    std::string name;  // the flag
    std::string value; // -D 'NAME VALUE': VALUE; otherwise empty
};

struct run_options {
    bool extended = false;                 // --extended, -x: the extended conversion
    std::string output;                    // -o FILE: the page goes there; empty: stdout
    std::string depfile;                   // --depfile=FILE: a make rule goes there
    std::vector<flag_option> flags;        // -D and -U, in order
    std::vector<std::string> include_dirs; // -I DIR, in order
    std::string template_path;             // the first operand
    std::string source_path;               // the second operand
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
};

enum parse_outcome {
    PARSE_RUN,     // options holds a run to do
    PARSE_HELP,    // --help alone
    PARSE_VERSION, // --version alone
    PARSE_USAGE,   // too few operands: the usage line, status 2
    PARSE_BAD,     // a bad option: its message is written, then the usage line, status 2
};

// Reads argv.  Options come before the operands and "--" ends them; words
// after the two operands are ignored, as they always were.
parse_outcome parse_command_line(int argc, char** argv, run_options* options);

} // namespace manfill
