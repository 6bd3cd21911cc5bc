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
