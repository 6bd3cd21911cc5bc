// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "commands.h"

#include "converter.h"

#include <array>
#include <bit>
#include <cstring>

namespace manfill::extended {

namespace {

using K = cmd_kind;
using S = style;
using G = glyph_end;
using A = accent_arg;
using E = env_class;
using I = item_kind;
using D = definition_form::of;
using C = converter;

} // namespace

// The converter lets this table name its handlers.
struct command_table {
    // Starts from a value-initialised row with only the name and kind set. Each builder below
    // fills in just the fields its kind uses and leaves the rest as they are here.
    static constexpr command_row row(std::string_view name, cmd_kind kind) {
        command_row r{};
        r.name = name;
        r.kind = kind;
        return r;
    }

    // The kinds of row.
    static constexpr command_row font(std::string_view name, style st) {
        // Every font row is read through the same brace_command handler, and only the style tells
        // them apart. No font row sets a line handler.
        command_row r = row(name, K::font);
        r.in_text = &C::brace_command;
        r.st = st;
        return r;
    }

    // All glyph rows share C::glyph and differ in the troff text and in ends, which is G::word
    // unless given. "enddots" writes the same text as "dots" but with G::sentence_end.
    static constexpr command_row glyph(std::string_view name, std::string_view troff,
                                       glyph_end ends = G::word) {
        command_row r = row(name, K::glyph);
        r.in_text = &C::glyph;
        r.troff = troff;
        r.ends = ends;
        return r;
    }

    // A command read in running text by a handler of its own.
    static constexpr command_row text(std::string_view name, cmd_kind kind, text_act act) {
        // Lets a row keep its kind while naming its own handler. "today" is a glyph row read by
        // C::today, and "verb" and "value" are collect rows with handlers of their own instead of
        // C::collected.
        command_row r = row(name, kind);
        r.in_text = act;
        return r;
    }

    // All collect rows take C::collected in text and differ in the argument handler, which several
    // share: "url" and "uref" both use url_arg, "acronym" and "abbr" abbreviation_arg.
    static constexpr command_row collect(std::string_view name, argument_act act) {
        command_row r = row(name, K::collect);
        r.in_text = &C::collected;
        r.argument = act;
        return r;
    }

    // The mark is stored in troff, as glyph text is. The letter's place defaults to the next byte;
    // the rows for "H", "u", "v" and every named accent except "tieaccent" ask for the next
    // nonblank one.
    static constexpr command_row accent(std::string_view name, std::string_view mark,
                                        accent_arg from = A::next_byte) {
        command_row r = row(name, K::accent);
        r.in_text = &C::accent;
        r.troff = mark;
        r.accent_from = from;
        return r;
    }

    static constexpr command_row symbol(std::string_view name, text_act act,
                                        std::string_view troff = {}) {
        // The troff text is optional. In the table, only the backslash, hyphen and slash rows,
        // which are read by glyph_symbol, give one.
        command_row r = row(name, K::symbol);
        r.in_text = act;
        r.troff = troff;
        return r;
    }

    static constexpr command_row line(std::string_view name, line_act act, bool in_nofill = false,
                                      text_act in_text = nullptr) {
        // in_nofill and in_text default to false and nullptr. The "c" and "comment" rows set both,
        // "end", "exdent" and "sp" set only in_nofill, and "noindent" and "indent" set only the
        // text handler.
        command_row r = row(name, K::line);
        r.on_line = act;
        r.in_nofill = in_nofill;
        r.in_text = in_text;
        return r;
    }

    // @item, @itemx and @headitem take their line; @tab is read as text.
    static constexpr command_row item(std::string_view name, item_kind which) {
        // Item rows are line rows told apart by the item field, and all four share item_in_text.
        // Only the tab row leaves on_line null.
        command_row r = row(name, K::line);
        r.on_line = which == I::tab ? nullptr : &C::item_line;
        r.in_text = &C::item_in_text;
        r.item = which;
        return r;
    }

    static constexpr command_row environment(std::string_view name, env_class cls, open_act open,
                                             close_act close) {
        // Every environment row is read on its line by environment_line and is marked for no-fill
        // text too. The open and close handlers set one apart from another, and only "verbatim"
        // passes no close handler.
        command_row r = row(name, K::environment);
        r.on_line = &C::environment_line;
        r.in_nofill = true;
        r.env = cls;
        r.open = open;
        r.close = close;
        return r;
    }

    static constexpr command_row skip(std::string_view name) {
        // Skip rows all go to skip_line, with kind skip and in_nofill set. The five names that
        // is_raw_block tests are among them.
        command_row r = row(name, K::skip);
        r.on_line = &C::skip_line;
        r.in_nofill = true;
        return r;
    }

    static constexpr command_row conditional(std::string_view name) {
        // Nothing in a conditional row but its name sets one conditional apart from another, since
        // all share conditional_line and in_nofill.
        command_row r = row(name, K::conditional);
        r.on_line = &C::conditional_line;
        r.in_nofill = true;
        return r;
    }

    static constexpr command_row index(std::string_view name) {
        // Index rows drop their line as dropped rows do but keep kind index, which is what
        // is_predefined_index looks for.
        command_row r = row(name, K::index);
        r.on_line = &C::drop_line;
        r.in_nofill = true;
        return r;
    }

    static constexpr command_row dropped(std::string_view name, text_act in_text = nullptr) {
        // Dropped rows are of kind drop_line. Of these, only "refill" gives a text handler,
        // C::nothing.
        command_row r = row(name, K::drop_line);
        r.on_line = &C::drop_line;
        r.in_nofill = true;
        r.in_text = in_text;
        return r;
    }

    static constexpr command_row heading(std::string_view name, int level) {
        // The level runs from 0 for "top", through 1 for the chapter-like commands, to 4 for the
        // subsubsection forms.
        command_row r = row(name, K::heading);
        r.on_line = &C::heading_line;
        r.level = level;
        return r;
    }

    static constexpr command_row definition(std::string_view name, std::string_view category,
                                            definition_form::of cls, bool typed,
                                            bool has_category = true) {
        // def is filled in order as category, class form, typed and has_category, and every
        // definition row closes with close_list. Only "defline" and "deftypeline" turn
        // has_category off. Kind definition is what lets find_command accept an x form.
        command_row r = row(name, K::definition);
        r.on_line = &C::definition_line;
        r.close = &C::close_list;
        r.def = {category, cls, typed, has_category};
        return r;
    }

    // Declared here and defined below as constexpr, so that make_index and names_fit can read the
    // rows at compile time.
    static const command_row rows[];
};

// One row per command.  The order is that of the reference tables:
// fonts, glyphs, references, lists, displays, headings, structure.
constexpr command_row command_table::rows[] = {
    // ---- fonts and markup, written as they are read
    font("code", S::code),
    font("command", S::bold_code),
    font("option", S::code),
    font("env", S::bold_code),
    font("file", S::file),
    font("samp", S::samp),
    font("kbd", S::bold_code),
    font("key", S::key),
    font("var", S::var),
    font("emph", S::italic),
    font("i", S::italic_prose),
    font("slanted", S::italic_prose),
    font("strong", S::bold),
    font("b", S::bold_prose),
    font("headitemfont", S::bold),
    font("dfn", S::italic),
    font("cite", S::italic),
    font("r", S::roman_prose),
    font("sansserif", S::roman_prose),
    font("asis", S::none),
    font("t", S::typewriter),
    font("sc", S::small_caps),
    font("w", S::unbreakable),
    font("indicateurl", S::indicateurl),
    font("math", S::math),
    font("dmn", S::none),
    font("sub", S::sub),
    font("sup", S::sup),
    font("clicksequence", S::none),
    font("titlefont", S::none),
    font("hyphenation", S::dropped),
    font("errormsg", S::dropped),
    font("sortas", S::dropped),
    font("seeentry", S::dropped),
    font("seealso", S::dropped),
    font("shortcaption", S::dropped),
    // ---- glyphs
    glyph("dots", "\\&.\\|.\\|."),
    glyph("enddots", "\\&.\\|.\\|.", G::sentence_end),
    glyph("result", "\\(rA"),
    glyph("expansion", "==>"),
    glyph("print", "\\-|"),
    glyph("error", "error\\(->"),
    glyph("equiv", "\\(=="),
    glyph("point", "\\-!\\-"),
    glyph("arrow", "\\(->"),
    glyph("click", "\\(->"),
    glyph("minus", "\\-", G::blank),
    glyph("bullet", "\\(bu"),
    glyph("copyright", "\\(co"),
    glyph("registeredsymbol", "\\(rg"),
    glyph("TeX", "TeX"),
    glyph("LaTeX", "LaTeX"),
    text("today", K::glyph, &C::today),
    glyph("euro", "\\(Eu"),
    glyph("pounds", "\\(Po"),
    glyph("textdegree", "\\(de"),
    glyph("geq", "\\(>="),
    glyph("leq", "\\(<="),
    glyph("exclamdown", "\\(r!"),
    glyph("questiondown", "\\(r?"),
    glyph("ordf", "\\(Of"),
    glyph("ordm", "\\(Om"),
    glyph("comma", ","),
    glyph("atchar", "@"),
    glyph("ampchar", "&"),
    glyph("hashchar", "#"),
    glyph("lbracechar", "{"),
    glyph("rbracechar", "}"),
    glyph("backslashchar", "\\e"),
    glyph("tie", "\\~"),
    glyph("quotedblleft", "\\(lq"),
    glyph("quotedblright", "\\(rq", G::closing_quote),
    glyph("quoteleft", "\\(oq"),
    glyph("quoteright", "\\(cq", G::closing_quote),
    glyph("quotedblbase", "\\(Bq"),
    glyph("quotesinglbase", "\\(bq"),
    glyph("guillemetleft", "\\(Fo"),
    glyph("guillemotleft", "\\(Fo"),
    glyph("guillemetright", "\\(Fc"),
    glyph("guillemotright", "\\(Fc"),
    glyph("guilsinglleft", "\\(fo"),
    glyph("guilsinglright", "\\(fc"),
    glyph("ss", "\\(ss"),
    glyph("ae", "\\(ae"),
    glyph("AE", "\\(AE"),
    glyph("oe", "\\(oe"),
    glyph("OE", "\\(OE"),
    glyph("o", "\\(/o"),
    glyph("O", "\\(/O"),
    glyph("l", "\\(/l"),
    glyph("L", "\\(/L"),
    glyph("aa", "\\[u00E5]"),
    glyph("AA", "\\[u00C5]"),
    glyph("dh", "\\(Sd"),
    glyph("DH", "\\(-D"),
    glyph("th", "\\(Tp"),
    glyph("TH", "\\(TP"),
    // ---- read whole, then written
    collect("xref", &C::xref_arg),
    collect("pxref", &C::pxref_arg),
    collect("ref", &C::ref_arg),
    collect("inforef", &C::inforef_arg),
    collect("link", &C::link_arg),
    collect("url", &C::url_arg),
    collect("uref", &C::url_arg),
    collect("email", &C::email_arg),
    collect("anchor", &C::anchor_arg),
    collect("namedanchor", &C::anchor_arg),
    collect("acronym", &C::abbreviation_arg),
    collect("abbr", &C::abbreviation_arg),
    collect("footnote", &C::footnote_arg),
    collect("image", &C::image_arg),
    collect("U", &C::code_point_arg),
    collect("dotless", &C::dotless_arg),
    text("verb", K::collect, &C::verb_command),
    text("value", K::collect, &C::value_command),
    collect("caption", &C::caption_arg),
    collect("inlinefmt", &C::inlinefmt_arg),
    collect("inlineraw", &C::inlinefmt_arg),
    collect("inlinefmtifelse", &C::inlinefmtifelse_arg),
    collect("inlineifset", &C::inlineifset_arg),
    collect("inlineifclear", &C::inlineifclear_arg),
    // ---- accents: the mark, and where its letter is
    accent("'", "\\[u0301]"),
    accent("\"", "\\[u0308]"),
    accent("^", "\\[u0302]"),
    accent("`", "\\[u0300]"),
    accent("~", "\\[u0303]"),
    accent("=", "\\[u0304]"),
    accent(",", "\\[u0327]"),
    accent("H", "\\[u030B]", A::next_nonblank),
    accent("u", "\\[u0306]", A::next_nonblank),
    accent("v", "\\[u030C]", A::next_nonblank),
    accent("dotaccent", "\\[u0307]", A::next_nonblank),
    accent("ringaccent", "\\[u030A]", A::next_nonblank),
    accent("ogonek", "\\[u0328]", A::next_nonblank),
    accent("udotaccent", "\\[u0323]", A::next_nonblank),
    accent("ubaraccent", "\\[u0332]", A::next_nonblank),
    accent("tieaccent", "\\[u0361]"),
    // ---- one character after the @
    symbol("@", &C::literal_symbol),
    symbol("{", &C::literal_symbol),
    symbol("}", &C::literal_symbol),
    symbol("\\", &C::glyph_symbol, "\\e"),
    symbol("&", &C::literal_symbol),
    symbol(".", &C::sentence_symbol),
    symbol("!", &C::sentence_symbol),
    symbol("?", &C::sentence_symbol),
    symbol(":", &C::colon_symbol),
    symbol("-", &C::glyph_symbol, "\\%"),
    symbol("/", &C::glyph_symbol, "\\:"),
    symbol("|", &C::nothing),
    symbol("*", &C::forced_break),
    symbol(" ", &C::space_symbol),
    symbol("\t", &C::space_symbol),
    symbol("\n", &C::space_symbol),
    symbol("\r", &C::space_symbol),
    // ---- lines: the handler on a line, whether it is one in no-fill text too,
    // and what it does in running text (none: the same as on a line)
    item("item", I::item),
    item("headitem", I::headitem),
    item("itemx", I::itemx),
    item("tab", I::tab),
    line("end", &C::end_line, true),
    line("center", &C::center_line),
    line("exdent", &C::exdent_line, true),
    line("sp", &C::sp_line, true),
    line("noindent", &C::noindent_line, false, &C::nothing),
    line("indent", &C::noindent_line, false, &C::nothing),
    line("set", &C::definitions_line),
    line("clear", &C::definitions_line),
    line("include", &C::include_line),
    line("verbatiminclude", &C::include_line),
    line("author", &C::author_line),
    line("insertcopying", &C::insertcopying_line),
    line("c", &C::drop_line, true, &C::comment_in_text),
    line("comment", &C::drop_line, true, &C::comment_in_text),
    line("macro", &C::definitions_line),
    line("rmacro", &C::definitions_line),
    line("linemacro", &C::definitions_line),
    line("unmacro", &C::definitions_line),
    line("alias", &C::definitions_line),
    line("definfoenclose", &C::definitions_line),
    line("defindex", &C::definitions_line),
    line("defcodeindex", &C::definitions_line),
    line("documentencoding", &C::drop_line),
    line("clickstyle", &C::drop_line),
    line("raisesections", &C::raise_sections_line),
    line("lowersections", &C::lower_sections_line),
    // ---- environments
    environment("table", E::table, &C::open_table, &C::close_list),
    environment("ftable", E::table, &C::open_table, &C::close_list),
    environment("vtable", E::table, &C::open_table, &C::close_list),
    environment("itemize", E::itemize, &C::open_itemize, &C::close_list),
    environment("enumerate", E::enumerate, &C::open_enumerate, &C::close_list),
    environment("multitable", E::multitable, &C::open_multitable, &C::close_multitable),
    environment("example", E::example, &C::open_example, &C::close_example),
    environment("smallexample", E::example, &C::open_example, &C::close_example),
    environment("lisp", E::example, &C::open_example, &C::close_example),
    environment("smalllisp", E::example, &C::open_example, &C::close_example),
    environment("verbatim", E::verbatim, &C::open_verbatim, nullptr),
    environment("display", E::display, &C::open_display_block, &C::close_nofill_display),
    environment("smalldisplay", E::display, &C::open_display_block, &C::close_nofill_display),
    environment("displaymath", E::display, &C::open_display_block, &C::close_nofill_display),
    environment("format", E::format, &C::open_format, &C::close_nofill_display),
    environment("smallformat", E::format, &C::open_format, &C::close_nofill_display),
    environment("flushleft", E::format, &C::open_format, &C::close_nofill_display),
    environment("flushright", E::format, &C::open_format, &C::close_nofill_display),
    environment("quotation", E::quotation, &C::open_quotation, &C::close_quotation),
    environment("smallquotation", E::quotation, &C::open_quotation, &C::close_quotation),
    environment("indentedblock", E::indented, &C::open_indented, &C::close_indented),
    environment("smallindentedblock", E::indented, &C::open_indented, &C::close_indented),
    environment("cartouche", E::cartouche, &C::open_cartouche, &C::close_plain),
    environment("group", E::plain, &C::open_plain, &C::close_plain),
    environment("raggedright", E::plain, &C::open_plain, &C::close_plain),
    environment("float", E::floating, &C::open_float, &C::close_float),
    environment("defblock", E::defblock, &C::open_plain, &C::close_plain),
    // ---- dropped whole
    skip("ignore"),
    skip("tex"),
    skip("html"),
    skip("xml"),
    skip("docbook"),
    skip("latex"),
    skip("menu"),
    skip("detailmenu"),
    skip("direntry"),
    skip("titlepage"),
    skip("copying"),
    skip("documentdescription"),
    skip("documentinfo"),
    skip("publication"),
    skip("nodedescriptionblock"),
    // ---- conditionals
    conditional("ifinfo"),
    conditional("ifplaintext"),
    conditional("ifnotinfo"),
    conditional("ifnotplaintext"),
    conditional("iftex"),
    conditional("ifhtml"),
    conditional("ifxml"),
    conditional("ifdocbook"),
    conditional("iflatex"),
    conditional("ifepub"),
    conditional("ifnottex"),
    conditional("ifnothtml"),
    conditional("ifnotxml"),
    conditional("ifnotdocbook"),
    conditional("ifnotlatex"),
    conditional("ifnotepub"),
    conditional("ifset"),
    conditional("ifclear"),
    conditional("ifcommanddefined"),
    conditional("ifcommandnotdefined"),
    // ---- index entries
    index("cindex"),
    index("findex"),
    index("vindex"),
    index("kindex"),
    index("pindex"),
    index("tindex"),
    index("cpindex"),
    index("fnindex"),
    index("vrindex"),
    index("kyindex"),
    index("pgindex"),
    index("tpindex"),
    index("subentry"),
    // ---- structure, dropped with their line
    dropped("node"),
    dropped("dircategory"),
    dropped("setfilename"),
    dropped("settitle"),
    dropped("documentlanguage"),
    dropped("documentlanguagevariant"),
    dropped("documentscript"),
    dropped("maketitle"),
    dropped("nodedescription"),
    dropped("xrefname"),
    dropped("syncodeindex"),
    dropped("synindex"),
    dropped("printindex"),
    dropped("listoffloats"),
    dropped("contents"),
    dropped("shortcontents"),
    dropped("summarycontents"),
    dropped("page"),
    dropped("need"),
    dropped("vskip"),
    dropped("title"),
    dropped("subtitle"),
    dropped("shorttitlepage"),
    dropped("finalout"),
    dropped("smallbook"),
    dropped("afourpaper"),
    dropped("afivepaper"),
    dropped("afourlatex"),
    dropped("afourwide"),
    dropped("bsixpaper"),
    dropped("pagesizes"),
    dropped("headings"),
    dropped("setchapternewpage"),
    dropped("everyheading"),
    dropped("everyfooting"),
    dropped("evenheading"),
    dropped("evenfooting"),
    dropped("oddheading"),
    dropped("oddfooting"),
    dropped("everyheadingmarks"),
    dropped("everyfootingmarks"),
    dropped("evenheadingmarks"),
    dropped("evenfootingmarks"),
    dropped("oddheadingmarks"),
    dropped("oddfootingmarks"),
    dropped("thischapter"),
    dropped("thischaptername"),
    dropped("thischapternum"),
    dropped("thisfile"),
    dropped("thispage"),
    dropped("thistitle"),
    dropped("codequoteundirected"),
    dropped("codequotebacktick"),
    dropped("frenchspacing"),
    dropped("allowcodebreaks"),
    dropped("paragraphindent"),
    dropped("firstparagraphindent"),
    dropped("exampleindent"),
    dropped("footnotestyle"),
    dropped("kbdinputstyle"),
    dropped("urefbreakstyle"),
    dropped("xrefautomaticsectiontitle"),
    dropped("deftypefnnewline"),
    dropped("fonttextsize"),
    dropped("microtype"),
    dropped("novalidate"),
    dropped("refill", &C::nothing),
    dropped("bye"),
    dropped("part"),
    dropped("shorttitle"),
    // ---- headings, with their level
    heading("top", 0),
    heading("chapter", 1),
    heading("unnumbered", 1),
    heading("appendix", 1),
    heading("majorheading", 1),
    heading("chapheading", 1),
    heading("centerchap", 1),
    heading("section", 2),
    heading("unnumberedsec", 2),
    heading("appendixsec", 2),
    heading("appendixsection", 2),
    heading("heading", 2),
    heading("subsection", 3),
    heading("unnumberedsubsec", 3),
    heading("appendixsubsec", 3),
    heading("subheading", 3),
    heading("subsubsection", 4),
    heading("unnumberedsubsubsec", 4),
    heading("appendixsubsubsec", 4),
    heading("subsubheading", 4),
    // ---- definitions: the category a shortcut supplies, the class, a type
    definition("deffn", {}, D::none, false),
    definition("defun", "Function", D::none, false),
    definition("defmac", "Macro", D::none, false),
    definition("defspec", "Special Form", D::none, false),
    definition("defvr", {}, D::none, false),
    definition("defvar", "Variable", D::none, false),
    definition("defopt", "User Option", D::none, false),
    definition("deftp", {}, D::none, false),
    definition("deftypefn", {}, D::none, true),
    definition("deftypefun", "Function", D::none, true),
    definition("deftypevr", {}, D::none, true),
    definition("deftypevar", "Variable", D::none, true),
    definition("defop", {}, D::on_class, false),
    definition("defmethod", "Method", D::on_class, false),
    definition("deftypeop", {}, D::on_class, true),
    definition("deftypemethod", "Method", D::on_class, true),
    definition("defcv", {}, D::of_class, false),
    definition("defivar", "Instance Variable", D::of_class, false),
    definition("deftypecv", {}, D::of_class, true),
    definition("deftypeivar", "Instance Variable", D::of_class, true),
    definition("defline", {}, D::none, false, false),
    definition("deftypeline", {}, D::none, true, false),
};

namespace {

// The rows by name: an open-addressing table built at compile time.
// A name's first eight bytes (or fewer) packed in a word, with its
// length, make its key: a slot holds the key and the row's number (plus
// one), so that a look-up costs a multiplication and, almost always,
// one comparison of words (and of the bytes past the eighth, in the few
// longer names).
constexpr std::size_t slots = 2048;

// The name's first eight bytes, the first in the lowest byte (zeros past
// its end).
constexpr std::uint64_t head_of(std::string_view name) {
    // "code" gives 'c' in bits 0 to 7, 'o' in bits 8 to 15 and so on, with the top four bytes
    // zero. A name of eight bytes or more keeps only its first eight.
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        w |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return w;
}

// The same, read from the text with a few loads (the name stands in a
// text that may end right after it).
inline std::uint64_t read_head(std::string_view name) {
    // Must give head_of's value for every length, because the slots were keyed with head_of. On a
    // little-endian machine an 8-byte load does so at once, and other byte orders fall back to
    // head_of. It reads no byte past the name and needs the name nonempty, since n - 1 is used
    // below.
    if constexpr (std::endian::native != std::endian::little) return head_of(name);
    const char* p = name.data();
    const std::size_t n = name.size();
    if (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    if (n >= 4) {
        // Two loads that overlap: the last four bytes moved to their place.
        std::uint32_t a, b;
        // For 4 to 7 bytes the two loads overlap and agree on their shared bytes, so OR places
        // each byte once. For "option", "opti" and "tion" are loaded and the second is shifted up
        // two bytes.
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return a | std::uint64_t{b} << (8 * (n - 4));
    }
    const auto byte = [&](std::size_t i) {
        return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    };
    // Below four bytes, bytes 0, n/2 and n-1 cover every position: for n = 3 they are 0, 1 and 2,
    // for n = 2 they are 0, 1 and 1, and for n = 1 all three are byte 0.
    return byte(0) | byte(n / 2) | byte(n - 1);
}

constexpr std::size_t slot_of(std::uint64_t head, std::size_t size) {
    // The size is added so that names sharing their first eight bytes but differing in length
    // usually land apart. The slot is the product's top 11 bits, and 2^11 equals slots, so the
    // mask changes nothing while slots is 2048.
    const std::uint64_t v = (head + size) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(v >> 53) & (slots - 1);
}

// (Row numbers, not pointers: a table of pointers would be relocated
// each time the program starts.)
struct slot {
    std::uint64_t head = 0;
    // A row number fits 16 bits because names_fit keeps the table under 1024 rows.
    std::uint16_t row = 0;
    std::uint16_t size = 0; // (0: empty)
};
using slot_table = std::array<slot, slots>;

constexpr slot_table make_index() {
    slot_table t{};
    // Rows go in table order, each at its hashed slot or, on a collision, the next free slot after
    // it, wrapping at the end. Probing stops because names_fit keeps over half the slots free.
    for (std::size_t k = 0; k < std::size(command_table::rows); ++k) {
        const std::string_view name = command_table::rows[k].name;
        std::size_t i = slot_of(head_of(name), name.size());
        while (t[i].size != 0)
            i = (i + 1) & (slots - 1);
        t[i] = {head_of(name), static_cast<std::uint16_t>(k),
                static_cast<std::uint16_t>(name.size())};
    }
    return t;
}

// Evaluated by the compiler as a constant; find_row only reads it.
constexpr slot_table index_by_name = make_index();

// Each test guards the index. An empty name would be stored with size 0 and look like an empty
// slot, and a size over 0xFFFF would not fit the size field. A second row with the same name could
// never be reached, since find_row returns at the first. Keeping under half the slots full means
// every probe meets an empty slot.
constexpr bool names_fit() {
    for (std::size_t a = 0; a < std::size(command_table::rows); ++a) {
        const std::string_view name = command_table::rows[a].name;
        if (name.empty() || name.size() > 0xFFFF) return false;
        for (std::size_t b = a + 1; b < std::size(command_table::rows); ++b) {
            if (name == command_table::rows[b].name) return false;
        }
    }
    return std::size(command_table::rows) < slots / 2;
}
static_assert(names_fit(), "a command has two rows, or a name that does not fit");

inline const command_row* find_row(std::string_view name) {
    // An empty name is refused before read_head, which needs at least one byte; no row has an
    // empty name.
    if (name.empty()) return nullptr;
    const std::uint64_t head = read_head(name);
    for (std::size_t i = slot_of(head, name.size());; i = (i + 1) & (slots - 1)) {
        const slot& s = index_by_name[i];
        // An empty slot ends the probe, because insertion filled the first empty slot on this same
        // path, so the name was never inserted.
        if (s.size == 0) return nullptr;
        if (s.head != head || s.size != name.size()) continue;
        const command_row& r = command_table::rows[s.row];
        // Up to eight bytes the head holds the whole name, so equal head and size mean the same
        // name.
        if (name.size() <= 8) return &r;
        // Names are short: a plain loop beats a call to memcmp.
        std::size_t j = 8;
        // Longer names may share a head. "documentencoding" and "documentlanguage" both have head
        // "document" and size 16, and only this loop tells them apart. A mismatch moves on to the
        // next slot.
        while (j < name.size() && r.name[j] == name[j])
            ++j;
        if (j == name.size()) return &r;
    }
}

} // namespace

const command_row* find_command(std::string_view name) {
    // Exact names are tried first, so "defindex", which ends in x, is found as its own line row
    // before the x rule is tried.
    if (const command_row* row = find_row(name)) return row;
    // The x forms of the definition commands.
    if (name.size() > 4 && name.back() == 'x' && name.starts_with("def")) {
        const command_row* row = find_row(name.substr(0, name.size() - 1));
        if (row != nullptr && row->kind == cmd_kind::definition) return row;
    }
    return nullptr;
}

std::span<const command_row> all_commands() {
    // Every row, in the order written in the table above.
    return command_table::rows;
}

bool is_texinfo_command(std::string_view name) {
    // True for the x forms of the definition commands too, as it goes through find_command.
    return find_command(name) != nullptr;
}

bool is_raw_block(std::string_view name) {
    // Decided by name alone, not through the table; all five names are skip rows there.
    return name == "tex" || name == "html" || name == "xml" || name == "docbook" || name == "latex";
}

bool is_predefined_index(std::string_view name) {
    // True only for the thirteen index rows, subentry among them. An x form never counts, since
    // find_command keeps those only for definition rows.
    const command_row* r = find_command(name);
    return r != nullptr && r->kind == cmd_kind::index;
}

} // namespace manfill::extended
