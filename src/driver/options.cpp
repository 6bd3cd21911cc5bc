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

} // namespace

parse_outcome parse_command_line(int argc, char** argv, run_options* options) {
    // --help and --version are honoured only as the sole argument: with
    // more words, "--help" has always been a template's name.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return PARSE_HELP;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return PARSE_VERSION;
    int i = 1;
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
    if (argc - i < 2) return PARSE_USAGE;
    options->template_path = argv[i];
    options->source_path = argv[i + 1];
    if (!options->depfile.empty() && options->output.empty()) {
        say("--depfile needs -o FILE");
        return PARSE_BAD;
    }
    return PARSE_RUN;
}

} // namespace manfill
