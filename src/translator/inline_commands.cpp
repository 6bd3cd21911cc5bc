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
    void (*action)(translation&, const inline_command_row&);
    long arg; // the brace kind or the character, for the actions that share code
    std::string_view document_values_t::*value; // the document value a @value row writes
};
constexpr std::string_view literal_of(const inline_command_row& row) {
    return row.literal;
}

void code(translation& t, const inline_command_row&) {
    // A heading is bold already: its .SH request sets it so.
    const bool bolded = t.writer.state.in_heading == 0;
    if (bolded) begin_bold(t.writer);
    push_brace(t, BRACE_CODE, bolded);
}

void quoted(translation& t, const inline_command_row& row) {
    emit_char(t.writer, row.arg == BRACE_SAMP ? '`' : '"');
    push_brace(t, static_cast<brace_kind>(row.arg));
}

void italic(translation& t, const inline_command_row& row) {
    begin_italic(t.writer);
    push_brace(t, static_cast<brace_kind>(row.arg));
}

void copyright(translation& t, const inline_command_row&) {
    sink_literal(t.writer.out, "(c)");
}

// Document values are written as they stand, unescaped.
void value(translation& t, const inline_command_row& row) {
    // A value never set has no bytes to point at.
    const std::string_view text = t.source.document_values.*row.value;
    if (!text.empty()) sink_write(t.writer.out, text.data(), text.size());
}

void nothing(translation&, const inline_command_row&) {}

void footnote(translation& t, const inline_command_row&) {
    if (t.writer.state.at_line_start == 0) emit_char(t.writer, ' ');
    emit_char(t.writer, '[');
    push_brace(t, BRACE_FOOTNOTE);
}

// A cross reference is bold, upper case and never broken across lines.
void xref(translation& t, const inline_command_row&) {
    conversion_state_t& s = t.writer.state;
    sink_literal(t.writer.out, "See ");
    s.at_line_start = 0;
    s.guard_period = 0;
    const bool bolded = s.in_heading == 0;
    if (bolded) begin_bold(t.writer);
    push_brace(t, BRACE_XREF, bolded);
    ++s.nobreak_depth;
    s.upper_case = 1;
}

void nobreak(translation& t, const inline_command_row&) {
    push_brace(t, BRACE_W);
    ++t.writer.state.nobreak_depth;
}

void email(translation& t, const inline_command_row&) {
    push_brace(t, BRACE_EMAIL);
}

void literal_char(translation& t, const inline_command_row& row) {
    emit_char(t.writer, static_cast<unsigned char>(row.arg));
}

void line_break(translation& t, const inline_command_row&) {
    conversion_state_t& s = t.writer.state;
    if (s.at_line_start == 0) sink_byte(t.writer.out, '\n');
    sink_literal(t.writer.out, ".br\n");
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
    {"@value{UPDATED}", value, 0, &document_values_t::UPDATED},
    {"@value{VERSION}", value, 0, &document_values_t::VERSION},
    {"@value{EDITION}", value, 0, &document_values_t::EDITION},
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
void unknown_command(translation& t, block_walk& w) {
    const std::size_t space = next_from(w, &w.next_space, ' ');
    const std::size_t brace = next_from(w, &w.next_brace, '{');
    if (space < w.len && brace < w.len && brace < space) {
        ++w.p;
        return;
    }
    if (first_matching_row(w, dropped_lines, dropped_index) == std::size(dropped_lines)) {
        const std::size_t line_end = line_end_from(w, w.p);
        const std::size_t end = brace < line_end ? brace : line_end;
        warn_unknown_command(t.diag, t.source.source_name, w.line_number,
                             {reinterpret_cast<const char*>(w.text + w.p), end - w.p});
    }
    pass_rest_of_line(w);
}

} // namespace

void inline_command(translation& t, block_walk& w) {
    const std::size_t i = first_matching_row(w, inline_commands, inline_index);
    if (i == std::size(inline_commands)) {
        unknown_command(t, w);
        return;
    }
    const inline_command_row& row = inline_commands[i];
    w.p += row.literal.size();
    row.action(t, row);
}

} // namespace manfill
