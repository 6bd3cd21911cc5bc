// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's command table: one row per Texinfo command, saying
// how it is read (with braces, as a line, as an environment) and what it
// becomes.  The converter dispatches on these rows.
#pragma once

#include <string_view>

namespace manfill::extended {

enum class cmd_kind {
    font,        // @x{...} written as it is read: a font, a context, a prefix
    glyph,       // @x or @x{}: a fixed piece of troff text
    collect,     // @x{...} read whole, then written (references, links, ...)
    accent,      // @'e, @'{e}, @v{c}
    symbol,      // @@ @{ @. @* ...: one character after the @
    line,        // a command that takes the rest of its line
    environment, // @x ... @end x
    skip,        // @x ... @end x, dropped whole
    conditional, // @ifx ... @end ifx, kept or dropped
    index,       // an index entry: the line is dropped
    drop_line,   // a structural command: the line is dropped
    heading,     // a sectioning command
    definition,  // @deffn and its kin
};

// What a font-like brace command does to the text inside it.
enum class style {
    none,         // nothing (@asis, a plain group)
    code,         // bold code, no hyphenation (@code, @option)
    bold_code,    // bold code (@command, @env, @kbd)
    file,         // italic code, no hyphenation (@file)
    samp,         // quoted bold code
    key,          // <x> in the surrounding font, code
    var,          // italic, keeps the context
    italic,       // italic (@emph, @dfn, @cite)
    italic_prose, // italic, prose again inside code (@i, @slanted)
    bold,         // bold (@strong)
    bold_prose,   // bold, prose again inside code (@b)
    roman_prose,  // roman, prose again (@r, @sansserif)
    typewriter,   // code, no font (@t)
    small_caps,   // upper case
    unbreakable,  // @w
    indicateurl,  // quoted italic code
    math,         // code, no font
    sub,          // _{x}
    sup,          // ^{x}
    dropped,      // the argument is not written (@hyphenation{})
};

struct command_row {
    std::string_view name;
    cmd_kind kind;
    style st;               // for font rows
    std::string_view troff; // for glyph rows: the text; for others a detail
    int level;              // heading level; accent/definition detail
};

// The row for a command name, or null.
const command_row* find_command(std::string_view name);

// Whether name is a Texinfo command (for @ifcommanddefined): converted,
// dropped or known to be warned about.
bool is_texinfo_command(std::string_view name);

// @tex, @html, @xml, @docbook, @latex: raw output for other formats.
bool is_raw_block(std::string_view name);

// The predefined index commands (@cindex, @fnindex, ...).
bool is_predefined_index(std::string_view name);

} // namespace manfill::extended
