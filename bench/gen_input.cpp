// Writes a deterministic benchmark input: a template t.man and a Texinfo
// source doc.texi in the current folder.
//
//   gen_input KIND BYTES
//
// KIND is one of:
//   manual        a GNU-style manual: about 200 blocks of prose with fonts,
//                 cross references, tables, examples, index entries and
//                 unknown commands, each block referenced once
//   unknown       one block of lines that each hold only an unknown command
//                 with no space or "{" after it
//   longline      one block that is a single line of BYTES bytes
//   longtemplate  a template that is a single line of BYTES bytes
//   atrefs        a template of "@" runs and near-miss references, with 256
//                 blocks whose names share a long prefix
//   braces        one block of brace commands nested BYTES/8 deep
//   nest          one block of @itemize environments nested about BYTES/30
//                 deep, each with one @item, all closed at the end
//   multitable    one block with a three-column @multitable of about
//                 BYTES/22 one-line rows
//   nestmultitable  one block of two-column @multitable environments, each
//                 in a cell of the one before, about BYTES/66 deep, all
//                 closed at the end
//   openmultitable  the same, about BYTES/50 deep, none closed
//   cmdline       one block that is a single line of BYTES bytes dense with
//                 font, glyph, quoting, reference and @w commands
//   footnotes     one block of about BYTES/55 lines that each hold a
//                 @footnote, all listed at the end of the block
//   codevar       one block of "@code{@var{" nested BYTES/13 times, then
//                 closed
//   values        one block that sets about BYTES/30 values with @set, then
//                 reads each with @value
//   indices       one block that makes about BYTES/36 indices with
//                 @defindex, then writes an entry in each
//   nobreak       one block that is a single line of BYTES bytes with no
//                 place to break it: @w{...} around words and punctuation
//
// The output for the same arguments is always the same, byte for byte.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t rng_state = 0x9E3779B97F4A7C15ull;
std::uint32_t next_random() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return static_cast<std::uint32_t>(rng_state >> 11);
}
std::size_t pick(std::size_t n) {
    return next_random() % n;
}

const char* const words[] = {
    "the",    "file",    "input",  "output", "line",    "pattern", "option", "command",
    "is",     "a",       "of",     "to",     "and",     "when",    "with",   "program",
    "prints", "matches", "reads",  "writes", "default", "value",   "each",   "text",
    "buffer", "string",  "number", "error",  "status",  "exit",    "name",   "directory",
    "every",  "only",    "may",    "not",    "if",      "this",    "that",   "are",
};

void write_file(const char* name, const std::string& text) {
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
        std::fclose(f) != 0) {
        std::perror(name);
        std::exit(1);
    }
}

void append_words(std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s += ' ';
        s += words[pick(sizeof words / sizeof *words)];
    }
}

// One sentence of prose with some inline markup.
void append_sentence(std::string& s) {
    switch (pick(10)) {
    case 0:
        s += "The @code{--";
        append_words(s, 1);
        s += "} option ";
        break;
    case 1:
        s += "Each @var{";
        append_words(s, 1);
        s += "} ";
        break;
    case 2:
        s += "With @samp{";
        append_words(s, 2);
        s += "}, ";
        break;
    case 3:
        s += "This is @emph{";
        append_words(s, 1);
        s += "} ";
        break;
    case 4:
        s += "See also @ref{";
        append_words(s, 2);
        s += "}, and ";
        break;
    case 5:
        s += "It @pxref{";
        append_words(s, 2);
        s += "} ";
        break;
    case 6:
        s += "A @file{/etc/";
        append_words(s, 1);
        s += ".conf} ";
        break;
    default: break;
    }
    append_words(s, 4 + pick(10));
    s += pick(4) == 0 ? "@dots{}. " : ". ";
}

void append_paragraph(std::string& s) {
    std::size_t sentences = 2 + pick(4);
    std::size_t col = 0;
    std::string line;
    for (std::size_t i = 0; i < sentences; ++i)
        append_sentence(line);
    // Break into lines of about 70 bytes at spaces.
    for (char c : line) {
        if (c == ' ' && col > 68) {
            s += '\n';
            col = 0;
            continue;
        }
        s += c;
        ++col;
    }
    s += "\n\n";
}

void append_table(std::string& s) {
    s += "@table @option\n";
    for (std::size_t i = 0, n = 3 + pick(5); i < n; ++i) {
        s += "@item -";
        s += static_cast<char>('a' + pick(26));
        s += "\n@itemx --";
        append_words(s, 1);
        s += "=@var{";
        append_words(s, 1);
        s += "}\n@opindex ";
        append_words(s, 1);
        s += '\n';
        append_paragraph(s);
    }
    s += "@end table\n\n";
}

void append_example(std::string& s) {
    s += "@example\n";
    for (std::size_t i = 0, n = 2 + pick(6); i < n; ++i) {
        s += "$ prog -e 's/";
        append_words(s, 1);
        s += "/\\\\1/' ";
        append_words(s, 2);
        s += " | sort\n";
    }
    s += "@end example\n\n";
}

void manual(std::size_t bytes) {
    std::string src = "\\input texinfo\n@setfilename prog.info\n@settitle Prog\n"
                      "@set UPDATED 13 December 2026\n@set VERSION 1.0\n@defcodeindex op\n\n";
    std::string tpl = ".TH PROG 1\n.SH NAME\nprog \\- a program\n";
    const std::size_t blocks = 200;
    const std::size_t per_block = bytes / blocks;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::string name = "BLOCK" + std::to_string(b);
        src += "@node Node " + std::to_string(b) + "\n@chapter Chapter\n@cindex chapter\n\n";
        append_paragraph(src); // text outside any block
        src += "@c !BEGIN " + name + "\n";
        const std::size_t start = src.size();
        src += "@section Section " + std::to_string(b) + "\n";
        while (src.size() - start < per_block) {
            switch (pick(8)) {
            case 0: append_table(src); break;
            case 1: append_example(src); break;
            case 2:
                src += "@cindex ";
                append_words(src, 2);
                src += "\n";
                break;
            case 3:
                src += "@findex ";
                append_words(src, 1);
                src += "\n";
                break;
            default: append_paragraph(src); break;
            }
        }
        src += "@c !END\n\n";
        tpl += ".SH SECTION\n@" + name + "@\n";
    }
    src += "@bye\n";
    write_file("doc.texi", src);
    write_file("t.man", tpl);
}

std::string one_block(const std::string& text) {
    return "@c !BEGIN B\n" + text + "\n@c !END\n";
}

void unknown(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "@frobnicate\n";
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void longline(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += "word @code{x} it's a\\b ";
    }
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void longtemplate(std::size_t bytes) {
    std::string tpl;
    while (tpl.size() < bytes)
        tpl += "text @B@ more text @NOTB@ @@ ";
    tpl += '\n';
    write_file("doc.texi", one_block("short"));
    write_file("t.man", tpl);
}

void atrefs(std::size_t bytes) {
    const std::string prefix(200, 'N');
    std::string src;
    for (int i = 0; i < 256; ++i) {
        src += "@c !BEGIN " + prefix + std::to_string(i) + "\n" + std::to_string(i) + "\n@c !END\n";
    }
    std::string tpl;
    while (tpl.size() < bytes) {
        tpl += "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@";
        tpl += "@" + prefix + "999@ @" + prefix + "X@ @" + prefix.substr(0, 100) + "@\n";
        tpl += "@" + prefix + std::to_string(pick(256)) + "@\n";
    }
    write_file("doc.texi", src);
    write_file("t.man", tpl);
}

void braces(std::size_t bytes) {
    const std::size_t depth = bytes / 8;
    std::string text;
    const char* const openers[] = {"@code{", "@var{", "@w{", "@emph{"};
    for (std::size_t i = 0; i < depth; ++i)
        text += openers[i % 4];
    text += "deep";
    text.append(depth, '}');
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void nest(std::size_t bytes) {
    const std::size_t depth = bytes / 30;
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "@itemize\n@item x\n";
    for (std::size_t i = 0; i < depth; ++i)
        text += "@end itemize\n";
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void multitable(std::size_t bytes) {
    std::string text = "@multitable @columnfractions .3 .3 .4\n";
    while (text.size() < bytes)
        text += "@item a @tab b @tab c\n";
    text += "@end multitable";
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

// Multitables each inside a cell of the one before, closed (or not).
void nested_multitables(std::size_t bytes, bool closed) {
    const std::string open = "@multitable @columnfractions .5 .5\n@item a @tab b\n";
    const std::string end = "@end multitable\n";
    const std::size_t depth = bytes / (open.size() + (closed ? end.size() : 0));
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    for (std::size_t i = 0; closed && i < depth; ++i)
        text += end;
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void cmdline(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "@code{-x} @var{file} @samp{a'b} @emph{it's} @strong{b} @dots{} `q' "
                "@w{no break} @sc{small} @file{/etc/x.conf} @email{a@@b.org} "
                "@uref{https://x.org/a-b, site} @xref{Node}, --- @minus{}1 @TeX{} ";
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void footnotes(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "Some text@footnote{A note with @code{code}.} and more.\n";
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void codevar(std::size_t bytes) {
    const std::size_t depth = bytes / 13;
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "@code{@var{";
    text += "deep";
    text.append(2 * depth, '}');
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void values(std::size_t bytes) {
    const std::size_t n = bytes / 30;
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "@set v" + std::to_string(i) + " x\n";
    for (std::size_t i = 0; i < n; ++i)
        text += "@value{v" + std::to_string(i) + "}\n";
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void indices(std::size_t bytes) {
    const std::size_t n = bytes / 36;
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "@defindex i" + std::to_string(i) + "\n";
    for (std::size_t i = 0; i < n; ++i)
        text += "@i" + std::to_string(i) + "index entry\n";
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

void nobreak(std::size_t bytes) {
    std::string text = "@w{";
    while (text.size() < bytes)
        text += "word x.y-z ";
    text += '}';
    write_file("doc.texi", one_block(text));
    write_file("t.man", ".SH X\n@B@\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_input KIND BYTES\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
    if (kind == "manual")
        manual(bytes);
    else if (kind == "unknown")
        unknown(bytes);
    else if (kind == "longline")
        longline(bytes);
    else if (kind == "longtemplate")
        longtemplate(bytes);
    else if (kind == "atrefs")
        atrefs(bytes);
    else if (kind == "braces")
        braces(bytes);
    else if (kind == "nest")
        nest(bytes);
    else if (kind == "multitable")
        multitable(bytes);
    else if (kind == "nestmultitable")
        nested_multitables(bytes, true);
    else if (kind == "openmultitable")
        nested_multitables(bytes, false);
    else if (kind == "cmdline")
        cmdline(bytes);
    else if (kind == "footnotes")
        footnotes(bytes);
    else if (kind == "codevar")
        codevar(bytes);
    else if (kind == "values")
        values(bytes);
    else if (kind == "indices")
        indices(bytes);
    else if (kind == "nobreak")
        nobreak(bytes);
    else {
        std::fprintf(stderr, "gen_input: unknown kind %s\n", argv[1]);
        return 2;
    }
    return 0;
}
