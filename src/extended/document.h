// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// What the extended mode knows of the whole document: the definitions
// made in reading order (values, indices, macros), the document's title
// and encoding, and for each block the point of the document where it
// starts.  A block is converted with the definitions in force there.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../prescan/source_file.h"
#include "definitions.h"
#include "manfill/diagnostics.h"
#include "manfill/options.h"
#include "spans.h"

namespace manfill::extended {

enum class encoding { utf8, latin1, latin9 };

// Lets maps keyed by std::string be searched with a string_view.
struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// A name whose definition changes along the document: each change is kept
// with the point (a sequence number) where it was made.  Names, and
// values that are views, are kept as given: their bytes must live as long
// as the map (the source files are held for the whole run).  A point
// counts definitions, each of which takes memory here, so it fits in 32
// bits long before memory runs out.
template <class T> class versioned_map {
  public:
    // Returns the change's number, for value_of.
    std::uint32_t set(std::string_view name, std::uint64_t at, std::optional<T> value) {
        const std::uint32_t id = names_.add(name);
        const auto point = static_cast<std::uint32_t>(at);
        if (id < latest_.size()) {
            const std::uint32_t last = latest_[id];
            if (changes_[last].point == point) {
                changes_[last].cleared = !value.has_value();
                values_[last] = value ? std::move(*value) : T();
                return last;
            }
        } else {
            latest_.push_back(0);
        }
        const auto n = static_cast<std::uint32_t>(changes_.size());
        changes_.push_back({point, id, !value.has_value()});
        values_.push_back(value ? std::move(*value) : T());
        latest_[id] = n;
        if (indexed_) {
            indexed_ = false;
            history_.clear();
            order_.clear();
        }
        return n;
    }
    // The definition in force at point at, or null.
    bool empty() const { return names_.empty(); }
    const T* get(std::string_view name, std::uint64_t at) const {
        if (names_.empty()) return nullptr;
        const std::uint32_t id = names_.find(name);
        if (id == name_index::none) return nullptr;
        const std::uint32_t last = latest_[id];
        if (changes_[last].point <= at) return value_of(last);
        // An earlier change: among those of the name, ordered by point.
        if (!indexed_) index_history();
        const auto h = history_.find(id);
        if (h == history_.end()) return nullptr; // its one change comes later
        std::size_t lo = h->second.first, hi = lo + h->second.second;
        const std::size_t first = lo;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (changes_[order_[mid]].point <= at) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo == first ? nullptr : value_of(order_[lo - 1]);
    }
    // The value change n set, or null when it undid the definition.
    const T* value_of(std::uint32_t n) const { return changes_[n].cleared ? nullptr : &values_[n]; }
    void clear() { *this = versioned_map(); }

  private:
    struct change {
        std::uint32_t point;
        std::uint32_t name : 31;
        std::uint32_t cleared : 1;
    };
    // Groups the changes of each name made more than once.
    void index_history() const {
        std::vector<std::uint32_t> count(names_.size(), 0);
        for (const change& c : changes_)
            ++count[c.name];
        std::size_t at = 0;
        for (std::uint32_t id = 0; id < count.size(); ++id) {
            if (count[id] < 2) continue;
            history_.emplace(id, std::make_pair(static_cast<std::uint32_t>(at), count[id]));
            at += count[id];
        }
        order_.assign(at, 0);
        // count becomes the next free place of each name.
        for (const auto& [id, range] : history_)
            count[id] = range.first;
        for (std::uint32_t n = 0; n < changes_.size() && at != 0; ++n) {
            const std::uint32_t id = changes_[n].name;
            if (history_.count(id) != 0) order_[count[id]++] = n;
        }
        indexed_ = true;
    }

    name_index names_;
    std::vector<std::uint32_t> latest_; // by name: its last change
    std::deque<change> changes_;        // in the order made: by point
    std::deque<T> values_;              // by change
    mutable std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> history_;
    mutable std::vector<std::uint32_t> order_; // changes grouped by name (see history_)
    mutable bool indexed_ = false;             // history_ and order_ hold every change
};

struct macro_definition {
    std::vector<std::string> params; // parameter names, in order
    std::string body;                // the lines between @macro and @end macro
    bool recursive = false;          // defined by @rmacro
    bool line = false;               // defined by @linemacro: its arguments are the line's words
};

// Where a block starts: the point of the document, the file holding it
// and the encoding in force.
struct block_start {
    std::string_view name; // the block's name
    std::uint64_t point = 0;
    std::string_view file; // the name in warnings
    std::string_view path; // the name it was opened by
    encoding enc = encoding::utf8;
    open_environments around; // environments open at its first line (@smallexample)
    // The shallowest level of a heading command at the start of a line of
    // its text (99: none; -1: not known), and where that text ends (the
    // "@c !END" line; null: not known).
    int heading_floor = 99;
    const char* text_end = nullptr;
};

struct document_facts {
    versioned_map<std::string_view> values;                        // @set / @clear
    versioned_map<bool> indices;                                   // @defindex / @defcodeindex: XX
    versioned_map<macro_definition> macros;                        // @macro / @rmacro / @unmacro
    versioned_map<std::string> aliases;                            // @alias new = old
    versioned_map<std::pair<std::string, std::string>> enclosures; // @definfoenclose: before, after
    std::string title;                                             // @settitle
    std::string copying;                         // the text of @copying, for @insertcopying
    std::string_view copying_file, copying_path; // where that text is: the file
    long copying_line = 0;                       // and its first line
    std::unordered_set<std::string> block_nodes; // @node / @anchor names inside blocks
    // What a reference to a node or anchor (by node_key) finds on the page.
    struct node_target {
        std::string heading; // the heading that follows it in a block (Texinfo text)
        std::string block;   // the block it stands in
        std::string starts;  // the block it begins (nothing but its heading between)
    };
    std::unordered_map<std::string, node_target> node_targets;
    // The template: each block it uses, with the .SH title over its first
    // use and the order of that use.  template_known: it could be read.
    std::unordered_map<std::string, std::pair<std::string, std::size_t>> template_sections;
    bool template_known = false;
    std::unordered_set<std::string> block_names;
    // Keyed by the first byte of the block's text.
    std::unordered_map<const char*, block_start> blocks;
    std::uint64_t last_point = 0; // the end of the document
    std::size_t source_bytes = 0; // the size of every file read
    byte_store kept_names;        // names the tables view that are not in the source
    page_sources pages;           // man regions and --block nodes
};

// Reads the template named by options.template_path (a regular file) for
// the sections it puts each block under.
void read_template_sections(const run_options& options, document_facts* facts);

// Reads the document named by options.source_path in reading order.
// Returns 0 or an exit status (its message written).  replay_includes:
// a file whose effect does not depend on what came before it is read
// once and its definitions made again at each later @include of it;
// off, every @include is followed (for tests: both must agree).
// Messages go to diag, and the files read are kept in files.
int read_document(diagnostics& diag, source_files& files, const run_options& options,
                  document_facts* facts, bool replay_includes = true);

// Reads "@macro NAME {P, ...}" (line) and the body that follows at *p, up
// to its "@end macro"; *p moves past it and *lines (if not null) counts
// the lines read.  Returns NAME, a view into line (empty when there is
// none).
std::string_view read_macro(std::string_view line, const char** p, const char* end,
                            macro_definition* def, long* lines = nullptr);

// The value of a flag after the line "@set NAME REST": REST without the
// blanks around it and without a trailing comment (a view into rest).
std::string_view set_value_text(std::string_view rest);

// A node or anchor name as references match it: blanks and line ends
// collapsed, a brace command stands for its argument ("@option{--deep}"
// is "--deep").
std::string node_key(std::string_view text);

// Whether a conditional region opened by @NAME ARG is included in a man
// page.  known_command tells @ifcommanddefined what exists.
bool format_condition(std::string_view name, bool* included);

} // namespace manfill::extended
