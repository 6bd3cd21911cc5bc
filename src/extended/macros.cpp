// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Definitions as a block sees them, and the expansion of macros.

#include "converter.h"
#include "converter_util.h"

#include "../prescan/source_file.h"
#include "letters.h"
#include "manfill/diagnostics.h"
#include "manfill/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill::extended {

bool converter::is_index_command(std::string_view name) const {
    return is_predefined_index(name) || is_defined_index(name);
}

// An index command of the document's own (@defindex xx: @xxindex).
bool converter::is_defined_index(std::string_view name) const {
    if (name.size() <= 5 || !name.ends_with("index")) return false;
    const std::string_view prefix = name.substr(0, name.size() - 5);
    bool cleared = false;
    if (indices_here_.find(prefix, &cleared) != nullptr) return true;
    return facts_.indices.get(prefix, start_.point) != nullptr;
}

// A definition made in the block, else the document's at the block's start.
template <class T, class Map, class Versioned>
const T* local_or(const Map& here, const Versioned& document, std::string_view name,
                  std::uint64_t point) {
    if (!here.empty()) {
        auto it = here.find(name);
        if (it != here.end()) return it->second ? &*it->second : nullptr;
    }
    return document.get(name, point);
}

template <class T, class Versioned>
const T* local_or(const local_table<T>& here, const Versioned& document, std::string_view name,
                  std::uint64_t point) {
    if (!here.empty()) {
        bool cleared = false;
        const T* v = here.find(name, &cleared);
        if (v != nullptr) return cleared ? nullptr : v;
    }
    return document.get(name, point);
}

const std::string_view* converter::value(std::string_view name) const {
    return local_or<std::string_view>(set_here_, facts_.values, name, start_.point);
}

// How much text macro and value expansions may make in one block: a
// hundred times the source, but at least 64 KiB, so that a tiny manual
// with a few macros is never stopped.
std::size_t converter::expansion_budget() const {
    return std::max<std::size_t>(100 * facts_.source_bytes, 64u << 10);
}

std::string converter::expansion_too_large() const {
    return "expansion too large (more than " + std::to_string(expansion_budget()) +
           " bytes of macro and value text in the block)";
}

const macro_definition* converter::macro(std::string_view name) const {
    return local_or<macro_definition>(macros_here_, facts_.macros, name, start_.point);
}

const std::string* converter::alias(std::string_view name) const {
    return local_or<std::string>(aliases_here_, facts_.aliases, name, start_.point);
}

const std::pair<std::string, std::string>* converter::enclosure(std::string_view name) const {
    return local_or<std::pair<std::string, std::string>>(enclosures_here_, facts_.enclosures, name,
                                                         start_.point);
}

// ===================================================================
// Macros
// ===================================================================

bool converter::expand_macro(std::string_view name, const char* after) {
    const macro_definition* def = macro(name);
    if (def == nullptr) return false;
    input& in = inputs_.back();
    const std::string macro_name(name);
    const char* const call = in.p;
    in.p = after;
    std::vector<std::string> args;
    const char* q = in.p;
    while (q < in.end && is_blank(*q))
        ++q;
    bool whole_lines = false;
    if (def->line) {
        whole_lines = line_macro_args(*def, call, &args);
    } else if (q < in.end && *q == '{') {
        in.p = q;
        bool closed;
        const long call_line = line();
        const std::string raw(collect_braced(&closed));
        if (!closed)
            warn_at(diag_, file(), call_line,
                    "macro '" + macro_name + "' called without closing brace");
        if (def->params.empty() && !trim(raw).empty())
            warn_at(diag_, file(), call_line,
                    "macro '" + macro_name + "' called with too many args");
        // Split at commas (only for several parameters); \, \\ \{ \} escape.
        std::string cur;
        int depth = 0;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\\' && i + 1 < raw.size() && std::strchr(",\\{}", raw[i + 1]) != nullptr) {
                cur.push_back(raw[++i]);
                continue;
            }
            if (c == '{') ++depth;
            if (c == '}') --depth;
            if (c == ',' && depth == 0 && def->params.size() > 1) {
                if (args.size() + 1 < def->params.size()) {
                    args.push_back(cur);
                    cur.clear();
                    continue;
                }
                warn("macro '" + macro_name + "' called with too many args");
            }
            cur.push_back(c);
        }
        args.push_back(cur);
        for (std::string& a : args) {
            std::size_t lead = 0;
            while (lead < a.size() && (is_blank(a[lead]) || a[lead] == '\n'))
                ++lead;
            a.erase(0, lead);
        }
    } else if (def->params.size() == 1) {
        // The rest of the line, as it is.
        const char* nl = static_cast<const char*>(
            std::memchr(in.p, '\n', static_cast<std::size_t>(in.end - in.p)));
        const char* stop = nl != nullptr ? nl : in.end;
        std::string_view rest(in.p, static_cast<std::size_t>(stop - in.p));
        while (!rest.empty() && is_blank(rest.front()))
            rest.remove_prefix(1);
        args.emplace_back(rest);
        in.p = stop;
    }
    args.resize(def->params.size());
    // Substitute \param\ and \\ in the body.  A macro of many parameters
    // finds them through a map, not by trying each at each use.
    std::unordered_map<std::string_view, std::size_t> param_at;
    if (def->params.size() > 16) {
        for (std::size_t k = 0; k < def->params.size(); ++k)
            param_at.try_emplace(def->params[k], k);
    }
    auto param_index = [&](std::string_view name) -> std::size_t {
        if (!param_at.empty()) {
            const auto it = param_at.find(name);
            return it != param_at.end() ? it->second : def->params.size();
        }
        return static_cast<std::size_t>(std::find(def->params.begin(), def->params.end(), name) -
                                        def->params.begin());
    };
    std::string out;
    const std::string& body = def->body;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < body.size() && body[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
            continue;
        }
        const std::size_t close = body.find('\\', i + 1);
        if (close == std::string::npos) {
            out.push_back(c);
            continue;
        }
        const std::string_view p(body.data() + i + 1, close - i - 1);
        const std::size_t k = param_index(p);
        if (k == def->params.size()) {
            bool name_like = !p.empty();
            for (char ch : p)
                name_like = name_like && (is_alnum(ch) || ch == '-' || ch == '_');
            if (name_like)
                warn("macro '" + macro_name + "': \\" + std::string(p) + "\\ is not a parameter");
            out.push_back(c);
            continue;
        }
        out += args[k];
        i = close;
    }
    if (!def->recursive &&
        std::find(macro_stack_.begin(), macro_stack_.end(), macro_name) != macro_stack_.end()) {
        error_at(diag_, file(), line(), "macro '" + macro_name + "' calls itself; use @rmacro");
        page_.status = 1;
        return true;
    }
    expanded_bytes_ += out.size();
    if (macro_stack_.size() >= max_macro_depth) {
        error_at(diag_, file(), line(),
                 "macro '" + macro_name + "' expands without end (nested more than " +
                     std::to_string(max_macro_depth) + " deep)");
        page_.status = 1;
        return true;
    }
    if (expanded_bytes_ > expansion_budget()) {
        error_at(diag_, file(), line(), "macro '" + macro_name + "': " + expansion_too_large());
        page_.status = 1;
        return true;
    }
    macro_stack_.push_back(macro_name);
    push_text(std::move(out), true);
    inputs_.back().file = {};
    // A line macro's text stands for whole lines: its first line is read
    // as a line of its own (so that it may hold line commands).
    inputs_.back().at_line_start = whole_lines;
    return true;
}

// The arguments of a @linemacro call, from the line after its name: words
// separated by blanks, a braced group being one word without its braces
// ("{}" is an empty one), the last argument the rest of the line.  A line
// that ends in "@" goes on on the next (the "@" and the line end stay in
// the argument).  Returns whether the call stands at the start of its line.
bool converter::line_macro_args(const macro_definition& def, const char* call,
                                std::vector<std::string>* args) {
    input& in = inputs_.back();
    const bool at_start = call == line_begin_;
    if (def.params.empty()) return at_start;
    // The call's text: to the line end, and on over lines ending in "@".
    const char* stop = in.p;
    for (;;) {
        const char* nl = static_cast<const char*>(
            std::memchr(stop, '\n', static_cast<std::size_t>(in.end - stop)));
        if (nl == nullptr) {
            stop = in.end;
            break;
        }
        const char* e = nl > stop && nl[-1] == '\r' ? nl - 1 : nl;
        std::size_t ats = 0;
        while (e - static_cast<std::ptrdiff_t>(ats) > stop &&
               e[-1 - static_cast<std::ptrdiff_t>(ats)] == '@')
            ++ats;
        if (ats % 2 == 0) {
            stop = e;
            break;
        }
        stop = nl + 1;
        if (!in.macro_text) ++in.line;
    }
    std::string_view text(in.p, static_cast<std::size_t>(stop - in.p));
    in.p = stop;
    // The end of the braced group or word at the start of t.
    const auto word_end = [](std::string_view t) {
        int depth = 0;
        std::size_t i = 0;
        for (; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '@' && i + 1 < t.size()) {
                ++i;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (depth > 0 && --depth == 0 && t[0] == '{') return i + 1;
            } else if (depth == 0 && (is_blank(c) || c == '\n' || c == '\r')) {
                break;
            }
        }
        return i;
    };
    const auto unbrace = [&](std::string_view w) {
        if (w.size() >= 2 && w.front() == '{' && w.back() == '}' && word_end(w) == w.size())
            w = w.substr(1, w.size() - 2);
        return std::string(w);
    };
    for (std::size_t k = 0; k < def.params.size(); ++k) {
        while (!text.empty() &&
               (is_blank(text.front()) || text.front() == '\n' || text.front() == '\r'))
            text.remove_prefix(1);
        if (k + 1 == def.params.size()) {
            while (!text.empty() && (is_blank(text.back()) || text.back() == '\r'))
                text.remove_suffix(1);
            args->push_back(unbrace(text));
            break;
        }
        const std::size_t n = word_end(text);
        args->push_back(unbrace(text.substr(0, n)));
        text.remove_prefix(n);
    }
    return at_start;
}

// @set, @clear, @defindex, @macro, @alias and the like made in the block:
// they apply from here on.  Returns whether name is one of them.
bool converter::definition_command(std::string_view name) {
    if (name == "set" || name == "clear") {
        const std::string rest(rest_of_line());
        if (name == "set") {
            const set_line d = parse_set(rest);
            if (!d.name.empty()) set_here_.set(d.name, d.value);
        } else if (const std::string_view n = definition_word(rest); !n.empty()) {
            set_here_.set(n, std::nullopt);
        }
        return true;
    }
    if (name == "defindex" || name == "defcodeindex") {
        const std::string rest(rest_of_line());
        indices_here_.set(definition_word(rest), true);
        return true;
    }
    if (name == "macro" || name == "rmacro" || name == "linemacro") {
        // A definition made in the block applies from here on.
        const std::string header = "@" + std::string(name) + " " + std::string(rest_of_line());
        input& cur = inputs_.back();
        macro_definition def;
        long lines = 0;
        const std::string macro_name(read_macro(header, &cur.p, cur.end, &def, &lines));
        if (!cur.macro_text) cur.line += lines;
        cur.at_line_start = true;
        if (!macro_name.empty()) {
            macros_here_.insert_or_assign(macro_name, std::move(def));
            user_commands_ = true;
        }
        return true;
    }
    if (name == "unmacro") {
        const std::string rest(rest_of_line());
        macros_here_.insert_or_assign(std::string(definition_word(rest)), std::nullopt);
        user_commands_ = true;
        return true;
    }
    if (name == "alias") {
        const std::string rest(rest_of_line());
        std::string_view n, target;
        if (parse_alias(rest, &n, &target)) {
            aliases_here_.insert_or_assign(std::string(n), std::string(target));
            user_commands_ = true;
        }
        return true;
    }
    if (name == "definfoenclose") {
        const std::string rest(rest_of_line());
        std::string n, before, after;
        if (parse_enclosure(rest, &n, &before, &after)) {
            enclosures_here_.insert_or_assign(std::move(n),
                                              std::make_pair(std::move(before), std::move(after)));
            user_commands_ = true;
        }
        return true;
    }
    return false;
}

// Whether the conditional region opened by @NAME REST is read.
bool converter::condition_included(std::string_view name, std::string_view rest) const {
    // The definitions in force here: the block's, then the document's.
    struct here final : definition_lookup {
        const converter& c;
        explicit here(const converter& conv) : c(conv) {}
        bool value_set(std::string_view n) const override { return c.value(n) != nullptr; }
        bool command_made(std::string_view n) const override {
            return c.is_index_command(n) || c.macro(n) != nullptr || c.alias(n) != nullptr ||
                   c.enclosure(n) != nullptr;
        }
    };
    return condition_holds(name, rest, here(*this));
}

} // namespace manfill::extended
