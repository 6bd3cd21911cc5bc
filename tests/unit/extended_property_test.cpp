// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Generated documents through the extended mode.
//
// A generator builds random Texinfo blocks: paragraphs rich in hyphens,
// quotes, periods, backslashes and lines that begin with "." or "'";
// font commands nested in each other; cross references, URLs and
// footnotes; and every environment of the extended mode nested at random
// inside the others (@table/@ftable/@vtable, @itemize, @enumerate,
// @multitable, @example, @display, @format, @quotation, @verbatim,
// @deffn), with headings at the top level and blank lines anywhere a
// writer puts them.  Each document is converted in-process with
// "manfill --extended" and the page must
//
//   - come with exit status 0 and nothing on standard error;
//   - lint clean under groff -ww and mandoc -Tlint -W warning;
//   - balance .RS and .RE, never closing more than it opened;
//   - use only \fB, \fI, \fR and \f(BI, and be back in roman at every
//     paragraph macro and at the end;
//   - have no blank line outside .EX/.EE and .nf/.fi;
//   - show every word of the input's text when rendered (groff and
//     mandoc, both through col -b).
//
// The seeds are fixed, so a run is repeatable.  MANFILL_PROPERTY_COUNT
// sets how many documents (default 40) and MANFILL_PROPERTY_SEED the first
// seed (default 1): MANFILL_PROPERTY_SEED=17 MANFILL_PROPERTY_COUNT=1
// runs the one document of a failure message again.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "manfill/driver.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- generator

// Builds one random document; words() lists every word of its text that
// a reader must find on the rendered page.
class generator {
  public:
    // Seeds the splitmix state directly, so a generator built from the same seed yields the same
    // document and the same word list; this is what lets one seed from a failure message replay
    // that document.
    explicit generator(std::uint64_t seed) : state_(seed) {}

    // Starts at depth 0, the only depth where headings appear and where 1 to 6 blocks are made;
    // words_ is never cleared, so calling this twice on one generator gathers the words of both
    // documents.
    std::string block() {
        std::string out;
        blocks(0, &out);
        return out;
    }
    // Words appear in the order they were made, duplicates included; heading() pops the @cindex
    // word again, so the list holds only text a reader should see.
    const std::vector<std::string>& words() const { return words_; }

  private:
    // Where inline text stands: what may appear there.
    enum class place { prose, tag, code, heading };

    // Advanced by a fixed step on each next() call, so every document depends only on the seed and
    // the order of calls; adding, removing or reordering any below() call changes every later
    // document for the same seed.
    std::uint64_t state_;
    std::vector<std::string> words_;
    // True only while a footnote's body is being generated, so that token() never puts a footnote
    // inside another footnote.
    bool in_footnote_ = false;

    // splitmix64: the same numbers on every platform and library.
    std::uint64_t next() {
        // The state only ever grows by the constant; the mixing steps work on the copy z, and only
        // that mixed copy is returned.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces by modulo, so the result lies in 0 to n-1 and n must not be zero; for example,
    // below(7) in word() gives 0 to 6.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
    // N comes from the array's type, so every entry can be picked and none past the end.
    template <std::size_t N> const char* pick(const std::array<const char*, N>& from) {
        return from[below(N)];
    }

    // A fresh word of 2 to 8 letters, recorded.
    std::string word() {
        std::string w;
        // below(7) gives 0 to 6, so with 2 added a word has 2 to 8 lowercase letters.
        const std::size_t n = 2 + below(7);
        for (std::size_t i = 0; i < n; ++i)
            w.push_back(static_cast<char>('a' + below(26)));
        // Each word is recorded, even one that ends up inside @var, @code or another command,
        // because its letters still have to reach the page.
        words_.push_back(w);
        return w;
    }
    // Makes 1 to max words: the first, then below(max) more; words(2) gives one or two words.
    std::string words(std::size_t max) {
        std::string s = word();
        for (std::size_t n = below(max); n > 0; --n)
            s += " " + word();
        return s;
    }

    // One token of inline text.
    std::string token(place where, int font_depth) {
        static constexpr std::array<const char*, 12> fonts = {"code",    "var",    "emph", "samp",
                                                              "strong",  "option", "file", "env",
                                                              "command", "kbd",    "t",    "dfn"};
        static constexpr std::array<const char*, 9> glyphs = {
            "@dots{}", "@minus{}", "@bullet{}", "@result{}", "@copyright{}",
            "@tie{}",  "@@",       "@{",        "@}"};
        // Prose draws from cases 0 to 19, and any other place draws only from 0 to 13, so tags,
        // headings and code text never get cross references, URLs, footnotes or the "e.g." case.
        const bool prose = where == place::prose;
        switch (below(prose ? 20 : 14)) {
        case 0:
        case 1:
        // With three cases, a plain word is three times as likely as any other single case.
        case 2: return word();
        case 3: return word() + "-" + word();
        case 4: return "`" + word() + "'";
        case 5: return "``" + word() + "''";
        case 6: return word() + "'s";
        case 7: return word() + (one_in(2) ? "." : ",");
        case 8:
            // Font commands nest at most three deep; their contents are generated as code text, so
            // they never hold references or footnotes.
            if (font_depth < 3)
                return std::string("@") + pick(fonts) + "{" +
                       inline_text(place::code, font_depth + 1, 3) + "}";
            return word();
        case 9: return pick(glyphs);
        // A backslash between two words in the Texinfo text; the page must escape it for both
        // words to show.
        case 10: return word() + "\\" + word();
        case 11:
            // Either "-" or "--" before a word, and one time in three an "=@var{...}" value after
            // it.
            return (one_in(2) ? "-" : "--") + word() + (one_in(3) ? "=@var{" + word() + "}" : "");
        case 12: return "(" + word() + ")";
        case 13: return "@w{" + word() + " " + word() + "}";
        case 14: return "@xref{" + words(2) + "}.";
        case 15: return "(@pxref{" + words(2) + "})";
        // Only the words of the label are recorded; nothing from the URL itself is checked against
        // the rendering.
        case 16: return "@uref{https://example.org/a-b/c.d, " + words(2) + "}";
        // The number in the URL is not a recorded word, so only its presence in the source
        // matters, not on the page.
        case 17: return "@url{https://example.org/" + std::to_string(below(100)) + "}";
        case 18:
            // Only at font depth 0 and outside another footnote; a recorded word carries the
            // footnote marker, and the footnote text is prose of up to seven tokens ending in a
            // period.
            if (!in_footnote_ && font_depth == 0) {
                in_footnote_ = true;
                std::string note = "@footnote{" + inline_text(place::prose, 0, 6) + ".}";
                in_footnote_ = false;
                return word() + note;
            }
            return word();
        // Reached only by case 19 in prose; "e.g." and "etc." put periods inside a sentence, and
        // their letters are not recorded words.
        default: return "e.g. " + word() + " etc.";
        }
    }

    // Up to max tokens on one line.
    std::string inline_text(place where, int font_depth, std::size_t max) {
        // One to max tokens joined by single spaces; below(max) picks how many come after the
        // first.
        std::string s = token(where, font_depth);
        for (std::size_t n = below(max); n > 0; --n)
            s += " " + token(where, font_depth);
        return s;
    }

    void paragraph(std::string* out) {
        // One to three lines; one line in six starts with "." or "'", which roff would read as a
        // control line unless the conversion guards it.
        for (std::size_t lines = 1 + below(3); lines > 0; --lines) {
            if (one_in(6)) *out += one_in(2) ? "." : "'"; // a line that would be a request
            *out += inline_text(place::prose, 0, 8) + "\n";
        }
    }

    // A line of an example: code text, a few commands, odd characters.
    std::string example_line() {
        static constexpr std::array<const char*, 10> odd = {
            "$", "|", "'x'", "\"q\"", "\\n", "a\\b", "-o", "--long-opt", "@@", "@{@}"};
        std::string s;
        // One line in six starts with "." or "'" and one in four is indented by four spaces; both
        // must survive in the example's no-fill text.
        if (one_in(6)) s += one_in(2) ? "." : "'";
        if (one_in(4)) s += "    ";
        for (std::size_t n = 1 + below(5); n > 0; --n) {
            switch (below(6)) {
            case 0: s += pick(odd); break;
            case 1: s += "@var{" + word() + "}"; break;
            case 2: s += "@code{" + word() + "}"; break;
            default: s += word(); break;
            }
            // The space goes only between items, so no line ends in a trailing blank.
            s += n > 1 ? " " : "";
        }
        return s + "\n";
    }

    // A line of @verbatim: no command is read there.
    std::string verbatim_line() {
        // Fragments that look like Texinfo or roff syntax; inside @verbatim they are plain text,
        // and each is followed by a space and a recorded word.
        static constexpr std::array<const char*, 8> odd = {"@code{", "}", "{", "@end",
                                                           "\\fB",   "@", "'", "`"};
        std::string s;
        if (one_in(5)) s += ".";
        for (std::size_t n = 1 + below(4); n > 0; --n) {
            s += one_in(3) ? std::string(pick(odd)) + " " + word() : word();
            s += n > 1 ? " " : "";
        }
        return s + "\n";
    }

    // One of three table kinds with one of nine item formats; each item has a tag line, one time
    // in three an @itemx line, and in four of five items a body of blocks one level deeper.
    void table(int depth, std::string* out) {
        static constexpr std::array<const char*, 3> kinds = {"table", "ftable", "vtable"};
        static constexpr std::array<const char*, 9> formats = {
            "@code", "@asis", "@option", "@var", "@samp", "@emph", "@strong", "@kbd", "@file"};
        const char* kind = pick(kinds);
        *out += std::string("@") + kind + " " + pick(formats) + "\n";
        for (std::size_t items = 1 + below(3); items > 0; --items) {
            *out += "@item " + inline_text(place::tag, 1, 3) + "\n";
            if (one_in(3)) *out += "@itemx " + inline_text(place::tag, 1, 2) + "\n";
            if (!one_in(5)) blocks(depth + 1, out);
        }
        *out += std::string("@end ") + kind + "\n";
    }

    void list(int depth, std::string* out) {
        // The empty mark gives a bare "@itemize" line.
        static constexpr std::array<const char*, 6> marks = {"@bullet", "@minus", "@w{}",
                                                             "*",       "--",     ""};
        static constexpr std::array<const char*, 5> starts = {"", " 1", " 3", " a", " C"};
        const bool numbered = one_in(2);
        const char* kind = numbered ? "enumerate" : "itemize";
        *out += std::string("@") + kind;
        const char* arg = numbered ? pick(starts) : pick(marks);
        // Only a nonempty itemize mark needs a separating space; the enumerate starts carry their
        // own leading space, and "" leaves "@enumerate" bare.
        if (!numbered && *arg != '\0') *out += " ";
        *out += std::string(arg) + "\n";
        for (std::size_t items = 1 + below(3); items > 0; --items) {
            // Half the items have text on the @item line and sometimes a body; the other half have
            // a bare @item followed by blocks, so no item is left empty.
            if (one_in(2)) {
                *out += "@item " + inline_text(place::prose, 0, 5) + "\n";
                if (one_in(2)) blocks(depth + 1, out);
            } else {
                *out += "@item\n";
                blocks(depth + 1, out);
            }
        }
        *out += std::string("@end ") + kind + "\n";
    }

    void multitable(std::string* out) {
        // Two or three columns, declared either by column fractions or by prototype rows; the
        // table takes no depth and nests no blocks.
        const std::size_t columns = 2 + below(2);
        if (one_in(2)) {
            *out += columns == 2 ? "@multitable @columnfractions .3 .7\n"
                                 : "@multitable @columnfractions .2 .3 .5\n";
        } else {
            *out += columns == 2 ? "@multitable {aaaa} {bbbbbbbb}\n"
                                 : "@multitable {aaaa} {bbbbbbbb} {cccccc}\n";
        }
        for (std::size_t rows = 1 + below(3); rows > 0; --rows) {
            *out += one_in(4) ? "@headitem " : "@item ";
            *out += inline_text(place::tag, 1, 2);
            // The loop adds below(columns) @tab cells, so a row has 1 to columns cells; for
            // example, with 3 columns and below() giving 2, c runs 3 then 2 and the row gets three
            // cells.
            for (std::size_t c = 1 + below(columns); c > 1; --c) {
                *out += one_in(3) ? "\n@tab " : " @tab ";
                *out += inline_text(place::tag, 1, 2);
            }
            *out += "\n";
        }
        *out += "@end multitable\n";
    }

    void display(int depth, std::string* out) {
        // Of eight cases, two make an example-like block, two @display or @format, two @quotation,
        // one @verbatim and one @deffn.
        switch (below(8)) {
        case 0:
        case 1: {
            static constexpr std::array<const char*, 3> kinds = {"example", "smallexample", "lisp"};
            const char* kind = pick(kinds);
            *out += std::string("@") + kind + "\n";
            for (std::size_t n = 1 + below(4); n > 0; --n)
                *out += one_in(6) ? "\n" : example_line();
            *out += std::string("@end ") + kind + "\n";
            return;
        }
        case 2:
        case 3: {
            const char* kind = one_in(2) ? "display" : "format";
            *out += std::string("@") + kind + "\n";
            for (std::size_t n = 1 + below(3); n > 0; --n)
                *out += inline_text(place::tag, 0, 5) + "\n";
            *out += std::string("@end ") + kind + "\n";
            return;
        }
        case 4:
        case 5:
            *out += "@quotation";
            // The optional quotation argument is a recorded word, so it must show on the page too.
            if (one_in(2)) *out += " " + word();
            *out += "\n";
            blocks(depth + 1, out);
            *out += "@end quotation\n";
            return;
        case 6:
            *out += "@verbatim\n";
            for (std::size_t n = 1 + below(3); n > 0; --n)
                *out += verbatim_line();
            *out += "@end verbatim\n";
            return;
        default:
            *out += "@deffn ";
            *out += one_in(2) ? word() : "{" + words(2) + "}";
            *out += " " + word() + " @var{" + word() + "}";
            if (one_in(2)) *out += " [@var{" + word() + "}]";
            *out += "\n";
            // The @deffnx line's two words are recorded, so that second header line must show as
            // well.
            if (one_in(3)) *out += "@deffnx " + word() + " " + word() + "\n";
            if (!one_in(4)) blocks(depth + 1, out);
            *out += "@end deffn\n";
            return;
        }
    }

    // Called only at depth 0; deeper levels put an @center line in its place.
    void heading(std::string* out) {
        static constexpr std::array<const char*, 6> kinds = {
            "@section", "@subsection", "@subsubsection", "@heading", "@subheading", "@unnumbered"};
        *out += std::string(pick(kinds)) + " " + inline_text(place::heading, 1, 3) + "\n";
        if (one_in(2)) {
            *out += "@cindex " + word() + "\n";
            // word() pushed the index word last, so pop_back removes exactly that one and leaves
            // the heading's own words.
            words_.pop_back(); // index entries are not shown
        }
    }

    void blocks(int depth, std::string* out) {
        // One to six blocks at the top level and one to three below it.
        for (std::size_t n = 1 + below(depth == 0 ? 6 : 3); n > 0; --n) {
            // Below depth 4 there are ten kinds: 0 to 2 paragraphs, 3 a blank line, 4 a heading or
            // @center, 5 a table, 6 a list, 7 a multitable, 8 and 9 displays; from depth 4 on only
            // the first four kinds remain, so nesting stops there.
            const std::size_t kind = below(depth < 4 ? 10 : 4);
            if (kind < 3) {
                paragraph(out);
            } else if (kind == 3) {
                *out += "\n";
            } else if (kind == 4) {
                if (depth == 0) {
                    heading(out);
                } else {
                    *out += "@center " + inline_text(place::tag, 0, 3) + "\n";
                }
            } else if (kind == 5) {
                table(depth, out);
            } else if (kind == 6) {
                list(depth, out);
            } else if (kind == 7) {
                multitable(out);
            } else {
                display(depth, out);
            }
            // One block in four is followed by an extra blank line, so blank lines also come
            // between blocks and right before @end lines.
            if (one_in(4)) *out += "\n";
        }
    }
};

// ---------------------------------------------------------------- the runs

std::string read_file(const fs::path& path) {
    // A file that cannot be opened yields an empty string; this is what a sample's page holds when
    // conversion writes none.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The standard output of a shell command.
std::string shell_output(const std::string& command) {
    // Only standard output is read; standard error goes wherever the command's own redirections
    // send it, which is why callers pass suffixes such as "2>&1".
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The message is not empty, so any check that treats nonempty output as a failure also fails
    // here.
    if (pipe == nullptr) return "popen failed: " + command;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string quoted(const fs::path& path) {
    // Wraps the path in single quotes and turns each ' into '\'' (close, escaped quote, reopen);
    // for example, a'b becomes 'a'\''b'.
    std::string q = "'";
    for (char c : path.string())
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::size_t env_number(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    // An unset or empty variable gives the fallback; otherwise strtoull reads base 10, and text
    // without leading digits gives 0, which leaves no samples.
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// The template's head; the page must repeat these lines right after its first line, and failure
// reports show the page without them.
constexpr std::string_view page_head = ".TH T 1 2026-01-02 \"t 1.0\" \"User Commands\"\n"
                                       ".SH NAME\n"
                                       "t \\- a generated page\n"
                                       ".SH DESCRIPTION\n";

struct sample {
    std::uint64_t seed = 0;
    std::string source; // the block's text
    std::vector<std::string> words;
    // -1 until convert() sets the real exit status.
    int status = -1;
    std::string errors; // standard error
    std::string page;
};

// The documents are converted once for the whole suite (in-process, which
// is cheap); groff and mandoc run only in the tests that need them.
class ExtendedProperty : public ::testing::Test {
  protected:
    // Shared by all the tests in the suite and filled once in SetUpTestSuite.
    static std::vector<sample> samples;
    static fs::path folder; // scratch: template, source, page
    static std::string setup_error;

    // On any setup failure it sets setup_error and returns, and SetUp then fails each test with
    // that message.
    static void SetUpTestSuite() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a
        // writable string.
        std::string pattern = (fs::temp_directory_path() / "manfill-property-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            setup_error = "cannot make a scratch folder";
            return;
        }
        folder = pattern;
        const fs::path man_in = folder / "t.man", texi = folder / "doc.texi", page = folder / "t.1",
                       err = folder / "err";
        // The template is the page head followed by one line "@B@"; the Texinfo source below marks
        // the generated text with "@c !BEGIN B" and "@c !END".
        write_file(man_in, std::string(page_head) + "@B@\n");

        const std::size_t first = env_number("MANFILL_PROPERTY_SEED", 1);
        const std::size_t count = env_number("MANFILL_PROPERTY_COUNT", 40);
        // Each seed from first up to first+count-1 gives one sample; the same scratch files are
        // overwritten for every seed.
        for (std::size_t seed = first; seed < first + count; ++seed) {
            sample s;
            s.seed = seed;
            generator g(seed);
            s.source = g.block();
            s.words = g.words();
            write_file(texi, "\\input texinfo\n@setfilename t.info\n@settitle T\n\n"
                             "@node Top\n@top T\n\n@c !BEGIN B\n" +
                                 s.source + "@c !END\n\n@bye\n");
            // Removes the previous seed's page first, so a conversion that writes nothing leaves
            // an empty page rather than an old one.
            fs::remove(page);
            s.status = convert(man_in, texi, page, err);
            s.errors = read_file(err);
            s.page = read_file(page);
            samples.push_back(std::move(s));
        }
    }

    static void TearDownTestSuite() {
        if (!folder.empty()) fs::remove_all(folder);
        samples.clear();
    }

    // manfill -x -o PAGE TEMPLATE SOURCE, in-process, standard error to ERR.
    static int convert(const fs::path& man_in, const fs::path& texi, const fs::path& page,
                       const fs::path& err) {
        // Flushes first so that output already buffered goes to the real standard error before
        // descriptor 2 is redirected.
        std::fflush(stderr);
        const int saved = ::dup(2);
        std::FILE* sink = std::fopen(err.c_str(), "w");
        ::dup2(::fileno(sink), 2);
        // The argument strings are locals that outlive the call, because argv needs writable char*
        // pointers into them.
        std::string a0 = "manfill", a1 = "-x", a2 = "-o", a3 = page.string(), a4 = man_in.string(),
                    a5 = texi.string();
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
        // argc is 6 and argv[6] is the null pointer that ends the list.
        const int status = manfill::manfill_main(6, argv);
        // Flushes again before restoring descriptor 2, so everything manfill wrote lands in the
        // error file rather than on the console.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(sink);
        return status;
    }

    // Fails the test, naming the package, unless groff, mandoc and col are
    // installed.
    static void require_tools() {
        // Checks each tool with "command -v" through the shell and lists every missing one, with
        // col's package named differently from the tool.
        std::string missing;
        for (const char* tool : {"groff", "mandoc", "col"}) {
            const std::string name = tool;
            if (std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) != 0) {
                missing += name + " is not installed; install it with: apt-get install -y " +
                           (name == "col" ? "bsdextrautils" : name) + "\n";
            }
        }
        // GTEST_FAIL returns only from this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        if (!missing.empty()) GTEST_FAIL() << missing;
    }

    // What "COMMAND PAGE SUFFIX" writes, PAGE being a file that holds the
    // sample's page.
    static std::string on_page(const sample& s, const std::string& command,
                               const std::string& suffix) {
        // The same scratch file check.1 is rewritten for every sample and every command.
        const fs::path page = folder / "check.1";
        write_file(page, s.page);
        return shell_output(command + " " + quoted(page) + " " + suffix);
    }

    void SetUp() override {
        if (!setup_error.empty()) GTEST_FAIL() << setup_error;
    }

    // Checks every sample; check returns "" or what is wrong.  At most
    // three failures are shown, each with the document.
    template <typename Check> void for_each_sample(Check check) {
        // Fails at once when no sample was made, for example with a count of 0.
        ASSERT_FALSE(samples.empty());
        std::size_t failures = 0;
        for (const sample& s : samples) {
            const std::string problem = check(s);
            if (problem.empty()) continue;
            // Failures past the third are still counted but not printed; the total follows the
            // loop.
            if (++failures > 3) continue;
            ADD_FAILURE() << "seed " << s.seed << " (MANFILL_PROPERTY_SEED=" << s.seed
                          << " MANFILL_PROPERTY_COUNT=1): " << problem << "\n--- block:\n"
                          << s.source << "--- page:\n"
                          << s.page.substr(std::min(s.page.size(), page_head.size()));
        }
        if (failures > 3) ADD_FAILURE() << failures << " documents fail in all";
    }
};

std::vector<sample> ExtendedProperty::samples;
fs::path ExtendedProperty::folder;
std::string ExtendedProperty::setup_error;

// getline drops each '\n'; a last line with no newline still counts, and a final newline adds no
// empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Matches only "." followed by exactly the name and then a space or the line's end; for "P", ".P"
// and ".P x" match but ".PP" does not, and lines starting with "'" never match.
bool is_macro(const std::string& line, std::string_view name) {
    if (line.size() < name.size() + 1 || line[0] != '.') return false;
    if (line.compare(1, name.size(), name) != 0) return false;
    return line.size() == name.size() + 1 || line[name.size() + 1] == ' ';
}

TEST_F(ExtendedProperty, ConvertsWithoutDiagnostics) {
    for_each_sample([](const sample& s) -> std::string {
        if (s.status != 0) return "exit status " + std::to_string(s.status);
        if (!s.errors.empty()) return "standard error:\n" + s.errors;
        // The generated-by comment, then the template's lines.
        const std::size_t first_end = s.page.find('\n') + 1;
        // rfind from position 0 is a prefix test: the page must begin with the generated-by
        // comment.
        if (s.page.rfind(".\\\" Generated by manfill ", 0) != 0 ||
            s.page.compare(first_end, page_head.size(), page_head) != 0) {
            return "the template's lines are not first";
        }
        return "";
    });
}

TEST_F(ExtendedProperty, LintsClean) {
    ASSERT_NO_FATAL_FAILURE(require_tools());
    for_each_sample([](const sample& s) -> std::string {
        // groff's warnings go to standard error, mandoc's to standard output.
        const std::string groff =
            on_page(s, "groff -K utf-8 -man -ww -z -Tutf8", "2>&1 >/dev/null");
        if (!groff.empty()) return "groff -ww:\n" + groff;
        const std::string mandoc = on_page(s, "mandoc -Tlint -W warning", "2>&1");
        if (!mandoc.empty()) return "mandoc -Tlint -W warning:\n" + mandoc;
        return "";
    });
}

TEST_F(ExtendedProperty, InsetsBalance) {
    for_each_sample([](const sample& s) -> std::string {
        // Signed, so one .RE too many shows up as a negative depth on the line where it happens.
        long depth = 0;
        std::size_t number = 0;
        for (const std::string& line : lines_of(s.page)) {
            ++number;
            if (is_macro(line, "RS")) ++depth;
            // The decrement happens only on a .RE line, because && stops at the first false test.
            if (is_macro(line, "RE") && --depth < 0) {
                return ".RE without .RS at page line " + std::to_string(number);
            }
        }
        if (depth != 0) return std::to_string(depth) + " .RS left open at the end";
        return "";
    });
}

// The font state of text lines, from their \f escapes.  Macro lines
// (.B, .SS ...) set their own font and are not followed.
TEST_F(ExtendedProperty, FontsReturnToRoman) {
    for_each_sample([](const sample& s) -> std::string {
        // At each of these macros the font must already be back to roman.
        static constexpr std::array<std::string_view, 13> breaks = {
            "PP", "LP", "P", "IP", "TP", "TQ", "SS", "SH", "RS", "RE", "EX", "EE", "nf"};
        // 'R', 'B' and 'I' stand for those fonts, and 'X' for \f(BI.
        char font = 'R';
        std::size_t number = 0;
        for (const std::string& line : lines_of(s.page)) {
            ++number;
            const std::string at = " at page line " + std::to_string(number) + ": " + line;
            // Control lines are not scanned for \f escapes; they are only checked against the
            // macros in breaks.
            if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
                for (std::string_view name : breaks) {
                    if (is_macro(line, name) && font != 'R') {
                        return std::string("font ") + font + " still on" + at;
                    }
                }
                continue;
            }
            // The character after each backslash is consumed, so an escaped backslash followed by
            // "fB" is not read as a font change; a lone backslash at the line's end is ignored.
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                if (line[i] != '\\') continue;
                const char c = line[++i];
                if (c != 'f') continue;
                const std::string_view rest = std::string_view(line).substr(i + 1);
                // \f(BI sets 'X' and skips its three characters; any other form, such as \fP or
                // \f[...], is reported.
                if (rest.starts_with("(BI")) {
                    font = 'X';
                    i += 3;
                } else if (!rest.empty() && (rest[0] == 'B' || rest[0] == 'I' || rest[0] == 'R')) {
                    font = rest[0];
                    i += 1;
                } else {
                    return "a font escape other than \\fB, \\fI, \\fR, \\f(BI" + at;
                }
            }
        }
        if (font != 'R') return std::string("font ") + font + " still on at the end";
        return "";
    });
}

TEST_F(ExtendedProperty, BlankLinesOnlyInNoFill) {
    for_each_sample([](const sample& s) -> std::string {
        // .EX or .nf turns no-fill on and .EE or .fi turns it off; a line holding only spaces or
        // tabs counts as blank.
        bool no_fill = false;
        std::size_t number = 0;
        for (const std::string& line : lines_of(s.page)) {
            ++number;
            if (is_macro(line, "EX") || is_macro(line, "nf")) no_fill = true;
            if (is_macro(line, "EE") || is_macro(line, "fi")) no_fill = false;
            if (!no_fill && line.find_first_not_of(" \t") == std::string::npos) {
                return "blank line in filled text at page line " + std::to_string(number);
            }
        }
        return "";
    });
}

// The words of a rendering, lower-cased, split at every byte that is not
// an ASCII letter or digit; words broken by hyphenation at a line end are
// counted both joined and apart.
std::set<std::string> words_of(const std::string& rendered) {
    // joined is the rendering with each line-end hyphen, whether '-' or U+2010, removed together
    // with the newline and the next line's leading spaces; "exam-\n   ple" becomes "example".
    std::string joined;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        std::size_t hyphen = 0;
        if (rendered[i] == '-') hyphen = 1;
        if (rendered.compare(i, 3, "\xE2\x80\x90") == 0) hyphen = 3; // U+2010 HYPHEN
        if (hyphen != 0 && i + hyphen < rendered.size() && rendered[i + hyphen] == '\n') {
            i += hyphen;
            while (i + 1 < rendered.size() && rendered[i + 1] == ' ')
                ++i;
            continue;
        }
        joined += rendered[i];
    }
    std::set<std::string> words;
    // Both texts are split, so a hyphenated word gives "exam", "ple" and "example", and each
    // recorded word can match either form.
    for (const std::string* text : std::array<const std::string*, 2>{&rendered, &joined}) {
        std::string w;
        // The appended space flushes the last word of the text.
        for (char c : *text + " ") {
            // Only ASCII letters and digits build words; bytes of 0x80 and above separate words
            // whatever the locale says.
            if (std::isalnum(static_cast<unsigned char>(c)) != 0 &&
                static_cast<unsigned char>(c) < 0x80) {
                w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else if (!w.empty()) {
                words.insert(w);
                w.clear();
            }
        }
    }
    return words;
}

TEST_F(ExtendedProperty, EveryWordIsRendered) {
    ASSERT_NO_FATAL_FAILURE(require_tools());
    for_each_sample([](const sample& s) -> std::string {
        static const std::array<std::pair<const char*, const char*>, 2> renderers = {
            std::pair{"groff", "groff -K utf-8 -man -Tutf8 -P-c"},
            std::pair{"mandoc", "mandoc -Tutf8"}};
        for (const auto& [name, command] : renderers) {
            const std::string rendered = on_page(s, command, "2>/dev/null | col -b -x");
            const std::set<std::string> shown = words_of(rendered);
            std::string missing;
            // Recorded words are all lowercase letters, so they match the lowered set directly;
            // every missing word is listed, and a repeated word is listed again.
            for (const std::string& w : s.words) {
                if (shown.count(w) == 0) missing += " " + w;
            }
            if (!missing.empty()) {
                return std::string(name) + " does not show:" + missing + "\n--- " + name +
                       " rendering:\n" + rendered;
            }
        }
        return "";
    });
}

} // namespace
