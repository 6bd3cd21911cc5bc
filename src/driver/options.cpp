#include "manfill/options.h"

#include "manfill/diagnostics.h"

#include <cstring>
#include <string_view>

namespace manfill {

namespace {

// Splits "-D 'NAME VALUE'" as makeinfo does: the name ends at the first
// space or tab, the value is the rest less the blanks around it.
flag_option define_flag(std::string_view text) {
    std::size_t end = text.find_first_of(" \t");
    flag_option flag{true, std::string(text.substr(0, end)), {}};
    if (end == std::string_view::npos) return flag;
    std::string_view value = text.substr(end);
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) return flag;
    value = value.substr(first, value.find_last_not_of(" \t") + 1 - first);
    flag.value = std::string(value);
    return flag;
}

// The options of a page made from man regions or nodes: "--NAME=VALUE"
// or "--NAME VALUE".  Returns 1 when word was one (*i moves past its
// value), 0 when it is not, -1 when it is bad (the message is written).
int page_option(std::string_view word, int argc, char** argv, int* i, run_options* options) {
    if (word == "--print-template") {
        options->print_template = true;
        return 1;
    }
    static constexpr std::string_view names[] = {"--page",    "--section", "--date",   "--source",
                                                 "--release", "--manual",  "--center", "--block"};
    const std::string_view* name = nullptr;
    for (const std::string_view& n : names) {
        if (word.starts_with(n) && (word.size() == n.size() || word[n.size()] == '=')) name = &n;
    }
    if (name == nullptr) return 0;
    std::string value;
    if (word.size() > name->size()) {
        value = std::string(word.substr(name->size() + 1));
    } else if (*i + 1 < argc) {
        value = argv[++*i];
    } else {
        say("option '" + std::string(word) + "' needs a value");
        return -1;
    }
    const std::string_view n = *name;
    if (n == "--block") {
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
            say("--block needs NAME=NODE, not '" + value + "'");
            return -1;
        }
        options->node_blocks.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        return 1;
    }
    if (value.empty() && (n == "--page" || n == "--section")) {
        say("option '" + std::string(word) + "' needs a value");
        return -1;
    }
    if (n == "--page") options->page = value;
    if (n == "--section") options->th_section = value;
    if (n == "--date") options->th_date = value;
    if (n == "--source" || n == "--release") options->th_source = value;
    if (n == "--manual" || n == "--center") options->th_manual = value;
    if (n == "--date") options->th_date_given = true;
    return 1;
}

} // namespace

parse_outcome parse_command_line(int argc, char** argv, run_options* options) {
    // --help and --version are honoured only as the sole argument: with
    // more words, "--help" has always been a template's name.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return PARSE_HELP;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return PARSE_VERSION;
    int i = 1;
    bool page_options = false;
    for (; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() < 2 || word[0] != '-' || word == "--help" || word == "--version") break;
        // An option that takes a value: "-o FILE", "-oFILE", "--output=FILE",
        // "--output FILE".
        std::string_view value;
        bool has_value = false;
        auto take_value = [&](std::string_view attached) {
            if (!attached.empty()) {
                value = attached;
                return true;
            }
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        if (word == "-x" || word == "--extended") {
            options->extended = true;
            continue;
        }
        const char letter = word[1];
        if (letter != '-' && std::strchr("oDUI", letter) != nullptr) {
            has_value = take_value(word.substr(2));
        } else if (word.starts_with("--output") && (word.size() == 8 || word[8] == '=')) {
            has_value = take_value(word.size() == 8 ? std::string_view() : word.substr(9));
        } else if (word.starts_with("--depfile") && (word.size() == 9 || word[9] == '=')) {
            has_value = take_value(word.size() == 9 ? std::string_view() : word.substr(10));
        } else if (const int page = page_option(word, argc, argv, &i, options); page != 0) {
            if (page < 0) return PARSE_BAD;
            page_options = true;
            continue;
        } else {
            say("unknown option '" + std::string(word) + "'");
            return PARSE_BAD;
        }
        if (!has_value || value.empty()) {
            say("option '" + std::string(word) + "' needs a value");
            return PARSE_BAD;
        }
        switch (letter) {
        case 'o': options->output = std::string(value); break;
        case 'D': options->flags.push_back(define_flag(value)); break;
        case 'U': options->flags.push_back({false, std::string(value), {}}); break;
        case 'I': options->include_dirs.emplace_back(value); break;
        default:
            if (word.starts_with("--output")) {
                options->output = std::string(value);
            } else {
                options->depfile = std::string(value);
            }
        }
    }
    if (page_options && !options->extended) {
        say("--page, --block, --print-template and the .TH options need --extended");
        return PARSE_BAD;
    }
    // A whole page from the source's man regions: SOURCE alone.
    if (argc - i == 1 && (!options->page.empty() || options->print_template)) {
        options->source_path = argv[i];
    } else {
        if (argc - i < 2) return PARSE_USAGE;
        if (options->print_template) {
            say("--print-template takes SOURCE alone, no template");
            return PARSE_BAD;
        }
        options->template_path = argv[i];
        options->source_path = argv[i + 1];
    }
    if (!options->depfile.empty() && options->output.empty()) {
        say("--depfile needs -o FILE");
        return PARSE_BAD;
    }
    return PARSE_RUN;
}

} // namespace manfill
