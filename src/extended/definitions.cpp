// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "definitions.h"

#include "commands.h"
#include "converter_util.h"
#include "document.h"

#include <cstring>
#include <functional>

namespace manfill::extended {

// Short texts share 64 KiB blocks and long ones get a block each; since a block is never freed or
// moved while the store lives, each returned view stays valid that long.
std::string_view byte_store::keep(std::string_view s) {
    // An empty text takes no block bytes; the view returned points at a literal, not into the
    // store.
    if (s.empty()) return {"", 0};
    constexpr std::size_t block = 64u << 10;
    // Past a quarter block (16 KiB) the text gets an exact-size block, and current_ and used_ are
    // left alone, so short texts keep filling the same block.
    if (s.size() > block / 4) {
        // A long text has a block of its own; the current one goes on.
        blocks_.push_back(std::make_unique<char[]>(s.size()));
        std::memcpy(blocks_.back().get(), s.data(), s.size());
        return {blocks_.back().get(), s.size()};
    }
    // When the rest is too small, the tail of the old block is left unused. Example: used_ is
    // 65000 and s is 1000 bytes; 536 bytes are left, so a new block starts.
    if (current_ == nullptr || block - used_ < s.size()) {
        blocks_.push_back(std::make_unique<char[]>(block));
        current_ = blocks_.back().get();
        used_ = 0;
    }
    char* at = current_ + used_;
    std::memcpy(at, s.data(), s.size());
    used_ += s.size();
    return {at, s.size()};
}

namespace {

std::size_t hash_of(std::string_view s) {
    return std::hash<std::string_view>()(s);
}

} // namespace

std::string_view definition_word(std::string_view rest) {
    return first_word(rest);
}

// The value is what follows the name on the trimmed line, passed through set_value_text.
set_line parse_set(std::string_view rest) {
    const std::string_view n = first_word(rest);
    return {n, set_value_text(trim(rest).substr(n.size()))};
}

bool parse_alias(std::string_view rest, std::string_view* name, std::string_view* target) {
    // Only the first "=" splits, so a target may hold further "=" signs.
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return false;
    *name = trim(rest.substr(0, eq));
    *target = trim(rest.substr(eq + 1));
    return true;
}

bool parse_enclosure(std::string_view rest, std::string* name, std::string* before,
                     std::string* after) {
    auto a = split_args(rest, 3);
    if (a.size() < 2) return false;
    *name = std::move(a[0]);
    *before = std::move(a[1]);
    *after = a.size() > 2 ? std::move(a[2]) : std::string();
    return true;
}

// For @ifcommandnotdefined the comparison flips: with "foo" not made, false == false gives true.
bool condition_holds(std::string_view name, std::string_view arg, const definition_lookup& d) {
    bool included = false;
    if (format_condition(name, &included)) return included;
    const std::string_view word = first_word(arg);
    if (name == "ifset") return d.value_set(word);
    if (name == "ifclear") return !d.value_set(word);
    const bool defined = is_texinfo_command(word) || d.command_made(word);
    return (name == "ifcommanddefined") == defined;
}

// Linear probing over a power-of-two table: the mask wraps the index, and since add keeps the
// table at most three quarters full, a free slot always ends the search.
std::uint32_t name_index::find(std::string_view name) const {
    if (slots_.empty()) return none;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash_of(name) & mask;; i = (i + 1) & mask) {
        const std::uint32_t s = slots_[i];
        if (s == 0) return none;
        if (names_[s - 1] == name) return s - 1;
    }
}

std::uint32_t name_index::add(std::string_view name) {
    const std::uint32_t known = find(name);
    if (known != none) return known;
    // At most three quarters full, so that a search ends soon.
    if ((names_.size() + 1) * 4 > slots_.size() * 3) {
        std::vector<std::uint32_t> grown(slots_.empty() ? 16 : slots_.size() * 2, 0);
        const std::size_t mask = grown.size() - 1;
        // Every id is placed again, since its slot depends on the mask.
        for (std::uint32_t id = 0; id < names_.size(); ++id) {
            std::size_t i = hash_of(names_[id]) & mask;
            while (grown[i] != 0)
                i = (i + 1) & mask;
            grown[i] = id + 1;
        }
        slots_.swap(grown);
    }
    // Ids are positions in names_, dense from 0 in the order added.
    const std::uint32_t id = static_cast<std::uint32_t>(names_.size());
    names_.push_back(name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash_of(name) & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = id + 1;
    return id;
}

} // namespace manfill::extended
