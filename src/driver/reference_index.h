// Finds block references in template text.  A reference is "@", the exact
// bytes of a block's name, and "@"; where several blocks match at one
// place (names may hold "@", and two blocks may share a name), the first
// in table order is taken.
//
// All names are matched at once by one automaton (Aho-Corasick), so the
// cost stays linear in the template whatever the names are: long shared
// prefixes and names made of "@" never make a byte be looked at again and
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "manfill/blocks.h"

namespace manfill {

struct reference_index {
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    static constexpr std::uint32_t no_block = 0xFFFFFFFFu;

    struct node {
        std::uint32_t first_child = none;
        std::uint32_t next_sibling = none;
        std::uint32_t fail = 0;         // longest proper suffix that is also a prefix
        std::uint32_t output = none;    // nearest node on the fail chain that ends a pattern
        std::uint32_t depth = 0;        // pattern bytes from the root
        std::uint32_t dense = none;     // index into dense_children, for busy nodes
        std::uint32_t block = no_block; // first block whose "@name@" ends here
        unsigned char byte = 0;
    };

    std::vector<node> nodes;
    std::vector<std::uint32_t> dense_children; // 256 entries per busy node
    std::vector<std::uint32_t> starts;         // ring: best block per start position
    std::size_t ring_mask = 0;
    bool empty = true;

    // Scan state within the current chunk of template text.
    std::uint32_t state = 0;
    std::size_t read_pos = 0;
};

void build_reference_index(reference_index& index, const block_table_t& table);

// The block referred to at position q of text (text[q] is "@"), or
// no_block.  Calls must come with q increasing within one text; a match
// taken at q must be followed by the next call at or after its end.
std::uint32_t reference_at(reference_index& index, const unsigned char* text, std::size_t n,
                           std::size_t q);

// Forgets what was learnt about positions [from, to) of the current text.
void forget_starts(reference_index& index, std::size_t from, std::size_t to);

// A new text begins (positions count from 0 again).
void restart_text(reference_index& index);

} // namespace manfill
