// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's command table: one row per Texinfo command, saying
// how it is read (with braces, as a line, as an environment), the data
// its handlers need, and the handlers themselves, as converter member
// functions with one signature per use.  The converter finds a command's
// row and calls the row's handler: adding a command is a row and, when
// no existing handler fits, a handler.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace manfill::extended {

class converter;
struct environment;
struct command_row;

enum class cmd_kind : std::uint8_t {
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

// Whether a command of kind k may take a whole line (the others are read
// in running text wherever they stand).
constexpr bool takes_line(cmd_kind k) {
    return k != cmd_kind::font && k != cmd_kind::glyph && k != cmd_kind::collect &&
           k != cmd_kind::accent && k != cmd_kind::symbol;
}

// What a font-like brace command does to the text inside it.
enum class style : std::uint8_t {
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

// How a glyph leaves the sentence around it.
enum class glyph_end : std::uint8_t {
    word,          // part of a word; no sentence ends here
    blank,         // what follows starts a word, as after a blank (@minus)
    sentence_end,  // a sentence may end here (@enddots)
    closing_quote, // a closing quote: a sentence end before it stays one
};

// Where an accent without braces finds its letter.
enum class accent_arg : std::uint8_t {
    next_byte,     // the byte right after it (@'e)
    next_nonblank, // after blanks (@v c, a command named by letters)
};

// What other commands look for in an open environment (an @item finds
// its list, an @author its quotation, a @caption its float).
enum class env_class : std::uint8_t {
    none, // not an environment
    table,
    itemize,
    enumerate,
    multitable,
    example,   // code, no fill, indented
    display,   // no fill, indented
    format,    // no fill, not indented
    quotation, // indented, with a label and an author
    indented,  // indented
    plain,     // nothing of its own (@group, @raggedright)
    cartouche, // a bold label
    defblock,  // @defline headings follow one another
    floating,  // @float: a label and a caption after it
    verbatim,  // read to its @end, no commands inside
};

// @item, @itemx, @headitem and @tab.
enum class item_kind : std::uint8_t { none, item, itemx, headitem, tab };

// The words a definition's heading starts with.
struct definition_form {
    enum class of : std::uint8_t {
        none,
        on_class, // "Method on CLASS"
        of_class, // "Instance Variable of CLASS"
    };
    std::string_view category; // supplied by the command (empty: the first word)
    of cls = of::none;
    bool typed = false;       // a data type precedes the name
    bool has_category = true; // false: the heading is only the name (@defline)
};

// The handlers.
// A command met in running text, the input just after its name.
using text_act = void (converter::*)(const command_row&);
// The argument of a command read whole (raw: the text between the braces;
// line: the line of the opening brace).
using argument_act = void (converter::*)(const command_row&, std::string_view raw, long line);
// A command standing first on its line (or one with no text_act met in
// running text), the input just after its name; name is the name as
// written (@deffnx for @deffn's row).
using line_act = void (converter::*)(const command_row&, std::string_view name);
// An environment opening (rest: the rest of its line); returns whether
// it stays open until its @end.
using open_act = bool (converter::*)(environment&, std::string_view rest);
// An environment closing.
using close_act = void (converter::*)(environment&);

struct command_row {
    std::string_view name;
    cmd_kind kind = cmd_kind::line;
    text_act in_text = nullptr;       // in running text (null: as on a line)
    argument_act argument = nullptr;  // collect rows: the argument read whole
    line_act on_line = nullptr;       // first on a line (null: read as text)
    open_act open = nullptr;          // environments
    close_act close = nullptr;        // environments and definitions (null: nothing)
    bool in_nofill = false;           // taken as a line command inside no-fill text too
    style st = style::none;           // font rows
    glyph_end ends = glyph_end::word; // glyph rows
    accent_arg accent_from = accent_arg::next_byte; // accent rows
    env_class env = env_class::none;                // environment rows
    item_kind item = item_kind::none;               // item rows
    int level = 0;          // heading rows: the level (0 @top, 1 @chapter, ...)
    std::string_view troff; // the troff text written (a glyph, an accent's mark)
    definition_form def;    // definition rows
};

// The row for a command name, or null.  The x forms of the definition
// commands (@deffnx) find their command's row.
const command_row* find_command(std::string_view name);

// Every row, in the table's order.
std::span<const command_row> all_commands();

// Whether name is a Texinfo command (for @ifcommanddefined): converted,
// dropped or known to be warned about.
bool is_texinfo_command(std::string_view name);

// @tex, @html, @xml, @docbook, @latex: raw output for other formats.
bool is_raw_block(std::string_view name);

// The predefined index commands (@cindex, @fnindex, ...).
bool is_predefined_index(std::string_view name);

} // namespace manfill::extended
