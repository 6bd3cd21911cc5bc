// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Tables of names made by @set, @defindex, @macro and the like.  A manual
// may make hundreds of thousands of them, so an entry costs a few words:
// names are views (into the source, or into bytes the table keeps) found
// through one open-addressing index of small ids.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace manfill::extended {

// Bytes kept for the life of their owner: appended in blocks that never
// move, so a view of them stays valid.
class byte_store {
  public:
    std::string_view keep(std::string_view s);

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* current_ = nullptr; // the block short texts are appended to
    std::size_t used_ = 0;    // of it
};

// Names, each given a small id in the order first added.
class name_index {
  public:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    // The id of name, or none.
    std::uint32_t find(std::string_view name) const;
    // The id of name, a new one if it has none.  The view is kept: its
    // bytes must live as long as the index.
    std::uint32_t add(std::string_view name);
    std::string_view name(std::uint32_t id) const { return names_[id]; }
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    void clear() {
        names_.clear();
        slots_.clear();
    }

  private:
    std::deque<std::string_view> names_;
    std::vector<std::uint32_t> slots_; // id + 1, 0 when free; a power of two long
};

// The definitions a block makes for itself, by name: a value, or none
// when the block cleared it (then the document's does not show through).
template <class T> class local_table {
  public:
    // Null when the block has not defined the name; else *cleared tells
    // whether it undid it.
    const T* find(std::string_view name, bool* cleared) const {
        const std::uint32_t id = names_.find(name);
        if (id == name_index::none) return nullptr;
        *cleared = cleared_[id];
        return &values_[id];
    }
    void set(std::string_view name, std::optional<T> value) {
        std::uint32_t id = names_.find(name);
        if (id == name_index::none) {
            id = names_.add(bytes_.keep(name));
            values_.emplace_back();
            cleared_.push_back(true);
        }
        cleared_[id] = !value.has_value();
        if (value) keep(&values_[id], std::move(*value));
    }
    bool empty() const { return names_.empty(); }

  private:
    void keep(T* at, T v) {
        if constexpr (std::is_same_v<T, std::string_view>) {
            // A text no longer than the one it replaces takes its bytes (a
            // block setting one name over and over does not grow).
            if (!at->empty() && v.size() <= at->size()) {
                char* bytes = const_cast<char*>(at->data());
                std::memmove(bytes, v.data(), v.size());
                *at = {bytes, v.size()};
            } else {
                *at = bytes_.keep(v);
            }
        } else {
            *at = std::move(v);
        }
    }
    byte_store bytes_;
    name_index names_;
    std::deque<T> values_;
    std::vector<bool> cleared_;
};

// ---- The lines that define, read alike by the document pass and by the
// converter (which sees the definitions a block makes for itself) ----

// The first word of the rest of a definition line (after the command).
std::string_view definition_word(std::string_view rest);

// "@set NAME VALUE": the name and the value (without a trailing comment).
struct set_line {
    std::string_view name, value;
};
set_line parse_set(std::string_view rest);

// "@alias NEW = OLD": false when there is no "=".
bool parse_alias(std::string_view rest, std::string_view* name, std::string_view* target);

// "@definfoenclose NAME, BEFORE, AFTER": arguments split at commas
// outside braces; false with fewer than two.
bool parse_enclosure(std::string_view rest, std::string* name, std::string* before,
                     std::string* after);

// What a conditional asks of the definitions in force where it stands.
struct definition_lookup {
    virtual ~definition_lookup() = default;
    virtual bool value_set(std::string_view name) const = 0;
    // A command made by the manual: a macro, an alias, an enclosure or an
    // index's command.
    virtual bool command_made(std::string_view name) const = 0;
};

// Whether the region opened by @NAME ARG (a format conditional, @ifset,
// @ifclear, @ifcommanddefined or @ifcommandnotdefined) is read.
bool condition_holds(std::string_view name, std::string_view arg, const definition_lookup& d);

} // namespace manfill::extended
