// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "commands.h"

namespace manfill::extended {

namespace {

using K = cmd_kind;
using S = style;

// One row per command.  The order is that of the reference tables:
// fonts, glyphs, references, lists, displays, headings, structure.
constexpr command_row rows[] = {
    // ---- fonts and markup, written as they are read
    {"code", K::font, S::code, {}, 0},
    {"command", K::font, S::bold_code, {}, 0},
    {"option", K::font, S::code, {}, 0},
    {"env", K::font, S::bold_code, {}, 0},
    {"file", K::font, S::file, {}, 0},
    {"samp", K::font, S::samp, {}, 0},
    {"kbd", K::font, S::bold_code, {}, 0},
    {"key", K::font, S::key, {}, 0},
    {"var", K::font, S::var, {}, 0},
    {"emph", K::font, S::italic, {}, 0},
    {"i", K::font, S::italic_prose, {}, 0},
    {"slanted", K::font, S::italic_prose, {}, 0},
    {"strong", K::font, S::bold, {}, 0},
    {"b", K::font, S::bold_prose, {}, 0},
    {"headitemfont", K::font, S::bold, {}, 0},
    {"dfn", K::font, S::italic, {}, 0},
    {"cite", K::font, S::italic, {}, 0},
    {"r", K::font, S::roman_prose, {}, 0},
    {"sansserif", K::font, S::roman_prose, {}, 0},
    {"asis", K::font, S::none, {}, 0},
    {"t", K::font, S::typewriter, {}, 0},
    {"sc", K::font, S::small_caps, {}, 0},
    {"w", K::font, S::unbreakable, {}, 0},
    {"indicateurl", K::font, S::indicateurl, {}, 0},
    {"math", K::font, S::math, {}, 0},
    {"dmn", K::font, S::none, {}, 0},
    {"sub", K::font, S::sub, {}, 0},
    {"sup", K::font, S::sup, {}, 0},
    {"clicksequence", K::font, S::none, {}, 0},
    {"titlefont", K::font, S::none, {}, 0},
    {"hyphenation", K::font, S::dropped, {}, 0},
    {"errormsg", K::font, S::dropped, {}, 0},
    {"sortas", K::font, S::dropped, {}, 0},
    {"seeentry", K::font, S::dropped, {}, 0},
    {"seealso", K::font, S::dropped, {}, 0},
    {"shortcaption", K::font, S::dropped, {}, 0},
    // ---- glyphs
    {"dots", K::glyph, S::none, "\\&.\\|.\\|.", 0},
    {"enddots", K::glyph, S::none, "\\&.\\|.\\|.", 1},
    {"result", K::glyph, S::none, "\\(rA", 0},
    {"expansion", K::glyph, S::none, "==>", 0},
    {"print", K::glyph, S::none, "\\-|", 0},
    {"error", K::glyph, S::none, "error\\(->", 0},
    {"equiv", K::glyph, S::none, "\\(==", 0},
    {"point", K::glyph, S::none, "\\-!\\-", 0},
    {"arrow", K::glyph, S::none, "\\(->", 0},
    {"click", K::glyph, S::none, "\\(->", 0},
    {"minus", K::glyph, S::none, "\\-", 0},
    {"bullet", K::glyph, S::none, "\\(bu", 0},
    {"copyright", K::glyph, S::none, "\\(co", 0},
    {"registeredsymbol", K::glyph, S::none, "\\(rg", 0},
    {"TeX", K::glyph, S::none, "TeX", 0},
    {"LaTeX", K::glyph, S::none, "LaTeX", 0},
    {"today", K::glyph, S::none, {}, 2},
    {"euro", K::glyph, S::none, "\\(Eu", 0},
    {"pounds", K::glyph, S::none, "\\(Po", 0},
    {"textdegree", K::glyph, S::none, "\\(de", 0},
    {"geq", K::glyph, S::none, "\\(>=", 0},
    {"leq", K::glyph, S::none, "\\(<=", 0},
    {"exclamdown", K::glyph, S::none, "\\(r!", 0},
    {"questiondown", K::glyph, S::none, "\\(r?", 0},
    {"ordf", K::glyph, S::none, "\\(Of", 0},
    {"ordm", K::glyph, S::none, "\\(Om", 0},
    {"comma", K::glyph, S::none, ",", 0},
    {"atchar", K::glyph, S::none, "@", 0},
    {"ampchar", K::glyph, S::none, "&", 0},
    {"hashchar", K::glyph, S::none, "#", 0},
    {"lbracechar", K::glyph, S::none, "{", 0},
    {"rbracechar", K::glyph, S::none, "}", 0},
    {"backslashchar", K::glyph, S::none, "\\e", 0},
    {"tie", K::glyph, S::none, "\\~", 0},
    {"quotedblleft", K::glyph, S::none, "\\(lq", 0},
    {"quotedblright", K::glyph, S::none, "\\(rq", 3},
    {"quoteleft", K::glyph, S::none, "\\(oq", 0},
    {"quoteright", K::glyph, S::none, "\\(cq", 3},
    {"quotedblbase", K::glyph, S::none, "\\(Bq", 0},
    {"quotesinglbase", K::glyph, S::none, "\\(bq", 0},
    {"guillemetleft", K::glyph, S::none, "\\(Fo", 0},
    {"guillemotleft", K::glyph, S::none, "\\(Fo", 0},
    {"guillemetright", K::glyph, S::none, "\\(Fc", 0},
    {"guillemotright", K::glyph, S::none, "\\(Fc", 0},
    {"guilsinglleft", K::glyph, S::none, "\\(fo", 0},
    {"guilsinglright", K::glyph, S::none, "\\(fc", 0},
    {"ss", K::glyph, S::none, "\\(ss", 0},
    {"ae", K::glyph, S::none, "\\(ae", 0},
    {"AE", K::glyph, S::none, "\\(AE", 0},
    {"oe", K::glyph, S::none, "\\(oe", 0},
    {"OE", K::glyph, S::none, "\\(OE", 0},
    {"o", K::glyph, S::none, "\\(/o", 0},
    {"O", K::glyph, S::none, "\\(/O", 0},
    {"l", K::glyph, S::none, "\\(/l", 0},
    {"L", K::glyph, S::none, "\\(/L", 0},
    {"aa", K::glyph, S::none, "\\[u00E5]", 0},
    {"AA", K::glyph, S::none, "\\[u00C5]", 0},
    {"dh", K::glyph, S::none, "\\(Sd", 0},
    {"DH", K::glyph, S::none, "\\(-D", 0},
    {"th", K::glyph, S::none, "\\(Tp", 0},
    {"TH", K::glyph, S::none, "\\(TP", 0},
    {"headitem", K::line, S::none, {}, 0},
    // ---- read whole, then written
    {"xref", K::collect, S::none, "See ", 0},
    {"pxref", K::collect, S::none, "see ", 0},
    {"ref", K::collect, S::none, {}, 0},
    {"inforef", K::collect, S::none, {}, 0},
    {"link", K::collect, S::none, {}, 0},
    {"url", K::collect, S::none, {}, 0},
    {"uref", K::collect, S::none, {}, 0},
    {"email", K::collect, S::none, {}, 0},
    {"anchor", K::collect, S::none, {}, 0},
    {"namedanchor", K::collect, S::none, {}, 0},
    {"acronym", K::collect, S::none, {}, 0},
    {"abbr", K::collect, S::none, {}, 0},
    {"footnote", K::collect, S::none, {}, 0},
    {"image", K::collect, S::none, {}, 0},
    {"U", K::collect, S::none, {}, 0},
    {"dotless", K::collect, S::none, {}, 0},
    {"verb", K::collect, S::none, {}, 0},
    {"value", K::collect, S::none, {}, 0},
    {"caption", K::collect, S::none, {}, 0},
    {"inlinefmt", K::collect, S::none, {}, 0},
    {"inlineraw", K::collect, S::none, {}, 0},
    {"inlinefmtifelse", K::collect, S::none, {}, 0},
    {"inlineifset", K::collect, S::none, {}, 0},
    {"inlineifclear", K::collect, S::none, {}, 0},
    // ---- accents: the mark, and whether it is a letter command
    {"'", K::accent, S::none, "\\[u0301]", 0},
    {"\"", K::accent, S::none, "\\[u0308]", 0},
    {"^", K::accent, S::none, "\\[u0302]", 0},
    {"`", K::accent, S::none, "\\[u0300]", 0},
    {"~", K::accent, S::none, "\\[u0303]", 0},
    {"=", K::accent, S::none, "\\[u0304]", 0},
    {",", K::accent, S::none, "\\[u0327]", 0},
    {"H", K::accent, S::none, "\\[u030B]", 1},
    {"u", K::accent, S::none, "\\[u0306]", 1},
    {"v", K::accent, S::none, "\\[u030C]", 1},
    {"dotaccent", K::accent, S::none, "\\[u0307]", 1},
    {"ringaccent", K::accent, S::none, "\\[u030A]", 1},
    {"ogonek", K::accent, S::none, "\\[u0328]", 1},
    {"udotaccent", K::accent, S::none, "\\[u0323]", 1},
    {"ubaraccent", K::accent, S::none, "\\[u0332]", 1},
    {"tieaccent", K::accent, S::none, "\\[u0361]", 2},
    // ---- one character after the @
    {"@", K::symbol, S::none, "@", 0},
    {"{", K::symbol, S::none, "{", 0},
    {"}", K::symbol, S::none, "}", 0},
    {"\\", K::symbol, S::none, "\\e", 0},
    {"&", K::symbol, S::none, "&", 0},
    {".", K::symbol, S::none, ".", 0},
    {"!", K::symbol, S::none, "!", 0},
    {"?", K::symbol, S::none, "?", 0},
    {":", K::symbol, S::none, {}, 0},
    {"-", K::symbol, S::none, "\\%", 0},
    {"/", K::symbol, S::none, "\\:", 0},
    {"|", K::symbol, S::none, {}, 0},
    {"*", K::symbol, S::none, {}, 0},
    {" ", K::symbol, S::none, {}, 0},
    {"\t", K::symbol, S::none, {}, 0},
    {"\n", K::symbol, S::none, {}, 0},
    {"\r", K::symbol, S::none, {}, 0},
    // ---- lines
    {"item", K::line, S::none, {}, 0},
    {"itemx", K::line, S::none, {}, 0},
    {"tab", K::line, S::none, {}, 0},
    {"end", K::line, S::none, {}, 0},
    {"center", K::line, S::none, {}, 0},
    {"exdent", K::line, S::none, {}, 0},
    {"sp", K::line, S::none, {}, 0},
    {"noindent", K::line, S::none, {}, 0},
    {"indent", K::line, S::none, {}, 0},
    {"set", K::line, S::none, {}, 0},
    {"clear", K::line, S::none, {}, 0},
    {"include", K::line, S::none, {}, 0},
    {"verbatiminclude", K::line, S::none, {}, 0},
    {"author", K::line, S::none, {}, 0},
    {"insertcopying", K::line, S::none, {}, 0},
    {"c", K::line, S::none, {}, 0},
    {"comment", K::line, S::none, {}, 0},
    {"macro", K::line, S::none, {}, 0},
    {"rmacro", K::line, S::none, {}, 0},
    {"linemacro", K::line, S::none, {}, 0},
    {"unmacro", K::line, S::none, {}, 0},
    {"alias", K::line, S::none, {}, 0},
    {"definfoenclose", K::line, S::none, {}, 0},
    {"defindex", K::line, S::none, {}, 0},
    {"defcodeindex", K::line, S::none, {}, 0},
    {"documentencoding", K::line, S::none, {}, 0},
    {"clickstyle", K::line, S::none, {}, 0},
    {"raisesections", K::line, S::none, {}, 0},
    {"lowersections", K::line, S::none, {}, 0},
    // ---- environments
    {"table", K::environment, S::none, {}, 0},
    {"ftable", K::environment, S::none, {}, 0},
    {"vtable", K::environment, S::none, {}, 0},
    {"itemize", K::environment, S::none, {}, 0},
    {"enumerate", K::environment, S::none, {}, 0},
    {"multitable", K::environment, S::none, {}, 0},
    {"example", K::environment, S::none, {}, 1},
    {"smallexample", K::environment, S::none, {}, 1},
    {"lisp", K::environment, S::none, {}, 1},
    {"smalllisp", K::environment, S::none, {}, 1},
    {"verbatim", K::environment, S::none, {}, 1},
    {"display", K::environment, S::none, {}, 2},
    {"smalldisplay", K::environment, S::none, {}, 2},
    {"displaymath", K::environment, S::none, {}, 2},
    {"format", K::environment, S::none, {}, 3},
    {"smallformat", K::environment, S::none, {}, 3},
    {"flushleft", K::environment, S::none, {}, 3},
    {"flushright", K::environment, S::none, {}, 3},
    {"quotation", K::environment, S::none, {}, 4},
    {"smallquotation", K::environment, S::none, {}, 4},
    {"indentedblock", K::environment, S::none, {}, 5},
    {"smallindentedblock", K::environment, S::none, {}, 5},
    {"cartouche", K::environment, S::none, {}, 6},
    {"group", K::environment, S::none, {}, 6},
    {"raggedright", K::environment, S::none, {}, 6},
    {"float", K::environment, S::none, {}, 7},
    {"defblock", K::environment, S::none, {}, 6},
    // ---- dropped whole
    {"ignore", K::skip, S::none, {}, 0},
    {"tex", K::skip, S::none, {}, 1},
    {"html", K::skip, S::none, {}, 1},
    {"xml", K::skip, S::none, {}, 1},
    {"docbook", K::skip, S::none, {}, 1},
    {"latex", K::skip, S::none, {}, 1},
    {"menu", K::skip, S::none, {}, 0},
    {"detailmenu", K::skip, S::none, {}, 0},
    {"direntry", K::skip, S::none, {}, 0},
    {"titlepage", K::skip, S::none, {}, 0},
    {"copying", K::skip, S::none, {}, 0},
    {"documentdescription", K::skip, S::none, {}, 0},
    {"documentinfo", K::skip, S::none, {}, 0},
    {"publication", K::skip, S::none, {}, 0},
    {"nodedescriptionblock", K::skip, S::none, {}, 0},
    // ---- conditionals
    {"ifinfo", K::conditional, S::none, {}, 0},
    {"ifplaintext", K::conditional, S::none, {}, 0},
    {"ifnotinfo", K::conditional, S::none, {}, 0},
    {"ifnotplaintext", K::conditional, S::none, {}, 0},
    {"iftex", K::conditional, S::none, {}, 0},
    {"ifhtml", K::conditional, S::none, {}, 0},
    {"ifxml", K::conditional, S::none, {}, 0},
    {"ifdocbook", K::conditional, S::none, {}, 0},
    {"iflatex", K::conditional, S::none, {}, 0},
    {"ifepub", K::conditional, S::none, {}, 0},
    {"ifnottex", K::conditional, S::none, {}, 0},
    {"ifnothtml", K::conditional, S::none, {}, 0},
    {"ifnotxml", K::conditional, S::none, {}, 0},
    {"ifnotdocbook", K::conditional, S::none, {}, 0},
    {"ifnotlatex", K::conditional, S::none, {}, 0},
    {"ifnotepub", K::conditional, S::none, {}, 0},
    {"ifset", K::conditional, S::none, {}, 0},
    {"ifclear", K::conditional, S::none, {}, 0},
    {"ifcommanddefined", K::conditional, S::none, {}, 0},
    {"ifcommandnotdefined", K::conditional, S::none, {}, 0},
    // ---- index entries
    {"cindex", K::index, S::none, {}, 0},
    {"findex", K::index, S::none, {}, 0},
    {"vindex", K::index, S::none, {}, 0},
    {"kindex", K::index, S::none, {}, 0},
    {"pindex", K::index, S::none, {}, 0},
    {"tindex", K::index, S::none, {}, 0},
    {"cpindex", K::index, S::none, {}, 0},
    {"fnindex", K::index, S::none, {}, 0},
    {"vrindex", K::index, S::none, {}, 0},
    {"kyindex", K::index, S::none, {}, 0},
    {"pgindex", K::index, S::none, {}, 0},
    {"tpindex", K::index, S::none, {}, 0},
    {"subentry", K::index, S::none, {}, 0},
    // ---- structure, dropped with their line
    {"node", K::drop_line, S::none, {}, 0},
    {"dircategory", K::drop_line, S::none, {}, 0},
    {"setfilename", K::drop_line, S::none, {}, 0},
    {"settitle", K::drop_line, S::none, {}, 0},
    {"documentlanguage", K::drop_line, S::none, {}, 0},
    {"documentlanguagevariant", K::drop_line, S::none, {}, 0},
    {"documentscript", K::drop_line, S::none, {}, 0},
    {"maketitle", K::drop_line, S::none, {}, 0},
    {"nodedescription", K::drop_line, S::none, {}, 0},
    {"xrefname", K::drop_line, S::none, {}, 0},
    {"syncodeindex", K::drop_line, S::none, {}, 0},
    {"synindex", K::drop_line, S::none, {}, 0},
    {"printindex", K::drop_line, S::none, {}, 0},
    {"listoffloats", K::drop_line, S::none, {}, 0},
    {"contents", K::drop_line, S::none, {}, 0},
    {"shortcontents", K::drop_line, S::none, {}, 0},
    {"summarycontents", K::drop_line, S::none, {}, 0},
    {"page", K::drop_line, S::none, {}, 0},
    {"need", K::drop_line, S::none, {}, 0},
    {"vskip", K::drop_line, S::none, {}, 0},
    {"title", K::drop_line, S::none, {}, 0},
    {"subtitle", K::drop_line, S::none, {}, 0},
    {"shorttitlepage", K::drop_line, S::none, {}, 0},
    {"finalout", K::drop_line, S::none, {}, 0},
    {"smallbook", K::drop_line, S::none, {}, 0},
    {"afourpaper", K::drop_line, S::none, {}, 0},
    {"afivepaper", K::drop_line, S::none, {}, 0},
    {"afourlatex", K::drop_line, S::none, {}, 0},
    {"afourwide", K::drop_line, S::none, {}, 0},
    {"bsixpaper", K::drop_line, S::none, {}, 0},
    {"pagesizes", K::drop_line, S::none, {}, 0},
    {"headings", K::drop_line, S::none, {}, 0},
    {"setchapternewpage", K::drop_line, S::none, {}, 0},
    {"everyheading", K::drop_line, S::none, {}, 0},
    {"everyfooting", K::drop_line, S::none, {}, 0},
    {"evenheading", K::drop_line, S::none, {}, 0},
    {"evenfooting", K::drop_line, S::none, {}, 0},
    {"oddheading", K::drop_line, S::none, {}, 0},
    {"oddfooting", K::drop_line, S::none, {}, 0},
    {"everyheadingmarks", K::drop_line, S::none, {}, 0},
    {"everyfootingmarks", K::drop_line, S::none, {}, 0},
    {"evenheadingmarks", K::drop_line, S::none, {}, 0},
    {"evenfootingmarks", K::drop_line, S::none, {}, 0},
    {"oddheadingmarks", K::drop_line, S::none, {}, 0},
    {"oddfootingmarks", K::drop_line, S::none, {}, 0},
    {"thischapter", K::drop_line, S::none, {}, 0},
    {"thischaptername", K::drop_line, S::none, {}, 0},
    {"thischapternum", K::drop_line, S::none, {}, 0},
    {"thisfile", K::drop_line, S::none, {}, 0},
    {"thispage", K::drop_line, S::none, {}, 0},
    {"thistitle", K::drop_line, S::none, {}, 0},
    {"codequoteundirected", K::drop_line, S::none, {}, 0},
    {"codequotebacktick", K::drop_line, S::none, {}, 0},
    {"frenchspacing", K::drop_line, S::none, {}, 0},
    {"allowcodebreaks", K::drop_line, S::none, {}, 0},
    {"paragraphindent", K::drop_line, S::none, {}, 0},
    {"firstparagraphindent", K::drop_line, S::none, {}, 0},
    {"exampleindent", K::drop_line, S::none, {}, 0},
    {"footnotestyle", K::drop_line, S::none, {}, 0},
    {"kbdinputstyle", K::drop_line, S::none, {}, 0},
    {"urefbreakstyle", K::drop_line, S::none, {}, 0},
    {"xrefautomaticsectiontitle", K::drop_line, S::none, {}, 0},
    {"deftypefnnewline", K::drop_line, S::none, {}, 0},
    {"fonttextsize", K::drop_line, S::none, {}, 0},
    {"microtype", K::drop_line, S::none, {}, 0},
    {"novalidate", K::drop_line, S::none, {}, 0},
    {"refill", K::drop_line, S::none, {}, 0},
    {"bye", K::drop_line, S::none, {}, 0},
    {"part", K::drop_line, S::none, {}, 0},
    {"shorttitle", K::drop_line, S::none, {}, 0},
    // ---- headings, with their level
    {"top", K::heading, S::none, {}, 0},
    {"chapter", K::heading, S::none, {}, 1},
    {"unnumbered", K::heading, S::none, {}, 1},
    {"appendix", K::heading, S::none, {}, 1},
    {"majorheading", K::heading, S::none, {}, 1},
    {"chapheading", K::heading, S::none, {}, 1},
    {"centerchap", K::heading, S::none, {}, 1},
    {"section", K::heading, S::none, {}, 2},
    {"unnumberedsec", K::heading, S::none, {}, 2},
    {"appendixsec", K::heading, S::none, {}, 2},
    {"appendixsection", K::heading, S::none, {}, 2},
    {"heading", K::heading, S::none, {}, 2},
    {"subsection", K::heading, S::none, {}, 3},
    {"unnumberedsubsec", K::heading, S::none, {}, 3},
    {"appendixsubsec", K::heading, S::none, {}, 3},
    {"subheading", K::heading, S::none, {}, 3},
    {"subsubsection", K::heading, S::none, {}, 4},
    {"unnumberedsubsubsec", K::heading, S::none, {}, 4},
    {"appendixsubsubsec", K::heading, S::none, {}, 4},
    {"subsubheading", K::heading, S::none, {}, 4},
    // ---- definitions: troff holds the category a shortcut supplies;
    // level 1: the class forms "on", 2: "of"; names ending in x add a tag
    {"deffn", K::definition, S::none, {}, 0},
    {"defun", K::definition, S::none, "Function", 0},
    {"defmac", K::definition, S::none, "Macro", 0},
    {"defspec", K::definition, S::none, "Special Form", 0},
    {"defvr", K::definition, S::none, {}, 0},
    {"defvar", K::definition, S::none, "Variable", 0},
    {"defopt", K::definition, S::none, "User Option", 0},
    {"deftp", K::definition, S::none, {}, 0},
    {"deftypefn", K::definition, S::none, {}, 4},
    {"deftypefun", K::definition, S::none, "Function", 4},
    {"deftypevr", K::definition, S::none, {}, 4},
    {"deftypevar", K::definition, S::none, "Variable", 4},
    {"defop", K::definition, S::none, {}, 1},
    {"defmethod", K::definition, S::none, "Method", 1},
    {"deftypeop", K::definition, S::none, {}, 5},
    {"deftypemethod", K::definition, S::none, "Method", 5},
    {"defcv", K::definition, S::none, {}, 2},
    {"defivar", K::definition, S::none, "Instance Variable", 2},
    {"deftypecv", K::definition, S::none, {}, 6},
    {"deftypeivar", K::definition, S::none, "Instance Variable", 6},
    {"defline", K::definition, S::none, {}, 8},
    {"deftypeline", K::definition, S::none, {}, 12},
};

// The rows by name: an open-addressing table, filled once.  Looking a
// command up costs one short hash and a compare or two.
constexpr std::size_t slots = 1024;

std::size_t hash_name(std::string_view name) {
    std::size_t h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

struct row_index {
    const command_row* slot[slots] = {};
    row_index() {
        for (const command_row& r : rows) {
            std::size_t i = hash_name(r.name) % slots;
            while (slot[i] != nullptr)
                i = (i + 1) % slots;
            slot[i] = &r;
        }
    }
    const command_row* find(std::string_view name) const {
        for (std::size_t i = hash_name(name) % slots; slot[i] != nullptr; i = (i + 1) % slots) {
            if (slot[i]->name == name) return slot[i];
        }
        return nullptr;
    }
};

const row_index& table() {
    static const row_index index;
    return index;
}

} // namespace

const command_row* find_command(std::string_view name) {
    const row_index& t = table();
    if (const command_row* row = t.find(name)) return row;
    // The x forms of the definition commands.
    if (name.size() > 4 && name.starts_with("def") && name.back() == 'x') {
        const command_row* row = t.find(name.substr(0, name.size() - 1));
        if (row != nullptr && row->kind == cmd_kind::definition) return row;
    }
    return nullptr;
}

bool is_texinfo_command(std::string_view name) {
    return find_command(name) != nullptr;
}

bool is_raw_block(std::string_view name) {
    return name == "tex" || name == "html" || name == "xml" || name == "docbook" || name == "latex";
}

bool is_predefined_index(std::string_view name) {
    const command_row* r = find_command(name);
    return r != nullptr && r->kind == cmd_kind::index;
}

} // namespace manfill::extended
