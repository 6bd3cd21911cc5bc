// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/diagnostics.h"
#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/translator.h"
#include "manfill/writer.h"
#include "walk.h"

#include <cstdlib>

namespace manfill {

namespace {

// One byte per open command, so that even hundreds of thousands of nested
// commands cost little memory: the kind, and whether the opening called
// begin_bold().
struct brace_entry {
    unsigned char bits;
    static constexpr unsigned char bolded_bit = 0x80;
    brace_kind kind() const { return static_cast<brace_kind>(bits & ~bolded_bit); }
    bool bolded() const { return (bits & bolded_bit) != 0; }
    static brace_entry make(brace_kind kind, bool bolded) {
        return {static_cast<unsigned char>(kind | (bolded ? bolded_bit : 0))};
    }
};

brace_entry top_brace(const brace_stack& b) {
    return {b.entries[b.size - 1]};
}

void close_brace(translation& t) {
    conversion_state_t& s = t.writer.state;
    const brace_entry top = top_brace(t.braces);
    --t.braces.size;
    switch (top.kind()) {
    case BRACE_CODE:
        if (top.bolded()) end_bold(t.writer);
        break;
    case BRACE_CITE: emit_char(t.writer, '"'); break;
    case BRACE_VAR:
    case BRACE_EMPH: end_italic(t.writer); break;
    case BRACE_FOOTNOTE: emit_char(t.writer, ']'); break;
    case BRACE_XREF:
        s.upper_case = 0;
        --s.nobreak_depth;
        if (top.bolded()) end_bold(t.writer);
        break;
    case BRACE_SAMP: emit_char(t.writer, '\''); break;
    case BRACE_W: --s.nobreak_depth; break;
    case BRACE_EMAIL:
    case BRACE_NONE: break;
    }
}

// Where a run of ordinary text ends: at a command, a brace, a line end,
// or a byte the writer escapes.
std::size_t run_end(const block_walk& w) {
    return w.p + plain_text_length<'@', '}'>(w.text + w.p, w.len - w.p);
}

// One ordinary character (not "@"), through the line-end rules in order.
void ordinary_char(translation& t, block_walk& w, unsigned char ch) {
    conversion_state_t& s = t.writer.state;
    const bool line_end = ch == '\n';
    w.p += 1;
    const int prev_newline = w.prev_newline;
    w.prev_newline = line_end ? 1 : 0;
    if (line_end) ++w.line_number;
    if (s.skip_depth != 0) return;
    if (s.in_heading != 0 && line_end) {
        // The line end closes the title's double quote on the .SH line.
        s.in_heading = 0;
        s.upper_case = 0;
        emit_char(t.writer, '"');
    }
    if (s.in_item_tag != 0 && line_end) {
        s.in_item_tag = 0;
        end_bold(t.writer);
    }
    // Inside a table, line ends are held back: one is written before the
    // next character, however many there were.
    if (s.table_state != TABLE_NONE && line_end) return;
    if (ch == '}' && top_brace(t.braces).kind() != BRACE_NONE) {
        close_brace(t);
        return;
    }
    if (s.table_state != TABLE_NONE && prev_newline != 0 && s.in_item_tag == 0) {
        emit_char(t.writer, '\n');
    }
    emit_char(t.writer, ch);
}

// A run of ordinary characters that are neither line ends nor braces.
void ordinary_run(translation& t, block_walk& w, std::size_t end) {
    conversion_state_t& s = t.writer.state;
    if (s.skip_depth == 0) {
        if (s.table_state != TABLE_NONE && w.prev_newline != 0 && s.in_item_tag == 0) {
            emit_char(t.writer, '\n');
        }
        emit_plain_run(t.writer, w.text + w.p, end - w.p);
    }
    w.prev_newline = 0;
    w.p = end;
}

// A line end outside tables, headings, tags, skipped regions and
// unbreakable text is written as it is.
bool plain_line_end(const conversion_state_t& s) {
    return (s.skip_depth | s.in_heading | s.in_item_tag | s.table_state | s.nobreak_depth) == 0;
}

} // namespace

brace_stack::~brace_stack() {
    std::free(entries);
}

namespace {
// realloc, unlike a vector, can move a large block without copying it (and
// without holding the old and the new copy at once).  Out of line: the
// push that needs it is rare.
[[gnu::noinline]] void grow_braces(translation& t) {
    brace_stack& b = t.braces;
    const std::size_t bigger = b.capacity == 0 ? 256 : b.capacity * 2;
    void* moved = std::realloc(b.entries, bigger * sizeof(brace_entry));
    if (moved == nullptr) die_out_of_memory(t.diag);
    b.entries = static_cast<unsigned char*>(moved);
    b.capacity = bigger;
}
} // namespace

void push_brace(translation& t, brace_kind kind, bool bolded) {
    brace_stack& b = t.braces;
    if (b.size == b.capacity) grow_braces(t);
    b.entries[b.size++] = brace_entry::make(kind, bolded).bits;
}

void translate_block(translation& t, const block_record& record) {
    block_walk w{reinterpret_cast<const unsigned char*>(record.text.data()),
                 record.text.size(),
                 0,
                 record.first_line,
                 1,
                 static_cast<std::size_t>(-1),
                 static_cast<std::size_t>(-1)};
    t.braces.size = 0;
    push_brace(t, BRACE_NONE, false);
    conversion_state_t& s = t.writer.state;
    while (w.p < w.len) {
        const unsigned char ch = w.text[w.p];
        if (ch == '@') {
            if (w.prev_newline != 0) {
                if (!try_line_commands(t, w)) inline_command(t, w);
            } else if (s.skip_depth != 0) {
                ++w.p;
            } else {
                inline_command(t, w);
            }
        } else if (ch == '\n' && plain_line_end(s)) {
            // The common line end of running text, without the rules that
            // do not apply to it.
            sink_byte(t.writer.out, '\n');
            s.at_line_start = 1;
            s.guard_period = 1;
            ++w.line_number;
            w.prev_newline = 1;
            ++w.p;
        } else {
            const std::size_t end = run_end(w);
            if (end == w.p) {
                ordinary_char(t, w, ch);
            } else {
                ordinary_run(t, w, end);
            }
        }
    }
}

} // namespace manfill
