/*
 * Finds block references with an Aho-Corasick automaton over each block's "@name@". Trie nodes sit
 * in one vector, with children chained by first_child and next_sibling, and nodes of more than
 * eight children also get a 256-entry row in dense_children. build_reference_index inserts the
 * patterns, adds the dense rows, sets fail and output links breadth first, then sizes the starts
 * ring. reference_at reads forward across calls, keeping state and read_pos in the index, and
 * notes in the ring the best block for each start.
 */
#include "reference_index.h"

#include <deque>

namespace manfill {

namespace {
using index_t = reference_index;
constexpr std::uint32_t root = 0;
// A node with more children than this gets a 256-entry table.
constexpr std::size_t dense_threshold = 8;

// Once built, a dense node answers from its table in one load, and any other scans a sibling list
// of at most eight nodes.
std::uint32_t child(const index_t& ix, std::uint32_t v, unsigned char c) {
    const index_t::node& n = ix.nodes[v];
    if (n.dense != index_t::none) return ix.dense_children[n.dense + c];
    for (std::uint32_t k = n.first_child; k != index_t::none; k = ix.nodes[k].next_sibling) {
        if (ix.nodes[k].byte == c) return k;
    }
    return index_t::none;
}

// The new node goes at the head of v's list, so siblings run newest first. v is indexed again
// after push_back rather than held, since push_back may move the vector.
std::uint32_t add_child(index_t& ix, std::uint32_t v, unsigned char c) {
    std::uint32_t k = static_cast<std::uint32_t>(ix.nodes.size());
    index_t::node n;
    n.byte = c;
    n.depth = ix.nodes[v].depth + 1;
    n.next_sibling = ix.nodes[v].first_child;
    ix.nodes.push_back(n);
    ix.nodes[v].first_child = k;
    return k;
}

void insert(index_t& ix, std::string_view pattern, std::uint32_t block) {
    std::uint32_t v = root;
    for (unsigned char c : pattern) {
        std::uint32_t k = child(ix, v, c);
        v = k != index_t::none ? k : add_child(ix, v, c);
    }
    // Table order decides between equal names: keep the first.
    if (ix.nodes[v].block == index_t::no_block) ix.nodes[v].block = block;
}

// Runs only once every pattern is in: add_child never writes into a table, so a child added later
// would be missed. Bytes with no child stay none.
void make_dense_tables(index_t& ix) {
    for (std::uint32_t v = 0; v < ix.nodes.size(); ++v) {
        std::size_t count = 0;
        for (std::uint32_t k = ix.nodes[v].first_child; k != index_t::none;
             k = ix.nodes[k].next_sibling) {
            ++count;
        }
        if (count <= dense_threshold) continue;
        std::uint32_t base = static_cast<std::uint32_t>(ix.dense_children.size());
        ix.dense_children.resize(ix.dense_children.size() + 256, index_t::none);
        for (std::uint32_t k = ix.nodes[v].first_child; k != index_t::none;
             k = ix.nodes[k].next_sibling) {
            ix.dense_children[base + ix.nodes[k].byte] = k;
        }
        ix.nodes[v].dense = base;
    }
}

// The automaton's move on one byte, following fail links as needed.
std::uint32_t step(const index_t& ix, std::uint32_t v, unsigned char c) {
    for (;;) {
        std::uint32_t k = child(ix, v, c);
        if (k != index_t::none) return k;
        if (v == root) return root;
        v = ix.nodes[v].fail;
    }
}
} // namespace

void build_reference_index(reference_index& ix, const block_table_t& table) {
    ix = reference_index{};
    ix.nodes.emplace_back();
    std::size_t longest = 0;
    std::string pattern;
    for (std::size_t i = 0; i < table.block_count; ++i) {
        std::string_view name = table.records[i].name;
        // Block "foo" gives the pattern "@foo@", five bytes long.
        pattern.assign(1, '@');
        pattern.append(name);
        pattern.push_back('@');
        insert(ix, pattern, static_cast<std::uint32_t>(i));
        if (pattern.size() > longest) longest = pattern.size();
        ix.empty = false;
    }
    make_dense_tables(ix);
    // Fail and output links, breadth first.
    std::deque<std::uint32_t> queue;
    for (std::uint32_t k = ix.nodes[root].first_child; k != index_t::none;
         k = ix.nodes[k].next_sibling) {
        ix.nodes[k].fail = root;
        queue.push_back(k);
    }
    while (!queue.empty()) {
        std::uint32_t v = queue.front();
        queue.pop_front();
        for (std::uint32_t k = ix.nodes[v].first_child; k != index_t::none;
             k = ix.nodes[k].next_sibling) {
            // Breadth first, v's fail node is shallower and already done, so stepping from it on
            // k's byte gives the longest proper suffix of k's path that is in the trie.
            std::uint32_t f = step(ix, ix.nodes[v].fail, ix.nodes[k].byte);
            if (f == k) f = root;
            ix.nodes[k].fail = f;
            // The chain of output links therefore reaches every shorter pattern that ends on the
            // same byte as k.
            ix.nodes[k].output = ix.nodes[f].block != index_t::no_block ? f : ix.nodes[f].output;
            queue.push_back(k);
        }
    }
    // A start position is decided once the automaton has read at most
    // longest + 1 bytes past it: the ring holds that window.
    std::size_t ring = 1;
    // The ring is the smallest power of two of at least longest + 2, so a mask can index it: with
    // longest 5 it gets 8 slots.
    while (ring < longest + 2)
        ring <<= 1;
    // With no blocks one slot is enough, because reference_at returns before it reads the ring.
    ix.starts.assign(ix.empty ? 1 : ring, index_t::no_block);
    ix.ring_mask = ix.starts.size() - 1;
}

void restart_text(reference_index& ix) {
    ix.state = root;
    ix.read_pos = 0;
}

void forget_starts(reference_index& ix, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        ix.starts[i & ix.ring_mask] = index_t::no_block;
}

std::uint32_t reference_at(reference_index& ix, const unsigned char* text, std::size_t n,
                           std::size_t q) {
    if (ix.empty) return index_t::no_block;
    if (ix.read_pos < q) {
        // Nothing before q matters any more.
        ix.read_pos = q;
        ix.state = root;
    }
    // Read on until no pattern that is still possible could start at q.
    while (ix.read_pos < n && ix.read_pos - ix.nodes[ix.state].depth <= q) {
        ix.state = step(ix, ix.state, text[ix.read_pos]);
        std::uint32_t v =
            ix.nodes[ix.state].block != index_t::no_block ? ix.state : ix.nodes[ix.state].output;
        for (; v != index_t::none; v = ix.nodes[v].output) {
            // A pattern of depth d ending at read_pos began d - 1 bytes earlier: "@foo@" ending at
            // 7 began at 3.
            std::size_t start = ix.read_pos + 1 - ix.nodes[v].depth;
            if (start < q) continue; // begun before q: decided already
            std::uint32_t& best = ix.starts[start & ix.ring_mask];
            if (ix.nodes[v].block < best) best = ix.nodes[v].block;
        }
        ++ix.read_pos;
    }
    std::uint32_t found = ix.starts[q & ix.ring_mask];
    // Clearing the slot once it is read frees it for position q plus the ring size.
    ix.starts[q & ix.ring_mask] = index_t::no_block;
    return found;
}

} // namespace manfill
