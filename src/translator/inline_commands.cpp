// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Commands that may stand anywhere in a line, the lines that are dropped,
// and the warning for commands this program does not know.

#include "manfill/blocks.h"
#include "manfill/diagnostics.h"
#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/writer.h"
#include "walk.h"

namespace manfill {

namespace {

struct inline_command_row {
    std::string_view literal; // compared over its own length
    void (*action)(block_walk&, const inline_command_row&);
    long arg; // the brace kind or the character, for the actions that share code
    const std::string_view* value; // the document value a @value row writes
};
constexpr std::string_view literal_of(const inline_command_row& row) {
    return row.literal;
}

void code(block_walk&, const inline_command_row&) {
    // A heading is bold already: its .SH request sets it so.
    const bool bolded = conversion_state.in_heading == 0;
    if (bolded) begin_bold();
    push_brace(BRACE_CODE, bolded);
}

void quoted(block_walk&, const inline_command_row& row) {
    emit_char(row.arg == BRACE_SAMP ? '`' : '"');
    push_brace(static_cast<brace_kind>(row.arg));
}

void italic(block_walk&, const inline_command_row& row) {
    begin_italic();
    push_brace(static_cast<brace_kind>(row.arg));
}

void copyright(block_walk&, const inline_command_row&) {
    out_literal("(c)");
}

// Document values are written as they stand, unescaped.
void value(block_walk&, const inline_command_row& row) {
    // A value never set has no bytes to point at.
    if (!row.value->empty()) out_bytes(row.value->data(), row.value->size());
}

void nothing(block_walk&, const inline_command_row&) {}

void footnote(block_walk&, const inline_command_row&) {
    if (conversion_state.at_line_start == 0) emit_char(' ');
    emit_char('[');
    push_brace(BRACE_FOOTNOTE);
}

// A cross reference is bold, upper case and never broken across lines.
void xref(block_walk&, const inline_command_row&) {
    conversion_state_t& s = conversion_state;
    out_literal("See ");
    s.at_line_start = 0;
    s.guard_period = 0;
    const bool bolded = s.in_heading == 0;
    if (bolded) begin_bold();
    push_brace(BRACE_XREF, bolded);
    ++s.nobreak_depth;
    s.upper_case = 1;
}

void nobreak(block_walk&, const inline_command_row&) {
    push_brace(BRACE_W);
    ++conversion_state.nobreak_depth;
}

void email(block_walk&, const inline_command_row&) {
    push_brace(BRACE_EMAIL);
}

void literal_char(block_walk&, const inline_command_row& row) {
    emit_char(static_cast<unsigned char>(row.arg));
}

void line_break(block_walk&, const inline_command_row&) {
    conversion_state_t& s = conversion_state;
    if (s.at_line_start == 0) out_byte('\n');
    out_literal(".br\n");
    s.at_line_start = 1;
    s.guard_period = 1;
}

// In the order they are tested; the first that matches is carried out.
constexpr inline_command_row inline_commands[] = {
    {"@code{", code, BRACE_CODE, nullptr},
    {"@env{", code, BRACE_CODE, nullptr},
    {"@command{", code, BRACE_CODE, nullptr},
    {"@samp{", quoted, BRACE_SAMP, nullptr},
    {"@option{", quoted, BRACE_SAMP, nullptr},
    {"@file{", quoted, BRACE_SAMP, nullptr},
    {"@cite{", quoted, BRACE_CITE, nullptr},
    {"@var{", italic, BRACE_VAR, nullptr},
    {"@dfn{", italic, BRACE_VAR, nullptr},
    {"@copyright{}", copyright, 0, nullptr},
    {"@value{UPDATED}", value, 0, &document_values.UPDATED},
    {"@value{VERSION}", value, 0, &document_values.VERSION},
    {"@value{EDITION}", value, 0, &document_values.EDITION},
    {"@refill", nothing, 0, nullptr},
    {"@footnote{", footnote, BRACE_FOOTNOTE, nullptr},
    {"@emph{", italic, BRACE_EMPH, nullptr},
    {"@xref{", xref, BRACE_XREF, nullptr},
    {"@pxref{", xref, BRACE_XREF, nullptr},
    {"@w{", nobreak, BRACE_W, nullptr},
    {"@email{", email, BRACE_EMAIL, nullptr},
    {"@{", literal_char, '{', nullptr},
    {"@}", literal_char, '}', nullptr},
    {"@*", line_break, 0, nullptr},
    {"@@", literal_char, '@', nullptr},
};

// Lines that are dropped without a word.  "@c" counts only as a word of
// its own: followed by its line end or by a space.
constexpr std::string_view dropped_lines[] = {
    "@ifinfo",    "@end ifinfo", "@cindex",  "@kindex", "@include", "@set",  "@group",
    "@end group", "@node",       "@comment", "@c\n",    "@c ",      "@need", "@dircategory",
};

constexpr command_index inline_index = index_rows(inline_commands);
constexpr command_index dropped_index = index_rows(dropped_lines);

// The first occurrence of ch at or after p, remembered in *cache: p only
// moves forward, so no byte is searched twice.
std::size_t next_from(const block_walk& w, std::size_t* cache, unsigned char ch) {
    if (*cache == static_cast<std::size_t>(-1) || *cache < w.p) {
        const void* hit = std::memchr(w.text + w.p, ch, w.len - w.p);
        *cache = hit != nullptr
                     ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - w.text)
                     : w.len;
    }
    return *cache;
}

// Neither a known command nor a dropped line: warn, and drop the line.
// A command whose first "{" comes before the next space is no command at
// all: only its "@" is dropped and the rest is written as text.
void unknown_command(block_walk& w) {
    const std::size_t space = next_from(w, &w.next_space, ' ');
    const std::size_t brace = next_from(w, &w.next_brace, '{');
    if (space < w.len && brace < w.len && brace < space) {
        ++w.p;
        return;
    }
    if (first_matching_row(w, dropped_lines, dropped_index) == std::size(dropped_lines)) {
        const std::size_t line_end = line_end_from(w, w.p);
        const std::size_t end = brace < line_end ? brace : line_end;
        warn_unknown_command(source_name, w.line_number,
                             {reinterpret_cast<const char*>(w.text + w.p), end - w.p});
    }
    pass_rest_of_line(w);
}

} // namespace

void inline_command(block_walk& w) {
    const std::size_t i = first_matching_row(w, inline_commands, inline_index);
    if (i == std::size(inline_commands)) {
        unknown_command(w);
        return;
    }
    const inline_command_row& row = inline_commands[i];
    w.p += row.literal.size();
    row.action(w, row);
}

} // namespace manfill
