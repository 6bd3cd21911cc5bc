// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "read_files.h"

#include <functional>

namespace manfill::extended {

// Lowers the text's count by one and erases the entry at zero, so any_in never finds a text that
// is no longer counted; removing a text that was never added changes nothing.
void text_starts::remove(const char* text) {
    const auto it = count_.find(text);
    if (it != count_.end() && --it->second == 0) count_.erase(it);
}

// lower_bound gives the least counted start not before from, and the answer is whether that start
// is at or before to; with one start at A+10, [A, A+5] gives false and [A, A+10] gives true.
bool text_starts::any_in(const char* from, const char* to) const {
    // std::less: texts in different buffers are ordered too.
    const auto it = count_.lower_bound(from);
    return it != count_.end() && !std::less<const char*>()(to, it->first);
}

// The new link's depth is one more than chain's, or 1 with no chain; the returned pointer stays
// valid because push_back on a deque never moves its elements.
const read_link* read_files::open(const char* text, const read_link* chain) {
    links_.push_back({text, chain, chain != nullptr ? chain->depth + 1 : 1});
    open_.add(text);
    return &links_.back();
}

void read_files::close(const read_link* link) {
    open_.remove(link->text);
}

// The open inputs are checked first, so shown_ is only moved to place's chain when they hold no
// text in the range.
bool read_files::reading(const char* from, const char* to, const read_link* place) {
    if (open_.any_in(from, to)) return true;
    if (place == nullptr) return false;
    show(place);
    return shown_.any_in(from, to);
}

void read_files::show(const read_link* chain) {
    const auto depth = [](const read_link* l) { return l != nullptr ? l->depth : 0; };
    const read_link* from = shown_at_;
    const read_link* to = chain;
    while (depth(from) > depth(to)) {
        shown_.remove(from->text);
        from = from->parent;
    }
    while (depth(to) > depth(from)) {
        shown_.add(to->text);
        to = to->parent;
    }
    while (from != to) {
        shown_.remove(from->text);
        from = from->parent;
        shown_.add(to->text);
        to = to->parent;
    }
    shown_at_ = chain;
}

} // namespace manfill::extended
