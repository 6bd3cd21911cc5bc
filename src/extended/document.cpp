// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "document.h"

#include "../prescan/source_file.h"
#include "commands.h"
#include "manfill/byte_scan.h"
#include "manfill/diagnostics.h"
#include "regions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <type_traits>
#include <unordered_set>

namespace manfill::extended {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The line at p, without its line end (LF or CR LF).
std::string_view line_at(const char* p, const char* end, const char** next) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl != nullptr ? nl : end;
    *next = nl != nullptr ? nl + 1 : end;
    if (stop > p && stop[-1] == '\r') --stop;
    return {p, static_cast<std::size_t>(stop - p)};
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The bytes of a command's name: letters and digits (1), and after the
// first of them "-" (2).
constexpr std::array<unsigned char, 256> name_bytes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) t[c] = 1;
    }
    t['-'] = 2;
    return t;
}();

// The command name at the start of s (after "@"), or empty.
std::string_view command_name(std::string_view s) {
    if (s.size() < 2 || s[0] != '@' || name_bytes[static_cast<unsigned char>(s[1])] != 1) return {};
    std::size_t n = 2;
    while (n < s.size() && name_bytes[static_cast<unsigned char>(s[n])] != 0)
        ++n;
    return {s.data() + 1, n - 1};
}

// The first word of s.
std::string_view first_word(std::string_view s) {
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && !is_blank(s[n]))
        ++n;
    return s.substr(0, n);
}

// The index of the brace that closes the one at open, or npos.
std::size_t closing_brace(std::string_view s, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < s.size(); ++i) {
        if (s[i] == '@') {
            ++i;
        } else if (s[i] == '{') {
            ++depth;
        } else if (s[i] == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// A macro call's braced arguments: split at commas outside braces when
// the macro has several parameters; \, \\ \{ \} are the characters.
std::vector<std::string> call_args(std::string_view raw, std::size_t params) {
    std::vector<std::string> args(1);
    int depth = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size() && std::strchr(",\\{}", raw[i + 1]) != nullptr) {
            args.back().push_back(raw[++i]);
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (c == ',' && depth == 0 && args.size() < params) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(c);
    }
    for (std::string& a : args)
        a = std::string(trim(a));
    return args;
}

// The sectioning commands that start a node's text, with their levels
// (0 for @top).
constexpr std::pair<std::string_view, int> structure_levels[] = {
    {"top", 0},
    {"chapter", 1},
    {"unnumbered", 1},
    {"appendix", 1},
    {"centerchap", 1},
    {"section", 2},
    {"unnumberedsec", 2},
    {"appendixsec", 2},
    {"appendixsection", 2},
    {"subsection", 3},
    {"unnumberedsubsec", 3},
    {"appendixsubsec", 3},
    {"subsubsection", 4},
    {"unnumberedsubsubsec", 4},
    {"appendixsubsubsec", 4},
};

// What the reader does with a command at the start of a line.
enum class doc_cmd : unsigned char {
    other,
    include,
    end,
    node,
    set,
    clear,
    defindex,
    documentencoding,
    settitle,
    macro,
    unmacro,
    definfoenclose,
    alias,
    copying,
    skipped,   // @ignore and raw output: skipped to their @end
    condition, // a conditional the man page may leave out
};

struct doc_row {
    doc_cmd what = doc_cmd::other;
    signed char level = -1;   // a sectioning command's level (0 for @top)
    bool kept = false;        // an environment a text beginning inside it keeps
    signed char heading = -1; // the level the converter gives a heading command
};

// The man page's format conditionals: those it includes (a man page is the
// plain-text output format, which also takes Info's text for historical
// reasons) and those it leaves out.
constexpr std::string_view included_formats[] = {
    "ifinfo",   "ifplaintext",  "ifnottex",   "ifnothtml",
    "ifnotxml", "ifnotdocbook", "ifnotlatex", "ifnotepub",
};
constexpr std::string_view excluded_formats[] = {
    "ifnotinfo", "ifnotplaintext", "iftex", "ifhtml", "ifxml", "ifdocbook", "iflatex", "ifepub",
};

// One lookup per command line instead of a comparison with each name.
// A small open-addressing table of the names above, hashed by their
// length and end bytes: cheaper than a general hash for a name per line.
class doc_rows {
  public:
    explicit doc_rows(const std::unordered_map<std::string_view, doc_row>& rows) {
        for (const auto& [name, row] : rows) {
            std::size_t i = slot(name);
            while (!names_[i].empty())
                i = (i + 1) % size;
            names_[i] = name;
            rows_[i] = row;
            add_pairs(name);
        }
        for (const command_row& c : all_commands()) {
            if (c.kind == cmd_kind::heading) add_pairs(c.name);
        }
    }
    // Whether the command line s (from its "@" on) may name one of them,
    // or a heading with "-" and more after its name: by the two bytes
    // after the "@".
    bool may_name(std::string_view s) const {
        return may_name(s.size() > 1 ? s[1] : '\0', s.size() > 2 ? s[2] : '\0');
    }
    bool may_name(char a, char b) const {
        const unsigned at = pair(a, b);
        return ((pairs_[at / 64] >> (at % 64)) & 1) != 0;
    }
    doc_row find(std::string_view name) const {
        if (name.empty()) return {};
        for (std::size_t i = slot(name);; i = (i + 1) % size) {
            if (names_[i].empty()) return {};
            if (names_[i] == name) return rows_[i];
        }
    }

  private:
    static unsigned pair(char a, char b) {
        return static_cast<unsigned>(static_cast<unsigned char>(a)) << 8 |
               static_cast<unsigned char>(b);
    }
    // The first two bytes of name; a name of one byte, followed by any.
    void add_pairs(std::string_view name) {
        const unsigned first = pair(name[0], name.size() > 1 ? name[1] : '\0');
        const unsigned last = name.size() > 1 ? first : first + 255;
        for (unsigned at = first; at <= last; ++at)
            pairs_[at / 64] |= std::uint64_t{1} << (at % 64);
    }

    static constexpr std::size_t size = 256; // well over twice the names
    static std::size_t slot(std::string_view n) {
        return (n.size() * 31 + static_cast<unsigned char>(n.front()) * 7 +
                static_cast<unsigned char>(n.back())) %
               size;
    }
    std::string_view names_[size];
    doc_row rows_[size];
    std::uint64_t pairs_[1024] = {}; // the first two bytes of the names, as bits
};

// The rows of the commands the reader acts on, by name.
std::unordered_map<std::string_view, doc_row> doc_row_names() {
    std::unordered_map<std::string_view, doc_row> m;
    auto add = [&m](std::string_view name, doc_cmd what) { m[name].what = what; };
    static constexpr std::pair<std::string_view, doc_cmd> actions[] = {
        {"include", doc_cmd::include},
        {"end", doc_cmd::end},
        {"node", doc_cmd::node},
        {"set", doc_cmd::set},
        {"clear", doc_cmd::clear},
        {"defindex", doc_cmd::defindex},
        {"defcodeindex", doc_cmd::defindex},
        {"documentencoding", doc_cmd::documentencoding},
        {"settitle", doc_cmd::settitle},
        {"macro", doc_cmd::macro},
        {"rmacro", doc_cmd::macro},
        {"linemacro", doc_cmd::macro},
        {"unmacro", doc_cmd::unmacro},
        {"definfoenclose", doc_cmd::definfoenclose},
        {"alias", doc_cmd::alias},
        {"copying", doc_cmd::copying},
        {"ignore", doc_cmd::skipped},
        {"ifset", doc_cmd::condition},
        {"ifclear", doc_cmd::condition},
        {"ifcommanddefined", doc_cmd::condition},
        {"ifcommandnotdefined", doc_cmd::condition},
    };
    for (const auto& [name, what] : actions)
        add(name, what);
    for (std::string_view name : {"tex", "html", "xml", "docbook", "latex"}) {
        if (is_raw_block(name)) add(name, doc_cmd::skipped);
    }
    for (std::string_view name : included_formats)
        add(name, doc_cmd::condition);
    for (std::string_view name : excluded_formats)
        add(name, doc_cmd::condition);
    for (const auto& [name, level] : structure_levels)
        m[name].level = static_cast<signed char>(level);
    for (std::string_view name : span_tracker::kept_environments())
        m[name].kept = true;
    // The converter's heading commands: the sectioning ones and those
    // that stand outside the structure.
    const auto heading = [&m](std::string_view name) {
        const command_row* row = find_command(name);
        if (row != nullptr && row->kind == cmd_kind::heading)
            m[name].heading = static_cast<signed char>(row->level);
    };
    for (const auto& [name, level] : structure_levels)
        heading(name);
    for (std::string_view name :
         {"majorheading", "chapheading", "heading", "subheading", "subsubheading"})
        heading(name);
    return m;
}

const doc_rows& doc_table() {
    static const doc_rows rows(doc_row_names());
    return rows;
}

template <class T> std::optional<T> opt(const T* value) {
    return value != nullptr ? std::optional<T>(*value) : std::nullopt;
}

struct open_file {
    const char* start; // the file's first byte: which file it is
    const char* p;
    const char* end;
    std::string_view name; // as written in its @include: the name in warnings
    std::string_view path; // the name it was opened by: its neighbours are found from it
    bool in_block;
    std::size_t log_start = 0;    // where its definitions start in the reader's log
    block_start* block = nullptr; // the block its lines are the text of
    // The pre-scan's marks of its lines (null: none), and the first one
    // not passed yet.
    const std::vector<std::uint32_t>* marks = nullptr;
    std::size_t mark = 0;
};

// A definition made while a file is read: which table, which name, and
// the point it was made at (the table keeps the value at that point).
enum class table : unsigned char { values, indices, macros, aliases, enclosures, encoding };
struct definition {
    table which;
    std::string_view name; // a view into the source
    std::uint32_t change;  // in its table (see versioned_map::set)
    encoding enc;
};

// The effect of reading a file and everything it includes, when that does
// not depend on what was defined before it: no block markers, no
// conditionals on values or commands, no include cut short by a cycle, no
// @copying or @settitle (the first one counts), no skipped region left
// open at its end.  Then the file's effect is its definitions, the last of
// each name; nothing can look at the ones in between.  A fan-out of such
// files (each including the next twice, thirty deep) is read once per
// file, not once per path.
using summary = std::vector<definition>;

class reader {
  public:
    reader(diagnostics& diag, source_files& files, const run_options& options,
           document_facts* facts, bool replay)
        : diag_(diag), files_(files), options_(options), f_(*facts), replay_(replay),
          spans_(&facts->pages, node_names(options), diag), rows_(doc_table()) {}
    int run();

  private:
    const char* next_command_line(open_file& file);
    const char* anchors_to_line_end(const char* at, const char* end);
    // Whether handle would do nothing with the command line of mark k of
    // file, at offset: it begins with "@", no row or heading begins with
    // the two bytes after it (where the line ends there, handle sees none;
    // no name begins with a line end, and a one-byte name takes any byte
    // after it), it is no "@c " line, no mark of an "@a" or "@n" follows
    // it, and no node's lead is followed.
    bool dull_line(const open_file& file, std::size_t k, std::uint32_t offset) const {
        if (!last_node_.empty() && skip_name_.empty()) return false;
        const char* const at = file.start + offset;
        if (file.end - at < 3 || at[0] != '@' || rows_.may_name(at[1], at[2])) return false;
        if (at[1] == 'c' && is_blank(at[2])) return false; // a block marker or man region
        return k + 1 == file.marks->size() || ((*file.marks)[k + 1] & mark_anchor) == 0;
    }
    const std::vector<std::uint32_t>* marks_of(const char* data) const {
        const auto it = files_.line_marks.find(data);
        return it != files_.line_marks.end() ? &it->second : nullptr;
    }
    void passed_over(const char* from, const char* to);
    void handle(open_file& file, std::string_view line, const char* next);
    bool condition_true(std::string_view name, std::string_view arg);
    void define_macro(open_file& file, std::string_view line);
    int include(std::string_view name, std::string_view from);
    void store_copying(open_file& file);
    void note_anchors(std::string_view text, int depth);
    // Whether text may make an anchor: "@a" or "@n" in it, or a macro
    // that may make one defined.
    bool may_hold_anchor(std::string_view text) const {
        if (anchor_macros_) return true;
        const char* p = text.data();
        const char* const end = p + text.size();
        while ((p = static_cast<const char*>(
                    std::memchr(p, '@', static_cast<std::size_t>(end - p)))) != nullptr &&
               p + 1 < end) {
            if (p[1] == 'a' || p[1] == 'n') return true;
            p += 2;
        }
        return false;
    }
    // The same for a command line from its "@" on: that "@" escapes the
    // byte after it or begins a name, neither of which can begin another.
    bool may_hold_anchor_at(std::string_view from_at) const {
        if (anchor_macros_) return true;
        if (from_at.size() < 2) return false;
        return from_at[1] == 'a' || from_at[1] == 'n' ||
               may_hold_anchor({from_at.data() + 2, from_at.size() - 2});
    }
    // The same for the command line the last mark of file stands for:
    // whether a mark of an "@a" or "@n" follows on the line.
    bool may_hold_anchor_on(const open_file& file, std::string_view from_at,
                            std::string_view line) const {
        if (file.marks == nullptr || anchor_macros_) return may_hold_anchor_at(from_at);
        const std::vector<std::uint32_t>& marks = *file.marks;
        const std::size_t k = file.mark + 1;
        return k < marks.size() && (marks[k] & mark_anchor) != 0 &&
               (marks[k] & ~mark_anchor) <
                   static_cast<std::size_t>(line.data() + line.size() - file.start);
    }
    static void note_heading_floor(block_start& block, std::string_view cmd, const doc_row& row);
    void note_node_line(std::string_view t, std::string_view cmd);
    template <class T>
    void define(versioned_map<T>& map, table which, std::string_view name, std::optional<T> value);
    void set_encoding(encoding enc);
    // Reading from here on depends on what came before: no open file's
    // effect can be replayed.
    void depends_on_state() { state_free_from_ = stack_.size(); }
    void file_done(const open_file& file);
    void replay(const summary& effect);
    // Makes definition d again, here.
    template <class T> void again(versioned_map<T>& map, const definition& d) {
        define(map, d.which, d.name, opt(map.value_of(d.change)));
    }

    diagnostics& diag_;
    source_files& files_;
    const run_options& options_;
    document_facts& f_;
    const bool replay_; // else no summary is kept: every @include is followed
    std::vector<open_file> stack_;
    std::unordered_set<const char*> in_chain_; // files being read (by their bytes)
    encoding enc_ = encoding::utf8;
    // Skipping: the command whose region is skipped, and its depth.
    std::string skip_name_;
    long skip_depth_ = 0;
    int status_ = 0;
    // The open files at this index of stack_ and above may still have an
    // effect that can be replayed; the top file never is.
    std::size_t state_free_from_ = 1;
    std::vector<definition> log_; // definitions made while such a file is open
    std::unordered_map<std::string, summary> summaries_; // by first byte's address, path
    std::size_t summary_budget_ = std::size_t{1} << 20;  // definitions summaries may read
    std::unordered_set<const char*> counted_;            // files whose size is counted
    std::string block_name_;                             // the block being read
    std::string last_node_;        // the last @node, while only its heading may follow it
    bool node_headed_ = false;     // that heading has been read
    std::size_t anchor_bytes_ = 0; // macro text expanded to find anchors
    bool anchor_macros_ = false;   // a macro that may make an anchor has been defined
    span_tracker spans_;           // man regions, --block nodes
    const doc_rows& rows_;
    doc_row classify(std::string_view cmd) const { return rows_.find(cmd); }
    static std::vector<std::string> node_names(const run_options& options) {
        std::vector<std::string> names;
        for (const auto& b : options.node_blocks)
            names.push_back(b.second);
        return names;
    }
    span_tracker::here here() const { return {f_.last_point, static_cast<int>(enc_)}; }
    void man_line(std::string_view line, const char* next) {
        depends_on_state(); // the region is converted with what is defined here
        spans_.man_line(line, line.data(), next, here(), [this](std::string_view flag) {
            return f_.values.get(flag, f_.last_point) != nullptr;
        });
    }
};

std::string summary_key(const char* data, std::string_view path) {
    std::string key(reinterpret_cast<const char*>(&data), sizeof data);
    key.append(path);
    return key;
}

template <class T>
void reader::define(versioned_map<T>& map, table which, std::string_view name,
                    std::optional<T> value) {
    if constexpr (std::is_same_v<T, macro_definition>) {
        if (value && value->body.find("anchor") != std::string::npos) anchor_macros_ = true;
    }
    const std::uint32_t change = map.set(name, ++f_.last_point, std::move(value));
    if (stack_.size() > state_free_from_) log_.push_back({which, name, change, encoding::utf8});
}

void reader::set_encoding(encoding enc) {
    enc_ = enc;
    if (stack_.size() > state_free_from_) log_.push_back({table::encoding, {}, 0, enc});
}

void reader::file_done(const open_file& file) {
    if (!skip_name_.empty()) depends_on_state();
    // What the file and those it included defined: each file open below
    // it reads all of that again, so a deep chain of includes would read
    // (and keep) its definitions once per level.  Past a budget, files
    // are followed again instead of replayed, which is only slower.
    const std::size_t made = log_.size() - file.log_start;
    if (replay_ && stack_.size() - 1 >= state_free_from_ && made <= summary_budget_) {
        summary_budget_ -= made;
        // The last definition of each name, in the order they were made.
        summary effect;
        std::unordered_set<std::string> seen;
        for (std::size_t i = log_.size(); i-- > file.log_start;) {
            const definition& d = log_[i];
            std::string key(1, static_cast<char>(d.which));
            key.append(d.name);
            if (seen.insert(std::move(key)).second) effect.push_back(d);
        }
        std::reverse(effect.begin(), effect.end());
        summaries_.emplace(summary_key(file.start, file.path), std::move(effect));
    }
    stack_.pop_back();
    if (state_free_from_ > stack_.size()) state_free_from_ = stack_.size();
    if (state_free_from_ >= stack_.size()) log_.clear();
}

void reader::replay(const summary& effect) {
    for (const definition& d : effect) {
        switch (d.which) {
        case table::values: again(f_.values, d); break;
        case table::indices: again(f_.indices, d); break;
        case table::macros: again(f_.macros, d); break;
        case table::aliases: again(f_.aliases, d); break;
        case table::enclosures: again(f_.enclosures, d); break;
        case table::encoding: set_encoding(d.enc); break;
        }
    }
}

bool reader::condition_true(std::string_view name, std::string_view arg) {
    // The definitions in force here.
    struct here final : definition_lookup {
        const document_facts& f;
        explicit here(const document_facts& facts) : f(facts) {}
        bool value_set(std::string_view n) const override {
            return f.values.get(n, f.last_point) != nullptr;
        }
        bool command_made(std::string_view n) const override {
            const std::uint64_t now = f.last_point;
            return f.macros.get(n, now) != nullptr || f.aliases.get(n, now) != nullptr ||
                   f.enclosures.get(n, now) != nullptr ||
                   (n.size() > 5 && n.ends_with("index") &&
                    f.indices.get(n.substr(0, n.size() - 5), now) != nullptr);
        }
    };
    return condition_holds(name, arg, here(f_));
}

void reader::define_macro(open_file& file, std::string_view line) {
    macro_definition def;
    const std::string_view name = read_macro(line, &file.p, file.end, &def);
    if (!name.empty()) define(f_.macros, table::macros, name, std::optional(std::move(def)));
}

void reader::store_copying(open_file& file) {
    // The lines up to "@end copying" are the text @insertcopying writes;
    // warnings in it name its own lines.
    if (f_.copying.empty()) {
        f_.copying_file = file.name;
        f_.copying_path = file.path;
        f_.copying_line = 1 + static_cast<long>(std::count(file.start, file.p, '\n'));
    }
    std::string text;
    while (file.p < file.end) {
        const char* next;
        const std::string_view l = line_at(file.p, file.end, &next);
        file.p = next;
        if (span_tracker::is_man_line(l)) man_line(l, next);
        const std::string_view t = trim(l);
        if (command_name(t) == "end" && first_word(t.substr(4)) == "copying") break;
        text.append(l);
        text.push_back('\n');
    }
    if (f_.copying.empty()) f_.copying = std::move(text);
}

int reader::include(std::string_view name, std::string_view from) {
    if (name.empty() || std::memchr(name.data(), '\0', name.size()) != nullptr) return 0;
    const included_file& inc = find_include(files_, name, from);
    if (inc.error != 0) return 0; // the pre-scan has said so
    const char* const data = inc.file.data;
    const std::size_t size = inc.file.size;
    if (in_chain_.count(data) != 0) {
        depends_on_state(); // what the cycle cuts off depends on where it is entered
        return 0;           // the pre-scan has said so
    }
    if (auto s = summaries_.find(summary_key(data, inc.path)); s != summaries_.end()) {
        replay(s->second);
        return 0;
    }
    // A file whose effect does not depend on what comes before it was
    // replayed above: only files with blocks, conditionals on values or
    // cycles below them count here.
    if (!follow_include(files_)) {
        say_about(diag_, options_.source_path, too_many_includes_message());
        return 1;
    }
    if (counted_.insert(data).second) f_.source_bytes += size;
    const char* resume = stack_.back().p;
    stack_.push_back(
        {data, data, data + size, inc.name, inc.path, false, log_.size(), nullptr, marks_of(data)});
    spans_.enter_file(data, data + size, inc.name, inc.path, resume);
    in_chain_.insert(data);
    return 0;
}

void reader::handle(open_file& file, std::string_view line, const char* next) {
    if (line.size() >= 3 && line[0] == '@' && line[1] == 'c') {
        // Block markers count wherever they stand, also in skipped regions.
        if (line.starts_with("@c !BEGIN ")) {
            depends_on_state(); // the block is converted with what is defined here
            file.in_block = true;
            const std::string_view rest = trim(line.substr(10));
            block_name_ = std::string(rest.substr(0, rest.find(' ')));
            f_.block_names.insert(block_name_);
            if (!last_node_.empty()) {
                auto& target = f_.node_targets[last_node_];
                if (target.starts.empty()) target.starts = block_name_;
                if (node_headed_) last_node_.clear();
            }
            const auto at = f_.blocks.emplace(
                next, block_start{{}, f_.last_point, file.name, file.path, enc_, spans_.open()});
            file.block = &at.first->second;
            return;
        }
        if (span_tracker::is_man_line(line)) {
            man_line(line, next);
            return;
        }
        if (line.starts_with("@c !END")) {
            if (file.block != nullptr) file.block->text_end = line.data();
            file.block = nullptr;
            depends_on_state();
            file.in_block = false;
            block_name_.clear();
            return;
        }
    }
    // The line from its "@" on (the blanks before it are no part of it).
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t' || line[lead] == '\r'))
        ++lead;
    const std::string_view from_at(line.data() + lead, line.size() - lead);
    // Anchors in a block are targets of references too, wherever they
    // stand on the line and whether written or made by a macro.
    if (file.in_block && skip_name_.empty() && may_hold_anchor_on(file, from_at, line))
        note_anchors(line, 0);
    // Most command lines end here: a command that is no row, and no
    // heading, matters only to the lead of a node.
    if (!rows_.may_name(from_at) && (last_node_.empty() || !skip_name_.empty())) return;
    const std::string_view cmd = command_name(from_at);
    const doc_row row = classify(cmd);
    if (skip_name_.empty() && (!last_node_.empty() || row.what == doc_cmd::node))
        note_node_line(trim(line), cmd);
    if (cmd.empty()) return;
    if (file.block != nullptr) note_heading_floor(*file.block, cmd, row);
    // Nothing below looks at a command that is no row (a region is
    // skipped to a command that is).
    if (row.what == doc_cmd::other && row.level < 0 && !row.kept) return;
    const std::string_view t = trim(from_at);
    std::string_view rest(cmd.data() + cmd.size(), t.size() - 1 - cmd.size());
    if (!skip_name_.empty()) {
        if (cmd == skip_name_) {
            ++skip_depth_;
        } else if (row.what == doc_cmd::end && first_word(rest) == skip_name_) {
            if (--skip_depth_ == 0) skip_name_.clear();
        }
        return;
    }
    if (!rest.empty() && !is_blank(rest[0]) && rest[0] != '{' && rest[0] != '\r') return;
    switch (row.what) {
    case doc_cmd::include: status_ = include(trim(rest), file.path); return;
    case doc_cmd::end: {
        const std::string_view ended = first_word(rest);
        if (classify(ended).kept) spans_.environment(ended, false);
        break;
    }
    case doc_cmd::node: {
        std::string_view n = trim(rest);
        spans_.node(n.substr(0, n.find(',')), line.data(), next, here());
        break;
    }
    default:
        if (row.level >= 0) {
            spans_.heading(row.level, line.data(), next);
        } else if (row.kept) {
            spans_.environment(cmd, true);
        }
        break;
    }
    switch (row.what) {
    case doc_cmd::other:
    case doc_cmd::include:
    case doc_cmd::end: return;
    case doc_cmd::set: {
        const set_line d = parse_set(rest);
        if (!d.name.empty())
            define(f_.values, table::values, d.name, std::optional<std::string_view>(d.value));
        return;
    }
    case doc_cmd::clear: {
        const std::string_view n = definition_word(rest);
        if (!n.empty()) define<std::string_view>(f_.values, table::values, n, std::nullopt);
        return;
    }
    case doc_cmd::defindex: {
        const std::string_view n = definition_word(rest);
        if (!n.empty()) define(f_.indices, table::indices, n, std::optional<bool>(true));
        return;
    }
    case doc_cmd::documentencoding: {
        const std::string_view e = first_word(rest);
        if (e == "ISO-8859-1" || e == "iso-8859-1" || e == "latin1") {
            set_encoding(encoding::latin1);
        } else if (e == "ISO-8859-15" || e == "iso-8859-15" || e == "latin9") {
            set_encoding(encoding::latin9);
        } else {
            set_encoding(encoding::utf8);
        }
        return;
    }
    case doc_cmd::settitle:
        depends_on_state();
        if (f_.title.empty()) f_.title = std::string(trim(rest));
        return;
    case doc_cmd::node:
        if (file.in_block) {
            std::string_view n = trim(rest);
            n = trim(n.substr(0, n.find(',')));
            f_.block_nodes.emplace(node_key(n));
        }
        return;
    case doc_cmd::macro:
        // Its body's lines are not looked at here.
        if (file.block != nullptr) file.block->heading_floor = -1;
        define_macro(file, t);
        return;
    case doc_cmd::unmacro:
        define<macro_definition>(f_.macros, table::macros, definition_word(rest), std::nullopt);
        return;
    case doc_cmd::definfoenclose: {
        std::string name, before, after;
        if (parse_enclosure(rest, &name, &before, &after)) {
            define(f_.enclosures, table::enclosures, f_.kept_names.keep(name),
                   std::optional<std::pair<std::string, std::string>>(
                       std::in_place, std::move(before), std::move(after)));
        }
        return;
    }
    case doc_cmd::alias: {
        std::string_view name, target;
        if (parse_alias(rest, &name, &target))
            define(f_.aliases, table::aliases, name, std::optional<std::string>(target));
        return;
    }
    case doc_cmd::copying:
        if (file.block != nullptr) file.block->heading_floor = -1;
        depends_on_state();
        store_copying(file);
        return;
    case doc_cmd::skipped:
        skip_name_ = std::string(cmd);
        skip_depth_ = 1;
        return;
    case doc_cmd::condition: {
        bool fixed = false;
        if (!format_condition(cmd, &fixed)) depends_on_state();
        if (!condition_true(cmd, rest)) {
            skip_name_ = std::string(cmd);
            skip_depth_ = 1;
        }
        return;
    }
    }
}

// The @anchor and @namedanchor names in text, also those in the
// expansion of a macro called there (the macros of a manual make option
// anchors: "@macro optref{o}" / "@anchor{--\o\}").
void reader::note_anchors(std::string_view text, int depth) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos;
         at = text.find('@', at + 1)) {
        if (!anchor_macros_) {
            // Only @anchor and @namedanchor can make one.
            const char c = at + 1 < text.size() ? text[at + 1] : '\0';
            if (c != 'a' && c != 'n') {
                if (!is_ascii_alnum(c)) ++at; // "@@", "@{" and the like
                continue;
            }
        }
        const std::string_view name = command_name(text.substr(at));
        if (name.empty()) {
            ++at; // "@@", "@{" and the like
            continue;
        }
        const std::size_t after = at + 1 + name.size();
        const bool braced = after < text.size() && text[after] == '{';
        const bool anchor = name == "anchor" || name == "namedanchor";
        const macro_definition* def =
            anchor || depth >= 8 ? nullptr : f_.macros.get(name, f_.last_point);
        if (!anchor && (def == nullptr || def->body.find("anchor") == std::string::npos)) continue;
        const std::size_t close = braced ? closing_brace(text, after) : std::string_view::npos;
        if (braced && close == std::string_view::npos) return;
        if (anchor) {
            if (!braced) continue;
            std::string_view arg = text.substr(after + 1, close - after - 1);
            // The node name is @namedanchor's first argument, kept here
            // while it is used.
            std::string first;
            if (name == "namedanchor") {
                first = std::move(call_args(arg, 2)[0]);
                arg = first;
            }
            f_.block_nodes.emplace(node_key(arg));
            if (!block_name_.empty()) {
                auto& target = f_.node_targets[node_key(arg)];
                if (target.block.empty()) target.block = block_name_;
            }
            at = close;
            continue;
        }
        // A macro that may make one: its text with the arguments in place
        // (within a budget: a macro may call itself many times over).
        if (anchor_bytes_ > (16u << 20)) continue;
        std::vector<std::string> args;
        if (braced) {
            args = call_args(text.substr(after + 1, close - after - 1), def->params.size());
        } else if (!def->params.empty()) {
            args = call_args(text.substr(after), 1); // the rest of the line
        }
        args.resize(def->params.size());
        std::string expansion;
        const std::string& body = def->body;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const std::size_t end = body[i] == '\\' ? body.find('\\', i + 1) : std::string::npos;
            const auto p = end == std::string::npos
                               ? def->params.end()
                               : std::find(def->params.begin(), def->params.end(),
                                           std::string_view(body).substr(i + 1, end - i - 1));
            if (p == def->params.end()) {
                expansion.push_back(body[i]);
                continue;
            }
            expansion += args[static_cast<std::size_t>(p - def->params.begin())];
            i = end;
        }
        anchor_bytes_ += expansion.size();
        note_anchors(expansion, depth + 1);
        if (braced) at = close;
    }
}

// The start of the next line of file, from file.p on, whose first byte
// other than blanks is "@", or file.end.  Only such lines can hold a
// command that matters here; what is on the lines passed over is looked
// at only for anchors (in a block) and for ending a node's lead.
const char* reader::next_command_line(open_file& file) {
    const char* const from = file.p; // a line start
    const char* const end = file.end;
    if (file.marks != nullptr && !anchor_macros_) {
        // The lines the pre-scan marked: the same as the loop below finds.
        const std::vector<std::uint32_t>& marks = *file.marks;
        const auto from_offset = static_cast<std::uint32_t>(from - file.start);
        const bool anchors = file.in_block && skip_name_.empty();
        std::uint32_t skip_to = from_offset; // marks before it are passed over
        for (std::size_t k = file.mark; k < marks.size(); ++k) {
            const std::uint32_t offset = marks[k] & ~mark_anchor;
            if (offset < skip_to) continue;
            if ((marks[k] & mark_anchor) == 0) {
                if (dull_line(file, k, offset)) continue;
                file.mark = k;
                passed_over(from, file.start + offset);
                return file.start + offset;
            }
            if (anchors)
                skip_to = static_cast<std::uint32_t>(anchors_to_line_end(file.start + offset, end) -
                                                     file.start);
        }
        file.mark = marks.size();
        passed_over(from, end);
        return end;
    }
    const char* q = from;
    while (q < end) {
        const std::size_t off = find_first_of<'@'>(reinterpret_cast<const unsigned char*>(q),
                                                   static_cast<std::size_t>(end - q));
        const char* const at = q + off;
        if (at >= end) break;
        // Mostly a letter or a mark stands before it: one comparison.
        const char* ls = at;
        while (ls > from && static_cast<unsigned char>(ls[-1]) <= ' ' &&
               (is_blank(ls[-1]) || ls[-1] == '\r'))
            --ls;
        if (ls == from || ls[-1] == '\n') {
            passed_over(from, ls);
            return ls;
        }
        // An "@" in the middle of a line (the byte after it is seldom "a"
        // or "n": it is asked first).
        const char c = at + 1 < end ? at[1] : '\n';
        if ((c == 'a' || c == 'n' || anchor_macros_) && file.in_block && skip_name_.empty()) {
            q = anchors_to_line_end(at, end);
            continue;
        }
        // "@@" and the like: the escaped byte is no command's start.
        q = at + 1 < end && c != '\n' && !is_ascii_alnum(c) ? at + 2 : at + 1;
    }
    passed_over(from, end);
    return end;
}

// The anchors from at to the end of its line; returns the next line's
// start.
const char* reader::anchors_to_line_end(const char* at, const char* end) {
    const char* nl =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* stop = nl != nullptr ? nl : end;
    if (stop > at && stop[-1] == '\r') --stop;
    note_anchors({at, static_cast<std::size_t>(stop - at)}, 0);
    return nl != nullptr ? nl + 1 : end;
}

// Lines [from, to) hold no command: a line with text on it ends the lead
// of the last @node.
void reader::passed_over(const char* from, const char* to) {
    if (last_node_.empty() || !skip_name_.empty()) return;
    for (const char* p = from; p < to; ++p) {
        if (!is_blank(*p) && *p != '\r' && *p != '\n') {
            last_node_.clear();
            return;
        }
    }
}

// A command line of a block's text: a heading command there may lower
// the level of the block's headings (the converter's floor).  Its name
// is the letters and digits after "@".
void reader::note_heading_floor(block_start& block, std::string_view cmd, const doc_row& row) {
    if (block.heading_floor < 0) return;
    int level = row.heading;
    if (const std::size_t dash = cmd.find('-'); dash != std::string_view::npos) {
        const command_row* r = find_command(cmd.substr(0, dash));
        level = r != nullptr && r->kind == cmd_kind::heading ? r->level : -1;
    }
    if (level >= 0 && level < block.heading_floor) block.heading_floor = level;
}

// Follows @node lines: a node in a block is on the page there, under the
// heading that follows it; a node followed by a block's start (with at
// most its heading, index entries and comments between) begins the block.
void reader::note_node_line(std::string_view t, std::string_view cmd) {
    if (t.empty() || (last_node_.empty() && cmd != "node")) return;
    const std::string_view rest = trim(t.substr(std::min(t.size(), 1 + cmd.size())));
    if (cmd == "node") {
        last_node_ = node_key(rest.substr(0, rest.find(',')));
        node_headed_ = false;
        if (!block_name_.empty()) {
            auto& target = f_.node_targets[last_node_];
            if (target.block.empty()) target.block = block_name_;
        }
        return;
    }
    if (last_node_.empty()) return;
    const command_row* row = cmd.empty() ? nullptr : find_command(cmd);
    if (row != nullptr && row->kind == cmd_kind::heading) {
        // A heading outside a block: the block that follows still begins
        // with the node.
        if (block_name_.empty()) {
            node_headed_ = true;
            return;
        }
        auto& target = f_.node_targets[last_node_];
        if (target.heading.empty()) target.heading = std::string(rest);
        last_node_.clear();
        return;
    }
    if (cmd == "c" || cmd == "comment" || cmd.ends_with("index") || cmd == "anchor") return;
    last_node_.clear();
}

int reader::run() {
    f_.values.set("txicommandconditionals", 0, std::string_view());
    if (!options_.page.empty()) {
        // The texi2pod builds run it with -Dman -DPAGE (before -D and -U,
        // which may undo them): manuals mark the
        // man page's own text with "@ifset man".
        f_.values.set("man", 0, std::string_view());
        f_.values.set(options_.page, 0, std::string_view());
    }
    for (const flag_option& flag : options_.flags) {
        f_.values.set(flag.name, 0,
                      flag.set ? std::optional<std::string_view>(flag.value) : std::nullopt);
        // A value given on the command line is source text too: the
        // bounds on what it may expand to grow with it.
        f_.source_bytes += flag.name.size() + flag.value.size();
    }
    source_file top;
    if (load_main_source(files_, options_.source_path, &top) != 0) return 0;
    f_.source_bytes += top.size;
    counted_.insert(top.data);
    stack_.push_back({top.data, top.data, top.data + top.size, options_.source_path,
                      options_.source_path, false, 0, nullptr, marks_of(top.data)});
    in_chain_.insert(top.data);
    spans_.enter_file(top.data, top.data + top.size, options_.source_path, options_.source_path,
                      nullptr);
    while (!stack_.empty() && status_ == 0) {
        open_file& file = stack_.back();
        if (file.p >= file.end) {
            in_chain_.erase(file.start);
            spans_.leave_file();
            file_done(file);
            continue;
        }
        const char* const at = next_command_line(file);
        if (at >= file.end) {
            file.p = file.end;
            continue;
        }
        const char* next;
        const std::string_view line = line_at(at, file.end, &next);
        file.p = next;
        // handle may push a file: file is not used after it.
        handle(file, line, next);
    }
    spans_.finish();
    return status_;
}

} // namespace

std::string_view read_macro(std::string_view line, const char** p, const char* end,
                            macro_definition* def, long* lines) {
    // "@macro NAME {P1, P2}" or "@macro NAME"; the body runs to "@end macro".
    const std::string_view cmd = command_name(trim(line));
    std::string_view rest = trim(trim(line).substr(cmd.size() + 1));
    std::size_t n = 0;
    while (n < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[n])) != 0 ||
                               (n > 0 && (rest[n] == '-' || rest[n] == '_'))))
        ++n;
    const std::string_view name = rest.substr(0, n);
    def->recursive = cmd == "rmacro";
    def->line = cmd == "linemacro";
    rest = trim(rest.substr(n));
    if (!rest.empty() && rest.front() == '{') {
        const std::size_t close = rest.find('}');
        std::string_view params =
            rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        while (!params.empty()) {
            const std::size_t comma = params.find(',');
            const std::string_view param = trim(params.substr(0, comma));
            if (!param.empty()) def->params.emplace_back(param);
            if (comma == std::string_view::npos) break;
            params.remove_prefix(comma + 1);
        }
    }
    // The body: the lines up to the matching "@end macro" (macro
    // definitions nest).
    long depth = 1;
    const char* body_start = *p;
    const char* body_end = *p;
    while (*p < end) {
        const char* next;
        const std::string_view l = line_at(*p, end, &next);
        if (lines != nullptr) ++*lines;
        const std::string_view t = trim(l);
        const std::string_view c = command_name(t);
        if (c == "macro" || c == "rmacro" || c == "linemacro") ++depth;
        const std::string_view ended = c == "end" ? first_word(t.substr(4)) : std::string_view();
        if (ended == "macro" || ended == "rmacro" || ended == "linemacro") {
            if (--depth == 0) {
                body_end = *p;
                *p = next;
                break;
            }
        }
        *p = next;
        body_end = *p;
    }
    std::string body(body_start, static_cast<std::size_t>(body_end - body_start));
    // Without the line end before "@end macro".
    if (!body.empty() && body.back() == '\n') body.pop_back();
    if (!body.empty() && body.back() == '\r') body.pop_back();
    def->body = std::move(body);
    return name;
}

std::string_view set_value_text(std::string_view rest) {
    rest = trim(rest);
    // A trailing "@c" or "@comment" is a comment, not part of the value.
    for (std::size_t at = rest.find('@'); at != std::string_view::npos;
         at = rest.find('@', at + 1)) {
        const std::string_view c = command_name(rest.substr(at));
        if ((c == "c" || c == "comment") && (at == 0 || is_blank(rest[at - 1]))) {
            rest = trim(rest.substr(0, at));
            break;
        }
        if (c.empty()) ++at; // "@@" and the like
    }
    return rest;
}

std::string node_key(std::string_view text) {
    std::string out;
    std::vector<bool> command_braces; // each open brace: a command's or not
    bool blank = false;
    auto add = [&](char c) {
        if (blank && !out.empty()) out.push_back(' ');
        blank = false;
        out.push_back(c);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '@' && i + 1 < text.size()) {
            const std::string_view name = command_name(text.substr(i));
            if (name.empty()) {
                add(text[++i]); // "@@", "@{", "@}"
                continue;
            }
            const std::size_t after = i + 1 + name.size();
            if (after < text.size() && text[after] == '{') {
                // @code{x} is named by x.
                command_braces.push_back(true);
                i = after;
                continue;
            }
        }
        if (c == '{' || c == '}') {
            const bool command = c == '}' && !command_braces.empty() && command_braces.back();
            if (c == '{') command_braces.push_back(false);
            if (c == '}' && !command_braces.empty()) command_braces.pop_back();
            if (command) continue;
        }
        if (is_blank(c) || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        add(c);
    }
    return out;
}

bool format_condition(std::string_view name, bool* included) {
    for (std::string_view n : included_formats) {
        if (n == name) return *included = true;
    }
    for (std::string_view n : excluded_formats) {
        if (n == name) {
            *included = false;
            return true;
        }
    }
    return false;
}

void read_template_sections(const run_options& options, document_facts* facts) {
    // Only a regular file: a pipe read here would be empty for the page.
    // A template past the bound on a file's size is left to the
    // expansion, which says it is too large.
    struct stat st {};
    if (::stat(options.template_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > max_input_bytes)
        return;
    std::FILE* f = std::fopen(options.template_path.c_str(), "rb");
    if (f == nullptr) return;
    std::string text;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        if (text.size() + n > max_input_bytes) { // it grew while it was read
            std::fclose(f);
            return;
        }
        text.append(buf, n);
    }
    std::fclose(f);
    facts->template_known = true;
    std::string section;
    std::size_t order = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* next;
        const std::string_view line = line_at(p, end, &next);
        p = next;
        if (line.starts_with(".SH") && (line.size() == 3 || is_blank(line[3]))) {
            std::string_view title = trim(line.substr(3));
            if (title.size() >= 2 && title.front() == '"' && title.back() == '"')
                title = title.substr(1, title.size() - 2);
            section = std::string(title);
            continue;
        }
        // Each "@NAME@": a block it uses, if not used before.
        for (std::size_t at = line.find('@'); at != std::string_view::npos;) {
            const std::size_t close = line.find('@', at + 1);
            if (close == std::string_view::npos) break;
            const std::string name(line.substr(at + 1, close - at - 1));
            if (!name.empty() && facts->block_names.count(name) != 0) {
                facts->template_sections.try_emplace(name, section, order++);
                at = line.find('@', close + 1);
            } else {
                at = close;
            }
        }
    }
}

int read_document(diagnostics& diag, source_files& files, const run_options& options,
                  document_facts* facts, bool replay_includes) {
    reader r(diag, files, options, facts, replay_includes);
    return r.run();
}

} // namespace manfill::extended
