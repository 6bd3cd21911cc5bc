// Text taken from the document in reading order rather than between two
// lines of one file: a texi2pod man region ("@c man begin SECTION" ...
// "@c man end") or the text of a node.  Such a text may begin in one file
// and end in another, so it is kept as segments: stretches of files, in
// reading order, each converted where it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace manfill::extended {

// A stretch of one file.  Its @include lines are followed by the
// converter as in any block.
struct text_segment {
    std::string_view text;
    std::string_view file; // the name in warnings
    std::string_view path; // the name it was opened by
    long first_line = 1;
};

// The environments open where a text begins (@smallexample around a
// SYNOPSIS region): the text keeps their layout.
using open_environments = std::vector<std::string>;

struct text_span {
    std::vector<text_segment> segments;
    std::uint64_t point = 0;  // the definitions in force where it begins
    int enc = 0;              // the encoding in force there (an extended::encoding)
    open_environments around; // environments opened before it and still open
    // Where the text ends when that lies in a file that a segment's
    // @include reads: reading stops at this byte (a line start).
    const char* stop = nullptr;
};

// "@c man title PAGE DESCRIPTION".
struct man_title {
    std::string page;
    text_span description; // one segment: the description on the marker line
};

// "@c man begin SECTION [PAGE]" ... "@c man end", selected for the page.
struct man_region {
    std::string section;
    text_span span;
};

// What the reader finds for the man page and the node blocks.
struct page_sources {
    std::vector<man_region> regions; // selected regions, in reading order
    bool has_title = false;
    man_title title; // the last title of a selected page
    // --block NAME=NODE: the node's text, by the order of the options;
    // found false when the manual has no such node.
    struct node_text {
        std::string node;
        bool found = false;
        text_span span;
    };
    std::vector<node_text> nodes;
};

} // namespace manfill::extended
