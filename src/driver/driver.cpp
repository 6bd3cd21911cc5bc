// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/driver.h"

#include "../prescan/source_file.h"
#include "expand.h"
#include "manfill/blocks.h"
#include "manfill/diagnostics.h"
#include "manfill/extended.h"
#include "manfill/options.h"
#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/translator.h"
#include "manfill/version.h"
#include "output_file.h"
#include "page_layout.h"
#include "run_context.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace manfill {

namespace {

constexpr char usage_line[] = "usage: manfill [OPTION]... TEMPLATE SOURCE\n";
constexpr char default_usage_line[] = "usage: manfill TEMPLATE SOURCE\n";
constexpr char try_help[] = "Try 'manfill --help' for more information.\n";

constexpr char help_text[] =
    "Usage: manfill [OPTION]... TEMPLATE SOURCE\n"
    "  or:  manfill --extended --page=PAGE [OPTION]... SOURCE\n"
    "Write the manual page TEMPLATE to standard output with every block\n"
    "reference @NAME@ replaced by the block NAME of the Texinfo file SOURCE,\n"
    "converted to man markup.  Blocks are marked in SOURCE by the lines\n"
    "\"@c !BEGIN NAME\" and \"@c !END\".  A TEMPLATE or SOURCE of '-' is\n"
    "standard input.\n"
    "\n"
    "  -x, --extended      convert every Texinfo command real manuals use\n"
    "                        (without it, the small classic command set)\n"
    "  -D NAME             set the flag NAME (extended mode), as @set does\n"
    "  -D 'NAME VALUE'     set the flag NAME to VALUE\n"
    "  -U NAME             clear the flag NAME, as @clear does\n"
    "  -I DIR              look for @include files in DIR too\n"
    "  -o, --output=FILE   write the page to FILE, replaced only on success\n"
    "      --depfile=FILE  with -o: write a make rule naming every file read\n"
    "      --werror        exit with status 1 and write no page when a\n"
    "                        warning was given\n"
    "      --page=PAGE     take the texi2pod \"@c man\" regions of PAGE as\n"
    "                        blocks (sets the flags PAGE and man); with\n"
    "                        SOURCE alone, write the whole page\n"
    "      --print-template  with --page and SOURCE alone: print the page's\n"
    "                        layout as a template\n"
    "      --section=N     .TH section of a whole page (default 1)\n"
    "      --date=TEXT     .TH date (default: SOURCE_DATE_EPOCH, else the\n"
    "                        date SOURCE last changed)\n"
    "      --source=TEXT   .TH source (pod2man's --release; also --release)\n"
    "      --manual=TEXT   .TH manual (pod2man's --center; also --center)\n"
    "      --block NAME=NODE  block NAME from node NODE and the sections\n"
    "                        under it\n"
    "      --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "  --                  end of options\n"
    "\n"
    "--page, --print-template, the .TH options and --block need --extended.\n"
    "Options may also follow TEMPLATE and SOURCE.  In the extended mode a\n"
    "reference @NAME@ that names no block but a flag (@set, -D) is replaced\n"
    "by the flag's value, and the page begins with a comment saying it was\n"
    "generated.  SOURCE_DATE_EPOCH, when set, is the date @today and a\n"
    "whole page's .TH line write.\n"
    "\n"
    "Exit status: 0 if the page was written, 1 if a file could not be read or\n"
    "written or an error (or, with --werror, a warning) stopped the run,\n"
    "2 if the command line or SOURCE_DATE_EPOCH is wrong, 255 if the source\n"
    "holds more than 256 blocks (default mode).\n"
    "\n"
    "Report bugs to: the issue tracker of the manfill project.\n";

// With --extended, --version writes these lines too; "manfill --version"
// alone keeps the one line scripts have always read.
constexpr char version_notice[] =
    "Copyright (C) 2026 the manfill authors.\n"
    "License: MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The default mode ignores where the reference stands, and its template
// lines stay as they are even where a block makes nothing.
bool translate_default(run_context& run, const block_record& record, bool, std::string_view) {
    translate_block(run.conversion, record);
    return true;
}

// Where the page goes with -o FILE, and the make rule of --depfile.
struct output_files {
    std::string output;        // -o FILE; empty: standard output
    std::string depfile;       // --depfile=FILE; empty: none
    std::string template_path; // the first name in the rule
    replacement_file page;
    // With --werror and the page on standard output: the page, held back
    // until the run is known to have given no warning.
    bool hold_page = false;
    std::string held_page;
};

// The prerequisites of the page: the template, then every file read, each
// once.  Relative names are made absolute: a build tool may read the rule
// from another folder than the one manfill ran in.
bool page_prerequisites(run_context& run, const output_files& files,
                        std::vector<std::string>* names) {
    std::string folder;
    {
        std::vector<char> buf(4096);
        while (::getcwd(buf.data(), buf.size()) == nullptr) {
            if (errno != ERANGE) {
                say(run.diag,
                    std::string("cannot name the working folder: ") + std::strerror(errno));
                return false;
            }
            buf.resize(buf.size() * 2);
        }
        folder = buf.data();
    }
    if (folder.back() != '/') folder += '/';
    std::unordered_set<std::string> seen;
    auto add = [&](std::string_view name) {
        while (name.starts_with("./"))
            name.remove_prefix(2);
        std::string full = name.starts_with("/") ? std::string(name) : folder + std::string(name);
        if (seen.insert(full).second) names->push_back(std::move(full));
    };
    if (!files.template_path.empty() && files.template_path != "-") add(files.template_path);
    for (const std::string& name : run.files.read_names)
        add(name);
    return true;
}

// Writes the dependency file, then renames the page into place.  Returns
// the exit status.
int replace_files(run_context& run, output_files& files) {
    replacement_file rule_file;
    if (!files.depfile.empty()) {
        std::vector<std::string> names;
        if (!page_prerequisites(run, files, &names)) return 1;
        std::string rule, bad;
        if (!make_dependency_rule(files.output, names, &rule, &bad)) {
            say_about(run.diag, files.depfile,
                      "a file name holds a line end, which a make rule cannot hold");
            return 1;
        }
        int error = rule_file.open(files.depfile);
        if (error == 0) error = rule_file.write(rule);
        if (error == 0) error = rule_file.finish();
        if (error != 0) {
            say_file_error(run.diag, files.depfile, error);
            return 1;
        }
    }
    int error = files.page.finish();
    if (error != 0) {
        say_about(run.diag, files.output, std::string("write error: ") + std::strerror(error));
        return 1;
    }
    // The rule first: should the page not be renamed, the new rule still
    // names what the old page must be made again from.
    if (!files.depfile.empty()) {
        error = rule_file.commit();
        if (error != 0) {
            say_file_error(run.diag, files.depfile, error);
            return 1;
        }
    }
    error = files.page.commit();
    if (error != 0) {
        say_file_error(run.diag, files.output, error);
        return 1;
    }
    return 0;
}

int finish(run_context& run, int status, output_files& files) {
    byte_sink& page = run.page();
    sink_flush(page);
    if (page.error != 0 && status == 0) {
        if (files.page.is_open()) {
            say_about(run.diag, files.output,
                      std::string("write error: ") + std::strerror(page.error));
        } else {
            say(run.diag, std::string("write error: ") + std::strerror(page.error));
        }
        status = 1;
    }
    if (files.hold_page) {
        sink_capture(page, nullptr);
        if (status == 0) {
            sink_write(page, files.held_page.data(), files.held_page.size());
            sink_flush(page);
            if (page.error != 0) {
                say(run.diag, std::string("write error: ") + std::strerror(page.error));
                status = 1;
            }
        }
    }
    if (files.page.is_open()) {
        page.fd = 1;
        if (status == 0) {
            status = replace_files(run, files);
        }
        files.page.discard(); // whatever was not renamed
    }
    sink_flush(run.messages);
    return status;
}

// Whether -o and --depfile leave the inputs and each other alone; if not,
// says which they would replace.  The page may replace its own template:
// the template is read whole before the page is put in its place.
bool outputs_spare_inputs(diagnostics& d, const run_options& options) {
    if (would_replace(options.output, options.source_path)) {
        say_about(d, options.output, "the page would replace the source");
        return false;
    }
    if (options.depfile.empty()) return true;
    if (would_replace(options.depfile, options.source_path)) {
        say_about(d, options.depfile, "the make rule would replace the source");
        return false;
    }
    if (would_replace(options.depfile, options.template_path)) {
        say_about(d, options.depfile, "the make rule would replace the template");
        return false;
    }
    if (same_output(options.output, options.depfile)) {
        say_about(d, options.depfile, "-o and --depfile name the same file");
        return false;
    }
    return true;
}

// The usage line, and in the extended mode where to read more: status 2.
// (Without --extended the lines stay the ones scripts have always seen.)
int bad_usage(byte_sink& messages, const run_options& options) {
    sink_literal(messages, usage_line);
    if (options.extended) sink_literal(messages, try_help);
    return 2;
}

// The comment line that opens an extended-mode page.  The source is named
// without its folder, so the page does not depend on where it was built.
std::string page_header(std::string_view source) {
    std::string name;
    if (source == "-") {
        name = "standard input";
    } else {
        const std::size_t slash = source.find_last_of('/');
        name = source.substr(slash == std::string_view::npos ? 0 : slash + 1);
        // A control character in a file name would end or garble the comment.
        for (char& c : name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
    }
    return ".\\\" Generated by manfill " MANFILL_VERSION " from " + name + "; do not edit.\n";
}

int execute(run_context& run, int argc, char** argv, output_files& files) {
    byte_sink& page = run.page();
    byte_sink& messages = run.messages;
    run_options options;
    switch (parse_command_line(run.diag, argc, argv, &options)) {
    case PARSE_HELP: sink_literal(page, help_text); return 0;
    case PARSE_VERSION:
        sink_literal(page, "manfill " MANFILL_VERSION "\n");
        if (options.extended) sink_literal(page, version_notice);
        return 0;
    case PARSE_USAGE:
        // Without options the usage line is the one it has always been.
        if (argc == 1 || (argc == 2 && argv[1][0] != '-')) {
            sink_literal(messages, default_usage_line);
            return 2;
        }
        return bad_usage(messages, options);
    case PARSE_BAD: return bad_usage(messages, options);
    case PARSE_RUN: break;
    }
    if (options.template_path == "-" && options.source_path == "-") {
        say(run.diag, "TEMPLATE and SOURCE cannot both be standard input");
        return bad_usage(messages, options);
    }
    if (options.output == "-" && !options.depfile.empty()) {
        say(run.diag, "--depfile needs -o FILE, not standard output");
        return bad_usage(messages, options);
    }
    if (options.extended) {
        std::int64_t seconds = 0;
        if (source_date_epoch(&seconds) == SOURCE_DATE_MALFORMED) {
            say(run.diag,
                std::string("SOURCE_DATE_EPOCH is not a number of seconds since 1970: '") +
                    std::getenv("SOURCE_DATE_EPOCH") + "'");
            return 2;
        }
    }
    if (!options.output.empty() && options.output != "-" &&
        !outputs_spare_inputs(run.diag, options)) {
        return bad_usage(messages, options);
    }
    if (!options.output.empty() && options.output != "-") {
        // Made before anything is read, so that a page that cannot be
        // written is known at once.
        files.output = options.output;
        files.depfile = options.depfile;
        files.template_path = options.template_path;
        // A closed standard descriptor would be taken by the temporary
        // file, and messages would land in the page: /dev/null holds it.
        for (int fd = 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDWR);
        }
        // The default mode's page has always had a named temporary file
        // beside it while it is written (removed on any signal that can
        // be caught), and scripts may look for it; the extended mode's
        // has no name until the commit, so even SIGKILL leaves nothing.
        const int error = files.page.open(files.output, options.extended ? temporary_kind::unnamed
                                                                         : temporary_kind::named);
        if (error != 0) {
            say_file_error(run.diag, files.output, error);
            return 1;
        }
        page.fd = files.page.fd();
        diagnostics_follow_terminal(run.diag);
    } else if (options.werror) {
        files.hold_page = true;
        sink_capture(page, &files.held_page);
        diagnostics_follow_terminal(run.diag);
    }
    run.files.search_dirs = options.include_dirs;
    run.files.search_including = options.extended;
    run.files.keeping_names = !options.depfile.empty();
    run.source.source_name = options.source_path;
    // The whole source is read before anything is written.
    scan_status scanned =
        scan_source(run.source, run.files, run.diag, options.source_path.c_str(), options.extended);
    if (scanned != SCAN_OK) return scanned;
    template_expansion how;
    how.translate = translate_default;
    std::string header;
    if (options.extended) {
        const int prepared = extended_prepare(run, options);
        if (prepared != 0) return prepared;
        how.translate = extended_translate_block;
        how.translate_value = extended_translate_value;
        how.ended_on_request = extended_ended_on_request;
        how.template_name = options.template_path;
        header = page_header(options.source_path);
        how.header = header;
        if (options.template_path.empty()) return write_whole_page(run, options, how);
    }
    int error = expand_template(run, options.template_path.c_str(), how);
    if (error != 0) {
        say_file_error(run.diag, options.template_path, error);
        return 1;
    }
    if (options.extended && extended_status(run) != 0) return extended_status(run);
    if (options.werror && run.diag.warnings > 0) {
        say(run.diag, "warnings are errors with --werror: no page written");
        return 1;
    }
    return 0;
}

} // namespace

int manfill_main(int argc, char** argv) {
    // A write past a file-size limit (ulimit -f) fails with EFBIG and is
    // said like any write error, instead of killing the run.
    struct sigaction ignore_size_limit, size_limit_action;
    std::memset(&ignore_size_limit, 0, sizeof ignore_size_limit);
    ignore_size_limit.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore_size_limit, &size_limit_action);
    int status;
    {
        run_context context;
        diagnostics_follow_terminal(context.diag);
        output_files files;
        status = finish(context, execute(context, argc, argv, files), files);
    }
    ::sigaction(SIGXFSZ, &size_limit_action, nullptr);
    return status;
}

} // namespace manfill
