#include "manfill/driver.h"

#include "expand.h"
#include "manfill/blocks.h"
#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/version.h"

#include <cstring>

namespace manfill {

namespace {

constexpr char usage_line[] = "usage: manfill TEMPLATE SOURCE\n";

constexpr char help_text[] =
    "usage: manfill TEMPLATE SOURCE\n"
    "Write the manual page TEMPLATE to standard output with every block\n"
    "reference @NAME@ replaced by the block NAME of the Texinfo file SOURCE,\n"
    "converted to man markup.  Blocks are marked in SOURCE by the lines\n"
    "\"@c !BEGIN NAME\" and \"@c !END\".\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

void say_file_error(const char* file, int error) {
    err_literal("manfill: ");
    err_text(file);
    err_literal(": ");
    err_text(std::strerror(error));
    err_literal("\n");
}

int finish(int status) {
    sink_flush(standard_output);
    if (standard_output.error != 0 && status == 0) {
        err_literal("manfill: write error: ");
        err_text(std::strerror(standard_output.error));
        err_literal("\n");
        status = 1;
    }
    sink_flush(standard_error);
    return status;
}

int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        out_literal(help_text);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        out_literal("manfill " MANFILL_VERSION "\n");
        return 0;
    }
    if (argc < 3) {
        err_literal(usage_line);
        return 2;
    }
    source_name_storage = argv[2];
    source_name = source_name_storage;
    // The whole source is read before anything is written.
    scan_status scanned = scan_source(argv[2]);
    if (scanned != SCAN_OK) return scanned;
    int error = expand_template(argv[1]);
    if (error != 0) {
        say_file_error(argv[1], error);
        return 1;
    }
    return 0;
}

} // namespace

int manfill_main(int argc, char** argv) {
    reset_output();
    reset_conversion_state();
    reset_source();
    int status = finish(run(argc, argv));
    reset_source();
    return status;
}

} // namespace manfill
