#include "manfill/driver.h"

#include "expand.h"
#include "manfill/blocks.h"
#include "manfill/diagnostics.h"
#include "manfill/extended.h"
#include "manfill/options.h"
#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/translator.h"
#include "manfill/version.h"

#include <cstring>

namespace manfill {

namespace {

constexpr char usage_line[] = "usage: manfill [OPTION]... TEMPLATE SOURCE\n";
constexpr char default_usage_line[] = "usage: manfill TEMPLATE SOURCE\n";

constexpr char help_text[] =
    "usage: manfill [OPTION]... TEMPLATE SOURCE\n"
    "Write the manual page TEMPLATE to standard output with every block\n"
    "reference @NAME@ replaced by the block NAME of the Texinfo file SOURCE,\n"
    "converted to man markup.  Blocks are marked in SOURCE by the lines\n"
    "\"@c !BEGIN NAME\" and \"@c !END\".\n"
    "\n"
    "  -x, --extended     convert every Texinfo command real manuals use\n"
    "                     (without it, the small classic command set)\n"
    "  -D NAME            set the flag NAME (extended mode), as @set does\n"
    "  -D 'NAME VALUE'    set the flag NAME to VALUE\n"
    "  -U NAME            clear the flag NAME, as @clear does\n"
    "  -I DIR             look for @include files in DIR too\n"
    "  -o, --output=FILE  write the page to FILE, replaced only on success\n"
    "  --depfile=FILE     with -o: write a make rule naming every file read\n"
    "  --                 end of options\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n";

// The default mode ignores where the reference stands.
void translate_default(const block_record& record, bool) {
    translate_block(record);
}

int finish(int status) {
    sink_flush(standard_output);
    if (standard_output.error != 0 && status == 0) {
        say(std::string("write error: ") + std::strerror(standard_output.error));
        status = 1;
    }
    sink_flush(standard_error);
    return status;
}

int run(int argc, char** argv) {
    run_options options;
    switch (parse_command_line(argc, argv, &options)) {
    case PARSE_HELP: out_literal(help_text); return 0;
    case PARSE_VERSION: out_literal("manfill " MANFILL_VERSION "\n"); return 0;
    case PARSE_USAGE:
        // Without options the usage line is the one it has always been.
        if (argc <= 2) {
            err_literal(default_usage_line);
        } else {
            err_literal(usage_line);
        }
        return 2;
    case PARSE_BAD: err_literal(usage_line); return 2;
    case PARSE_RUN: break;
    }
    source_name_storage = options.source_path;
    source_name = source_name_storage;
    // The whole source is read before anything is written.
    scan_status scanned = scan_source(options.source_path.c_str());
    if (scanned != SCAN_OK) return scanned;
    block_translator translate = translate_default;
    if (options.extended) {
        const int prepared = extended_prepare(options);
        if (prepared != 0) return prepared;
        translate = extended_translate_block;
    }
    int error = expand_template(options.template_path.c_str(), translate);
    if (error != 0) {
        say_file_error(options.template_path, error);
        return 1;
    }
    if (options.extended) return extended_status();
    return 0;
}

} // namespace

int manfill_main(int argc, char** argv) {
    reset_output();
    reset_conversion_state();
    reset_source();
    extended_reset();
    diagnostics_follow_terminal();
    int status = finish(run(argc, argv));
    reset_source();
    extended_reset();
    return status;
}

} // namespace manfill
