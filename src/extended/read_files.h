// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The files a block's converter is reading, and those each place of the
// block was read in.  A place (where a footnote, a caption or an author
// stood) is one link: the file it stands in, linked to the file that one
// was read inside, and so on, shared by every place read below it; so a
// place costs one pointer however deep the includes.  Whether a file is
// being read (an @include of it would be a cycle) is answered from counts
// kept as inputs open and close, never by walking the links.
#pragma once

#include <cstddef>
#include <deque>
#include <map>

namespace manfill::extended {

// A text read inside the files of parent: a file's text, a piece of one
// (a block's segment), or the copying text.
struct read_link {
    const char* text;        // where the text read begins
    const read_link* parent; // null: read inside no file
    std::size_t depth;       // links up to the first, this one included
};

// Where the texts of some links begin, each counted as often as it is
// added.  A text never runs over the end of the buffer it lies in, so a
// file's buffer holds one of these texts when one begins inside it.
class text_starts {
  public:
    void add(const char* text) { ++count_[text]; }
    void remove(const char* text);
    // Whether a text begins in [from, to].
    bool any_in(const char* from, const char* to) const;

  private:
    std::map<const char*, std::size_t> count_;
};

class read_files {
  public:
    // An input opens on text, read inside the files of chain: its link.
    const read_link* open(const char* text, const read_link* chain);
    // The input that link opened closes (the link stays valid: places
    // keep it).
    void close(const read_link* link);
    // Whether a text beginning in [from, to] is read by an open input or
    // lies in the files of place (those of the footnote or caption being
    // written, or null).
    bool reading(const char* from, const char* to, const read_link* place);

  private:
    void show(const read_link* chain);

    std::deque<read_link> links_; // a deque: links never move
    text_starts open_;            // the texts of the open inputs
    // The texts of the links of one chain, shown_at_: when another chain
    // is asked about, those below the links the two share are taken off
    // and the other's put on.  The places asked about one after another
    // are the places of the text in reading order, mostly a link or two
    // apart, so a chain of places costs its length once, not at each.
    text_starts shown_;
    const read_link* shown_at_ = nullptr;
};

} // namespace manfill::extended
