// The walk over one block's text, shared by the translation loop and the
// command handlers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "manfill/state.h"

namespace manfill {

struct block_walk {
    const unsigned char* text; // the block's text
    std::size_t len;           // its length; the walk ends when p reaches it
    std::size_t p;             // the read position
    long line_number;          // source line of the text at p, for warnings
    int prev_newline;          // the last ordinary character was a line end
    // Where the next space and the next "{" at or after p are (len: none);
    // kept between unknown commands so the search never rescans the text.
    std::size_t next_space;
    std::size_t next_brace;
};

// The text at p begins with the literal (compared over its own length).
inline bool at_literal(const block_walk& w, std::string_view literal) {
    return w.len - w.p >= literal.size() &&
           std::memcmp(w.text + w.p, literal.data(), literal.size()) == 0;
}

// Position of the first line end at or after p, or len.
inline std::size_t line_end_from(const block_walk& w, std::size_t from) {
    const void* nl = std::memchr(w.text + from, '\n', w.len - from);
    return nl != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - w.text)
                         : w.len;
}

// Moves p past the next line end (the line counts as read); with no line
// end left, the walk ends.
inline void pass_rest_of_line(block_walk& w) {
    std::size_t nl = line_end_from(w, w.p);
    if (nl == w.len) {
        w.p = w.len;
        return;
    }
    w.p = nl + 1;
    ++w.line_number;
}

// Opens a brace command: its closing action runs at the matching "}".
// bolded records whether the opening switched to bold, so the closing
// switches back exactly when it did.
void push_brace(brace_kind kind, bool bolded = false);

// The handlers of the two command tables.  Each is entered with p on the
// "@" and leaves p where the walk goes on.
bool try_line_commands(block_walk& w);
void inline_command(block_walk& w);

} // namespace manfill
