// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/options.h"

#include "manfill/diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace manfill {

namespace {

enum class option_id {
    extended,
    werror,
    output,
    depfile,
    define,
    undefine,
    include_dir,
    help,
    version,
    page,
    print_template,
    th_section,
    th_date,
    th_source,
    th_manual,
    node_block
};

// Every option: its letter (0: none), its long name (empty: none), and
// whether it takes a value ("-o FILE", "-oFILE", "--output=FILE",
// "--output FILE").  Long names are matched whole, not by a prefix.
struct option_spec {
    char letter;
    std::string_view name;
    bool takes_value;
    option_id id;
};

constexpr option_spec option_table[] = {
    {'x', "extended", false, option_id::extended},
    {0, "werror", false, option_id::werror},
    {'o', "output", true, option_id::output},
    {0, "depfile", true, option_id::depfile},
    {'D', "", true, option_id::define},
    {'U', "", true, option_id::undefine},
    {'I', "", true, option_id::include_dir},
    {0, "help", false, option_id::help},
    {0, "version", false, option_id::version},
    // A page made from man regions or nodes (the extended mode).  pod2man
    // calls --source and --manual --release and --center.
    {0, "page", true, option_id::page},
    {0, "print-template", false, option_id::print_template},
    {0, "section", true, option_id::th_section},
    {0, "date", true, option_id::th_date},
    {0, "source", true, option_id::th_source},
    {0, "release", true, option_id::th_source},
    {0, "manual", true, option_id::th_manual},
    {0, "center", true, option_id::th_manual},
    {0, "block", true, option_id::node_block},
};

const option_spec* by_letter(char letter) {
    for (const option_spec& o : option_table) {
        if (o.letter != 0 && o.letter == letter) return &o;
    }
    return nullptr;
}

const option_spec* by_name(std::string_view name) {
    for (const option_spec& o : option_table) {
        if (!o.name.empty() && o.name == name) return &o;
    }
    return nullptr;
}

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

// A flag's name is written in @set, @value{...} and @ifset lines: it
// cannot be empty, hold a line end, or a brace that would end @value.
std::string bad_flag_name(std::string_view option, std::string_view name) {
    if (name.empty()) return "option '" + std::string(option) + "' needs a flag name";
    if (name.find_first_of("\n\r{}") != std::string_view::npos) {
        return "option '" + std::string(option) +
               "': a flag name cannot hold a line end or a brace";
    }
    return {};
}

// Stores the option o with its value.  Returns the message of a wrong
// value, or nothing.
std::string take(const option_spec& o, std::string_view spelled, std::string_view value,
                 run_options* options) {
    switch (o.id) {
    case option_id::extended: options->extended = true; break;
    case option_id::werror: options->werror = true; break;
    case option_id::output: options->output = std::string(value); break;
    case option_id::depfile: options->depfile = std::string(value); break;
    case option_id::define: {
        flag_option flag = define_flag(value);
        std::string bad = bad_flag_name(spelled, flag.name);
        if (!bad.empty()) return bad;
        options->flags.push_back(std::move(flag));
        break;
    }
    case option_id::undefine:
        if (std::string bad = bad_flag_name(spelled, value); !bad.empty()) return bad;
        options->flags.push_back({false, std::string(value), {}});
        break;
    case option_id::include_dir: options->include_dirs.emplace_back(value); break;
    case option_id::help:
    case option_id::version: break; // decided once every word is read
    case option_id::page: options->page = std::string(value); break;
    case option_id::print_template: options->print_template = true; break;
    case option_id::th_section: options->th_section = std::string(value); break;
    case option_id::th_date:
        options->th_date = std::string(value);
        options->th_date_given = true;
        break;
    case option_id::th_source: options->th_source = std::string(value); break;
    case option_id::th_manual: options->th_manual = std::string(value); break;
    case option_id::node_block: {
        const std::size_t eq = value.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == value.size()) {
            return "--block needs NAME=NODE, not '" + std::string(value) + "'";
        }
        options->node_blocks.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        break;
    }
    }
    if (o.id >= option_id::page) options->page_options = true;
    return {};
}

} // namespace

parse_outcome parse_command_line(diagnostics& d, int argc, char** argv, run_options* options) {
    // Operands in order; "--help" and "--version" wait among them until it
    // is known whether there is any other operand.
    std::vector<std::string_view> operands;
    std::size_t other_operands = 0;
    parse_outcome asked = PARSE_RUN;
    bool options_end = false;
    // The first fault: it is reported once every word is read, so that the
    // message knows whether the extended mode was asked for.
    std::string fault;
    auto store = [&](const option_spec& o, std::string_view spelled, std::string_view value) {
        std::string bad = take(o, spelled, value, options);
        if (fault.empty()) fault = std::move(bad);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (options_end || word.size() < 2 || word[0] != '-') {
            operands.push_back(word);
            ++other_operands;
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        if (word == "--help" || word == "--version") {
            operands.push_back(word);
            if (asked == PARSE_RUN) asked = word == "--help" ? PARSE_HELP : PARSE_VERSION;
            continue;
        }
        options->any_option = true;
        // The value of an option that takes one: attached ("-oFILE",
        // "--output=FILE"), or the next word.
        auto value_of = [&](std::string_view spelled, std::string_view attached, bool is_attached) {
            std::string_view value = attached;
            if (!is_attached && i + 1 < argc) value = argv[++i];
            if (value.empty() && fault.empty()) {
                fault = "option '" + std::string(spelled) + "' needs a value";
            }
            return value;
        };
        if (word[1] == '-') {
            const std::size_t eq = word.find('=');
            const std::string_view spelled = word.substr(0, eq);
            const option_spec* o = by_name(spelled.substr(2));
            if (o == nullptr) {
                if (fault.empty()) fault = "unknown option '" + std::string(spelled) + "'";
                continue;
            }
            if (!o->takes_value) {
                if (eq != std::string_view::npos && fault.empty()) {
                    fault = "option '" + std::string(spelled) + "' takes no value";
                }
                store(*o, spelled, {});
                continue;
            }
            const bool attached = eq != std::string_view::npos;
            const std::string_view value =
                value_of(spelled, attached ? word.substr(eq + 1) : std::string_view(), attached);
            if (!value.empty()) store(*o, spelled, value);
            continue;
        }
        // Letters may be grouped ("-xI dir"); a letter that takes a value
        // takes the rest of the word, or the next word.
        for (std::size_t k = 1; k < word.size(); ++k) {
            const option_spec* o = by_letter(word[k]);
            const std::string spelled = std::string("-") + word[k];
            if (o == nullptr) {
                if (fault.empty()) fault = "unknown option '" + spelled + "'";
                continue;
            }
            if (!o->takes_value) {
                store(*o, spelled, {});
                continue;
            }
            const std::string_view value =
                value_of(spelled, word.substr(k + 1), k + 1 < word.size());
            if (!value.empty()) store(*o, spelled, value);
            break;
        }
    }
    if (!fault.empty()) {
        say(d, fault);
        return PARSE_BAD;
    }
    if (other_operands == 0 && asked != PARSE_RUN) return asked;
    if (options->page_options && !options->extended) {
        say(d, "--page, --block, --print-template and the .TH options need --extended");
        return PARSE_BAD;
    }
    if (operands.size() == 1 && (!options->page.empty() || options->print_template)) {
        // A whole page from the source's man regions: SOURCE alone.
        options->source_path = operands[0];
    } else {
        if (operands.size() < 2) return PARSE_USAGE;
        if (options->print_template) {
            say(d, "--print-template takes SOURCE alone, no template");
            return PARSE_BAD;
        }
        options->template_path = operands[0];
        options->source_path = operands[1];
        options->extra.assign(operands.begin() + 2, operands.end());
    }
    if (!options->depfile.empty() && options->output.empty()) {
        say(d, "--depfile needs -o FILE");
        return PARSE_BAD;
    }
    if (options->extended && !options->extra.empty()) {
        say(d, "extra operand '" + options->extra.front() + "'");
        return PARSE_BAD;
    }
    return PARSE_RUN;
}

source_date_status parse_source_date(const char* text, std::int64_t* seconds) {
    if (text == nullptr || *text == '\0') return SOURCE_DATE_UNSET;
    // The last second of 9999-12-31: later dates have no four-digit year.
    constexpr std::int64_t last = 253402300799;
    std::int64_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return SOURCE_DATE_MALFORMED;
        n = n * 10 + (*p - '0');
        if (n > last) return SOURCE_DATE_MALFORMED;
    }
    *seconds = n;
    return SOURCE_DATE_SET;
}

source_date_status source_date_epoch(std::int64_t* seconds) {
    return parse_source_date(std::getenv("SOURCE_DATE_EPOCH"), seconds);
}

} // namespace manfill
