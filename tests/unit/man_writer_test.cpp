// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's man writer, through its public interface only: what
// a sequence of calls writes to the page, byte for byte.  Each table is
// one behaviour; each case a sequence of calls and the exact page text.
// finish_block() ends every case; the last line end is the template's,
// so no page here ends in one.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "capture.h"
#include "extended/man_writer.h"

namespace manfill::extended {
namespace {

using testing::captured;

// One row of a WriterTable instantiation: a label, the calls made between construction and
// finish_block(), and the exact page.
struct writer_case {
    const char* what;
    std::function<void(man_writer&)> calls;
    std::string page;
    bool at_line_start = true; // the block's reference stands first on its line
};

// Lets gtest name a failing parameter by its label instead of printing the bytes of a
// std::function.
void PrintTo(const writer_case& c, std::ostream* os) {
    *os << c.what;
}

// finish_block() always runs last, so open fonts, open insets and the \& of a final stop appear on
// the page being compared.
std::string page_of(const std::function<void(man_writer&)>& calls, bool at_line_start = true) {
    return captured([&](byte_sink& out) {
        man_writer w(out, at_line_start);
        calls(w);
        w.finish_block();
    });
}

void prose(man_writer& w, std::string_view s) {
    w.put(s, text_context::prose);
}
void code(man_writer& w, std::string_view s) {
    w.put(s, text_context::code);
}
// Opens the font, puts one text and closes it, so the font's escapes surround exactly that text.
void in_font(man_writer& w, font f, std::string_view s, text_context ctx = text_context::prose) {
    w.push_font(f);
    w.put(s, ctx);
    w.pop_font();
}
// "w01 w02 ... wNN": words of three bytes, four with their separator.
std::string numbered(int n, int first = 1) {
    std::string s;
    for (int i = first; i < first + n; ++i) {
        if (!s.empty()) s += ' ';
        s += 'w';
        s += static_cast<char>('0' + i / 10);
        s += static_cast<char>('0' + i % 10);
    }
    return s;
}

class WriterTable : public ::testing::TestWithParam<writer_case> {};

TEST_P(WriterTable, WritesThePage) {
    const writer_case& c = GetParam();
    // at_line_start is passed through so a row can start on the template's open line.
    EXPECT_EQ(page_of(c.calls, c.at_line_start), c.page) << c.what;
}

// ------------------------------------------------------------ filling

// Text given to put() and to put_words() makes the same page: the two are
// one operation, the second only faster for single-spaced words.
struct fill_case {
    const char* what;
    std::string text;
    std::string page;
};
void PrintTo(const fill_case& c, std::ostream* os) {
    *os << c.what;
}
class Filling : public ::testing::TestWithParam<fill_case> {};

TEST_P(Filling, PutAndPutWordsWriteTheSameLines) {
    const fill_case& c = GetParam();
    // Each call runs on a writer of its own, and the two pages must equal the same expected text.
    EXPECT_EQ(page_of([&](man_writer& w) { w.put(c.text, text_context::prose); }), c.page)
        << c.what << " (put)";
    EXPECT_EQ(page_of([&](man_writer& w) { w.put_words(c.text, text_context::prose); }), c.page)
        << c.what << " (put_words)";
}

// Traces: numbered(20) + "x" is 80 bytes, one too many, so the break falls before "w20x".
// numbered(18) is 71 bytes; " e.g." brings it to 76 and the \& to 78, and " more" no longer fits.
// numbered(19) is 75; " ab." would end exactly at 79, but the \& a final stop needs would make 81,
// so "ab." moves down, and "x.)" moves too because the closer keeps the dot a stop.
INSTANTIATE_TEST_SUITE_P(
    ManWriter, Filling,
    ::testing::Values(
        fill_case{"words", "one two three", "one two three"},
        fill_case{"spaces collapse to one separator", "one   two  three", "one two three"},
        fill_case{"no separator at the start or end of a line", "  lead and trail  ",
                  "lead and trail"},
        fill_case{"a line of exactly 79 bytes stays whole", numbered(20), numbered(20)},
        fill_case{"80 bytes break at the last separator that fits", numbered(20) + "x",
                  numbered(19) + "\n" + "w20x"},
        fill_case{"a long text fills lines of at most 79 bytes", numbered(45),
                  numbered(20) + "\n" + numbered(20, 21) + "\n" + numbered(5, 41)},
        fill_case{"a word longer than a line stands alone, broken after",
                  "a " + std::string(100, 'x') + " b", "a\n" + std::string(100, 'x') + "\nb"},
        fill_case{"a word that moves to a new line starting with a period is guarded",
                  numbered(19) + " .dotfile", numbered(19) + "\n\\&.dotfile"},
        fill_case{"and one starting with an apostrophe", numbered(19) + " 'quoted'",
                  numbered(19) + "\n\\&'quoted'"},
        fill_case{"a period that ends a broken line is no sentence end",
                  numbered(18) + " e.g. more", numbered(18) + " e.g.\\&\nmore"},
        fill_case{"room is kept for that \\&", numbered(19) + " ab. more",
                  numbered(19) + "\nab. more"},
        fill_case{"closing punctuation after the period keeps it a stop",
                  numbered(19) + " x.) more", numbered(19) + "\nx.) more"},
        fill_case{"a period in mid-line is plain", "a.b c. d", "a.b c. d"}));

// Code in a display given to put_display_code() makes the page put(text,
// code) makes: the text after some other text of the line (before), in
// bold, then a tab (which shows the column) and the end of the display
// (which shows whether the line ends in a sentence stop: \& after it).
struct display_case {
    const char* what;
    std::string before;
    std::string text;
};
void PrintTo(const display_case& c, std::ostream* os) {
    *os << c.what;
}
class DisplayCode : public ::testing::TestWithParam<display_case> {};

TEST_P(DisplayCode, PutDisplayCodeWritesWhatPutWrites) {
    const display_case& c = GetParam();
    // Both pages are in no-fill, begin with the code text "before" and switch to bold; only the
    // middle differs. The tab after it shows the column reached, and ending no-fill shows whether
    // a final stop got \&.
    const auto page = [&](bool display) {
        return page_of([&](man_writer& w) {
            w.set_nofill(true);
            code(w, c.before);
            w.push_font(font::bold);
            if (display) {
                w.put_display_code(c.text);
            } else {
                code(w, c.text);
            }
            code(w, "\t");
            w.set_nofill(false);
        });
    };
    EXPECT_EQ(page(true), page(false)) << c.what;
}

// Each '~' and '^' of code becomes a four-byte escape (\(ti, \(ha), so the last case makes a line
// far longer than 79 bytes, which no-fill must still keep whole.
INSTANTIATE_TEST_SUITE_P(
    ManWriter, DisplayCode,
    ::testing::Values(display_case{"a command line", "", "$ prog -e 's/a/\\\\1/' x | sort"},
                      display_case{"every escape of code", "", "a\\b-c'd`e^f~g\"h"},
                      display_case{"a period first on the line is guarded", "", ".start"},
                      display_case{"but not after blanks", "", "  .indented"},
                      display_case{"nor after other text", "x", ".y"},
                      display_case{"tabs first and inside", "ab", "\t.x\ty  \tz"},
                      display_case{"blanks only: no font is written", "x", "  \t "},
                      display_case{"a stop, closers and blanks after it", "", "end.)\" ' "},
                      display_case{"closers only keep the stop before them", "x?", ")]"},
                      display_case{"a stop ended by a word", "", "a. b"},
                      display_case{"long plain stretches with a tab between", "ab",
                                   std::string(40, 'a') + "\t" + std::string(37, 'b') + "-c"},
                      display_case{"longer than a step, every byte four wide", "",
                                   std::string(70, '~') + "\t-" + std::string(70, '^') + "!"}));

// The rest of filling: no-fill text, unbreakable text, markup, the line
// the template leaves open.
INSTANTIATE_TEST_SUITE_P(
    Fill, WriterTable,
    ::testing::Values(writer_case{"no-fill text keeps its spaces and line ends, and never wraps",
                                  [](man_writer& w) {
                                      // No-fill keeps the double blank, the empty line and a
                                      // 92-byte line unbroken.
                                      w.set_nofill(true);
                                      prose(w, "a  b\n\n" + std::string(90, 'y') + " z\n");
                                      w.set_nofill(false);
                                  },
                                  "a  b\n\n" + std::string(90, 'y') + " z"},
                      writer_case{"no-fill tabs stop every eight columns of the display's line",
                                  [](man_writer& w) {
                                      // end_line() ends the filled line, so the separator owed
                                      // after "filled" is dropped. Tabs become blanks up to the
                                      // next multiple of eight: "ab" plus six blanks reaches
                                      // column 8, and a tab first on a line gives eight blanks.
                                      prose(w, "filled");
                                      w.space();
                                      w.set_nofill(true);
                                      w.end_line();
                                      prose(w, "ab\tc\n\td\n");
                                      w.set_nofill(false);
                                  },
                                  "filled\nab      c\n        d"},
                      writer_case{"no-fill lines lose trailing blanks",
                                  [](man_writer& w) {
                                      // Blanks before a no-fill line end are dropped; the line end
                                      // itself is kept.
                                      w.set_nofill(true);
                                      prose(w, "a   \nb");
                                      w.set_nofill(false);
                                  },
                                  "a\nb"},
                      writer_case{"unbreakable text: spaces are \"\\ \" and never break",
                                  [](man_writer& w) {
                                      prose(w, numbered(18) + " ");
                                      w.set_unbreakable(true);
                                      prose(w, "one two three");
                                      w.set_unbreakable(false);
                                      prose(w, " end");
                                  },
                                  numbered(18) + "\none\\ two\\ three end"},
                      writer_case{"a hard space is no place to break",
                                  [](man_writer& w) {
                                      // numbered(19) + " ab" is 78 bytes; the hard space allows no
                                      // break before "cd", so "ab" goes down together with it.
                                      prose(w, numbered(19) + " ab");
                                      w.hard_space();
                                      prose(w, "cd more");
                                  },
                                  numbered(19) + "\nab\\ cd more"},
                      writer_case{"no-wrap text stays on one line",
                                  [](man_writer& w) {
                                      // numbered(25) is 99 bytes, yet it stays on one line.
                                      w.set_no_wrap(true);
                                      prose(w, numbered(25));
                                      w.set_no_wrap(false);
                                  },
                                  numbered(25)},
                      writer_case{"markup: its spaces are separators where the line may break",
                                  [](man_writer& w) {
                                      // The markup's bytes count toward the line: "\fBab\fR" is 9
                                      // bytes, and 71 + 1 + 9 = 81 passes 79, so the markup starts
                                      // a new line; its later blanks stay break points.
                                      prose(w, numbered(18) + " ");
                                      w.put_markup("\\fBab\\fR cd\\(em ef");
                                  },
                                  numbered(18) + "\n\\fBab\\fR cd\\(em ef"},
                      writer_case{"glyphs are written as they are",
                                  [](man_writer& w) {
                                      // No separator is added around a glyph, so it joins the
                                      // words on both sides.
                                      prose(w, "a");
                                      w.put_glyph("\\(em");
                                      prose(w, "b");
                                  },
                                  "a\\(emb"},
                      writer_case{"tabs and line ends in filled text are separators",
                                  [](man_writer& w) { prose(w, "one\t\ttwo\nthree \n four"); },
                                  "one two three four"},
                      writer_case{"upper case inside @sc",
                                  [](man_writer& w) {
                                      // Letters become upper case while the digit and the hyphen
                                      // stay; after set_upper(false) the text is written as given.
                                      w.set_upper(true);
                                      prose(w, "small caps-1");
                                      w.set_upper(false);
                                      prose(w, " rest");
                                  },
                                  "SMALL CAPS-1 rest"},
                      writer_case{"text continues the template's line where the reference stood",
                                  [](man_writer& w) { prose(w, "more text"); }, "more text",
                                  /*at_line_start=*/false},
                      writer_case{"a request there starts a line of its own",
                                  [](man_writer& w) {
                                      // With the template's line still open, the request first
                                      // writes a line end of its own.
                                      w.request(".EX");
                                      prose(w, "x");
                                  },
                                  "\n.EX\nx", false},
                      writer_case{"an empty block writes nothing", [](man_writer&) {}, ""}));

// ------------------------------------------------------------ breaks

INSTANTIATE_TEST_SUITE_P(
    Breaks, WriterTable,
    ::testing::Values(
        writer_case{"an owed paragraph break between text is .PP",
                    [](man_writer& w) {
                        // The .PP is written only because text comes both before and after it.
                        prose(w, "one");
                        w.owe_paragraph();
                        prose(w, "two");
                    },
                    "one\n.PP\ntwo"},
        writer_case{"owed twice, written once",
                    [](man_writer& w) {
                        // A second owe_paragraph before any text changes nothing.
                        prose(w, "one");
                        w.owe_paragraph();
                        w.owe_paragraph();
                        prose(w, "two");
                    },
                    "one\n.PP\ntwo"},
        writer_case{"nothing before it in the block: no break",
                    [](man_writer& w) {
                        // With nothing yet in the block, the owed break is dropped when "two"
                        // arrives.
                        w.owe_paragraph();
                        prose(w, "two");
                    },
                    "two"},
        writer_case{"nothing after it: no break",
                    [](man_writer& w) {
                        // Still owed when the block ends, the break is never written.
                        prose(w, "one");
                        w.owe_paragraph();
                    },
                    "one"},
        writer_case{"an owed line break is .br",
                    [](man_writer& w) {
                        prose(w, "one");
                        w.owe_line_break();
                        prose(w, "two");
                    },
                    "one\n.br\ntwo"},
        writer_case{"a paragraph break takes in an owed line break",
                    [](man_writer& w) {
                        // The owed line break is absorbed into the paragraph break.
                        prose(w, "one");
                        w.owe_line_break();
                        w.owe_paragraph();
                        prose(w, "two");
                    },
                    "one\n.PP\ntwo"},
        writer_case{"forget_owed drops both",
                    [](man_writer& w) {
                        // forget_owed clears both owed breaks; the separator between the words
                        // must then be asked for again with space().
                        prose(w, "one");
                        w.owe_paragraph();
                        w.owe_line_break();
                        w.forget_owed();
                        w.space();
                        prose(w, "two");
                    },
                    "one two"},
        writer_case{"a request writes the owed break first",
                    [](man_writer& w) {
                        // The owed break goes out before the request line.
                        prose(w, "one");
                        w.owe_paragraph();
                        w.request(".EX");
                        prose(w, "two");
                    },
                    "one\n.PP\n.EX\ntwo"},
        writer_case{"a paragraph macro replaces the owed break",
                    [](man_writer& w) {
                        // paragraph_macro writes the given macro and clears the owed break, so .PP
                        // appears once.
                        prose(w, "one");
                        w.owe_paragraph();
                        w.paragraph_macro(".PP");
                        prose(w, "two");
                    },
                    "one\n.PP\ntwo"},
        writer_case{"a separator left owed across a break is dropped",
                    [](man_writer& w) {
                        // The blank after "one" is owed; the break drops it instead of leaving it
                        // at the end of the line.
                        prose(w, "one ");
                        w.owe_line_break();
                        prose(w, "two");
                    },
                    "one\n.br\ntwo"},
        writer_case{"a sentence end ends the output line",
                    [](man_writer& w) {
                        // end_sentence ends the line right after the stop, so no \& is needed
                        // there.
                        prose(w, "One.");
                        w.end_sentence();
                        prose(w, "Two");
                    },
                    "One.\nTwo"},
        writer_case{"an entry: .TP, tag line, body; a break in the body is .IP",
                    [](man_writer& w) {
                        // The tag's code word gets \% and its hyphen \-; a paragraph owed in the
                        // body is written as .IP, and after end_list the next text follows a .PP.
                        w.start_tp();
                        w.begin_tag_line();
                        code(w, "-v");
                        w.end_tag_line();
                        prose(w, "one");
                        w.owe_paragraph();
                        prose(w, "two");
                        w.end_list();
                        prose(w, "after");
                    },
                    ".TP\n\\%\\-v\none\n.IP\ntwo\n.PP\nafter"},
        writer_case{"a break owed right after the tag is not written",
                    [](man_writer& w) {
                        // The paragraph owed right after end_tag_line is dropped; the body follows
                        // the tag directly.
                        w.start_tp();
                        w.begin_tag_line();
                        prose(w, "tag");
                        w.end_tag_line();
                        w.owe_paragraph();
                        prose(w, "body");
                    },
                    ".TP\ntag\nbody"},
        writer_case{"unless it is an inset paragraph (space before a display)",
                    [](man_writer& w) {
                        // owe_inset_paragraph survives that position and is written as .IP.
                        w.start_tp();
                        w.begin_tag_line();
                        prose(w, "tag");
                        w.end_tag_line();
                        w.owe_inset_paragraph();
                        prose(w, "body");
                    },
                    ".TP\ntag\n.IP\nbody"},
        writer_case{"an empty tag is \\&; .TQ adds a tag",
                    [](man_writer& w) {
                        // An empty tag line is written as \&, so .TP still has a line to take as
                        // its tag; the second tag, over 79 bytes, is not broken.
                        w.start_tp();
                        w.begin_tag_line();
                        w.end_tag_line();
                        w.start_tq();
                        w.begin_tag_line();
                        prose(w, "second tag, long enough to pass the width of a line: " +
                                     numbered(10));
                        w.end_tag_line();
                        prose(w, "body");
                    },
                    ".TP\n\\&\n.TQ\nsecond tag, long enough to pass the width of a line: " +
                        numbered(10) + "\nbody"},
        writer_case{"list items; a table after a list of another width says .TP 7",
                    [](man_writer& w) {
                        // Two bullet items with width 2; after end_list the first .TP gets width
                        // 7, and the .TP after a .TP list gets none.
                        w.start_ip("\\(bu", 2);
                        prose(w, "item");
                        w.start_ip("\\(bu", 2);
                        prose(w, "item");
                        w.end_list();
                        w.start_tp();
                        w.begin_tag_line();
                        prose(w, "tag");
                        w.end_tag_line();
                        prose(w, "body");
                        w.end_list();
                        w.start_tp();
                        w.begin_tag_line();
                        prose(w, "tag");
                        w.end_tag_line();
                    },
                    ".IP \\(bu 2\nitem\n.IP \\(bu 2\nitem\n.TP 7\ntag\nbody\n.TP\ntag"},
        writer_case{"a heading drops an owed break and starts afresh",
                    [](man_writer& w) {
                        // begin_heading drops the paragraph owed before it, and one owed right
                        // after end_heading is not written either.
                        prose(w, "one");
                        w.owe_paragraph();
                        w.begin_heading();
                        prose(w, "Title");
                        w.end_heading();
                        w.owe_paragraph();
                        prose(w, "two");
                    },
                    "one\n.SS \"Title\"\ntwo"}));

// ------------------------------------------------------------ fonts

INSTANTIATE_TEST_SUITE_P(
    Fonts, WriterTable,
    ::testing::Values(writer_case{"a font around a word, back to roman before the space",
                                  [](man_writer& w) {
                                      // The bold is closed with \fR before the blank, so the
                                      // separator is in roman.
                                      in_font(w, font::bold, "bold");
                                      prose(w, " plain");
                                  },
                                  "\\fBbold\\fR plain"},
                      writer_case{"a font over a space keeps it",
                                  [](man_writer& w) { in_font(w, font::italic, "two words"); },
                                  "\\fItwo words\\fR"},
                      writer_case{"nested fonts restore the outer one",
                                  [](man_writer& w) {
                                      // Each change writes only the font now in force: \fB, \fI,
                                      // back to \fB, then \fR.
                                      w.push_font(font::bold);
                                      prose(w, "a");
                                      in_font(w, font::italic, "b");
                                      prose(w, "c");
                                      w.pop_font();
                                      prose(w, "d");
                                  },
                                  "\\fBa\\fIb\\fBc\\fRd"},
                      writer_case{"the same font nested writes no escape",
                                  [](man_writer& w) {
                                      // The inner bold equals the outer one, so no escape appears
                                      // between "a", "b" and "c".
                                      w.push_font(font::bold);
                                      prose(w, "a");
                                      in_font(w, font::bold, "b");
                                      prose(w, "c");
                                      w.pop_font();
                                  },
                                  "\\fBabc\\fR"},
                      writer_case{"a font with no text writes nothing",
                                  [](man_writer& w) {
                                      // Pushed and popped with no text between, the font leaves no
                                      // escape, and "a" and "b" form one word.
                                      prose(w, "a");
                                      w.push_font(font::bold);
                                      w.pop_font();
                                      prose(w, "b");
                                  },
                                  "ab"},
                      writer_case{"each output line starts and ends in roman",
                                  [](man_writer& w) {
                                      // The font is closed with \fR before the sentence's line end
                                      // and opened again on the next line.
                                      w.push_font(font::bold);
                                      prose(w, "One.");
                                      w.end_sentence();
                                      prose(w, "Two");
                                      w.pop_font();
                                  },
                                  "\\fBOne.\\fR\n\\fBTwo\\fR"},
                      writer_case{"and so does a line broken for its length",
                                  [](man_writer& w) {
                                      // The escapes count: \fI and \fR add 6 bytes, so 18 words
                                      // (71 bytes) make 77, while 19 would make 81; the second
                                      // line holds w19 to w25.
                                      w.push_font(font::italic);
                                      prose(w, numbered(25));
                                      w.pop_font();
                                  },
                                  "\\fI" + numbered(18) + "\\fR\n\\fI" + numbered(7, 19) + "\\fR"},
                      writer_case{"a broken line ending in a stop: the font closed, then \\&",
                                  [](man_writer& w) {
                                      // numbered(16) is 63 bytes and " e.g." makes 68; the line is
                                      // closed by \fR and then \&, in that order, since "
                                      // longerword" does not fit.
                                      w.push_font(font::italic);
                                      prose(w, numbered(16) + " e.g. longerword");
                                      w.pop_font();
                                  },
                                  "\\fI" + numbered(16) + " e.g.\\fR\\&\n\\fIlongerword\\fR"},
                      writer_case{"a font left open at the end of the block is closed",
                                  [](man_writer& w) {
                                      // finish_block closes the font still open.
                                      w.push_font(font::bold);
                                      prose(w, "open");
                                  },
                                  "\\fBopen\\fR"},
                      writer_case{"a heading is bold; a font inside returns to bold",
                                  [](man_writer& w) {
                                      // The heading is one .SS line in quotes, so its double
                                      // quotes become \(dq; after the italic word the font returns
                                      // to bold, not roman, written after the blank and before the
                                      // next glyph.
                                      w.begin_heading();
                                      prose(w, "The ");
                                      in_font(w, font::italic, "name");
                                      prose(w, " \"option\"");
                                      w.end_heading();
                                      prose(w, "text");
                                  },
                                  ".SS \"The \\fIname \\fB\\(dqoption\\(dq\"\ntext"},
                      writer_case{"a heading that ends in another font returns to bold",
                                  [](man_writer& w) {
                                      // A font still open at end_heading is returned to bold
                                      // before the closing quote.
                                      w.begin_heading();
                                      prose(w, "The ");
                                      w.push_font(font::italic);
                                      prose(w, "name");
                                      w.end_heading();
                                  },
                                  ".SS \"The \\fIname\\fB\""}));

// ------------------------------------------------------------ \%

INSTANTIATE_TEST_SUITE_P(
    NoHyphenation, WriterTable,
    ::testing::Values(
        writer_case{"a code word starts with \\%",
                    [](man_writer& w) {
                        prose(w, "run ");
                        // A code word after a separator starts with \%.
                        code(w, "make");
                    },
                    "run \\%make"},
        writer_case{"each code word of a run gets its own",
                    [](man_writer& w) { code(w, "ls -l file"); }, "\\%ls \\%\\-l \\%file"},
        writer_case{"prose before code in the same word: \\% at the word's start",
                    [](man_writer& w) {
                        // Prose and code with no separator between form one word, so the \% goes
                        // in front of "pre".
                        prose(w, "pre");
                        code(w, "fix");
                    },
                    "\\%prefix"},
        writer_case{"once per word",
                    [](man_writer& w) {
                        // One \% for the word "abc", even with a no_hyphenation() call in
                        // mid-word.
                        code(w, "a");
                        code(w, "b");
                        w.no_hyphenation();
                        code(w, "c");
                    },
                    "\\%abc"},
        writer_case{"after the font escape that starts the word",
                    [](man_writer& w) { in_font(w, font::bold, "name", text_context::code); },
                    "\\fB\\%name\\fR"},
        writer_case{"a font escape inside the word is nothing visible",
                    [](man_writer& w) {
                        // The empty bold writes nothing, so "x" starts the word and takes the \%;
                        // the italic escape before "y" lies inside the word.
                        w.push_font(font::bold);
                        w.pop_font();
                        prose(w, "x");
                        in_font(w, font::italic, "y", text_context::code);
                    },
                    "\\%x\\fIy\\fR"},
        writer_case{"after the guard of a leading period",
                    [](man_writer& w) {
                        // The period is guarded with \& first; the \% follows, both before the
                        // word's text.
                        prose(w, ".");
                        code(w, "profile");
                    },
                    "\\&\\%.profile"},
        writer_case{"asked for before the word: written where it begins",
                    [](man_writer& w) {
                        prose(w, "a ");
                        // no_hyphenation() before a word stays pending until the word's first
                        // byte.
                        w.no_hyphenation();
                        prose(w, "word");
                    },
                    "a \\%word"},
        writer_case{"asked for with a break owed: after the break",
                    [](man_writer& w) {
                        prose(w, "a");
                        w.owe_paragraph();
                        // The \% is written after the .PP line, on the line where the word begins.
                        w.no_hyphenation();
                        prose(w, "word");
                    },
                    "a\n.PP\n\\%word"},
        writer_case{"a code word that moves to the next line takes its \\% along",
                    [](man_writer& w) {
                        // numbered(19) is 75 bytes, and "make" with its blank no longer fits after
                        // it, so the word moves to the next line with its \%.
                        prose(w, numbered(19) + " ");
                        code(w, "make");
                    },
                    numbered(19) + "\n\\%make"},
        writer_case{"in a tag line too",
                    [](man_writer& w) {
                        w.start_tp();
                        w.begin_tag_line();
                        // Each code word of the tag line gets its own \%; "--all" becomes \-\-all.
                        code(w, "--all");
                        prose(w, ", ");
                        code(w, "-a");
                        w.end_tag_line();
                    },
                    ".TP\n\\%\\-\\-all, \\%\\-a"}));

// ------------------------------------------------------------ escapes

INSTANTIATE_TEST_SUITE_P(
    Escapes, WriterTable,
    ::testing::Values(
        writer_case{"a backslash is \\e in every context",
                    [](man_writer& w) {
                        // A backslash becomes \e in prose, code and argument alike; the code word
                        // also gets its \%.
                        prose(w, "a\\b ");
                        code(w, "c\\d ");
                        w.put("e\\f", text_context::argument);
                    },
                    "a\\eb \\%c\\ed e\\ef"},
        writer_case{"a period at the start of a line is guarded",
                    [](man_writer& w) { prose(w, ".start. mid.dle"); }, "\\&.start. mid.dle"},
        writer_case{"and an apostrophe", [](man_writer& w) { prose(w, "'quoted' it's"); },
                    "\\&'quoted' it's"},
        writer_case{"and after a sentence end",
                    [](man_writer& w) {
                        // Text after a sentence end starts a line, so "..." is guarded; its last
                        // period is also the block's last stop, hence the trailing \&.
                        prose(w, "End.");
                        w.end_sentence();
                        prose(w, "...");
                    },
                    "End.\n\\&...\\&"},
        writer_case{"and on a no-fill line",
                    [](man_writer& w) {
                        w.set_nofill(true);
                        // Each no-fill line that starts with a period or an apostrophe is guarded.
                        prose(w, "a\n.b\n'c");
                        w.set_nofill(false);
                    },
                    "a\n\\&.b\n\\&'c"},
        writer_case{"and in a tag line",
                    [](man_writer& w) {
                        w.start_tp();
                        w.begin_tag_line();
                        // A tag line is a line of text too, so its leading period is guarded.
                        prose(w, ".x");
                        w.end_tag_line();
                    },
                    ".TP\n\\&.x"},

        writer_case{"code: - ' ` ^ ~ are the ASCII characters",
                    [](man_writer& w) { code(w, "-'`^~"); }, "\\%\\-\\(aq\\(ga\\(ha\\(ti"},
        writer_case{"prose: only ` is changed, to an opening quote",
                    [](man_writer& w) { prose(w, "-'`^~\""); }, "-'\\(oq^~\""},
        writer_case{"a double quote in an argument is \\(dq",
                    [](man_writer& w) { w.put("say \"hi\"", text_context::argument); },
                    "say \\(dqhi\\(dq"},
        writer_case{"control characters are dropped",
                    [](man_writer& w) {
                        // The length is given as 10 because the literal holds a NUL, which would
                        // end a C string there; the NUL, BEL, ESC, DEL and CR are all dropped.
                        prose(w, std::string("a\0b\x07"
                                             "c\x1b"
                                             "d\x7f"
                                             "e\r",
                                             10));
                    },
                    "abcde"},
        writer_case{"and so are they in a request",
                    [](man_writer& w) { w.request(std::string(".UR x\x01y")); }, ".UR xy"},
        writer_case{"bytes of UTF-8 go through", [](man_writer& w) { prose(w, "caf\xc3\xa9"); },
                    "caf\xc3\xa9"}));

TEST(ManWriter, TellsTheFirstDroppedControlCharacterOnce) {
    captured([](byte_sink& out) {
        man_writer w(out, true);
        EXPECT_FALSE(w.dropped_control());
        // Two control bytes are dropped; take_dropped_control() returns 1, the value of \x01, the
        // first one dropped, not the later \x02, and clears the flag. With nothing pending it
        // returns -1.
        prose(w, "a\x01"
                 "b\x02");
        EXPECT_TRUE(w.dropped_control());
        EXPECT_EQ(w.take_dropped_control(), 1);
        EXPECT_FALSE(w.dropped_control());
        EXPECT_EQ(w.take_dropped_control(), -1);
        w.finish_block();
    });
}

// ------------------------------------------------------------ sentence ends

INSTANTIATE_TEST_SUITE_P(
    SentenceEnds, WriterTable,
    ::testing::Values(writer_case{"each sentence on a line of its own",
                                  [](man_writer& w) {
                                      // Each end_sentence() ends the line after its stop; the last
                                      // stop is a sentence end, so it needs no \& at the block's
                                      // end.
                                      prose(w, "One.");
                                      w.end_sentence();
                                      prose(w, "Two?");
                                      w.end_sentence();
                                      prose(w, "Three!");
                                      w.end_sentence();
                                  },
                                  "One.\nTwo?\nThree!"},
                      writer_case{"a stop at the end of a line that is no sentence end gets \\&",
                                  [](man_writer& w) {
                                      // "Dr." is followed by a forced break, not by end_sentence,
                                      // so the line ends in a stop that is no sentence end and
                                      // gets \&.
                                      prose(w, "Dr.");
                                      w.owe_line_break();
                                      prose(w, "x");
                                  },
                                  "Dr.\\&\n.br\nx"},
                      writer_case{"also behind closing punctuation and font escapes",
                                  [](man_writer& w) {
                                      // The stop sits behind ')' and the bold's closing \fR; the
                                      // \& still follows them.
                                      in_font(w, font::bold, "(etc.)");
                                      w.owe_line_break();
                                      prose(w, "x");
                                  },
                                  "\\fB(etc.)\\fR\\&\n.br\nx"},
                      writer_case{"a closing quote glyph keeps the stop",
                                  [](man_writer& w) {
                                      prose(w, "said.");
                                      // With the closing flag set, \(rq keeps the stop, so the \&
                                      // comes after the glyph.
                                      w.put_glyph("\\(rq", true);
                                      w.owe_line_break();
                                      prose(w, "x");
                                  },
                                  "said.\\(rq\\&\n.br\nx"},
                      writer_case{"another glyph ends it",
                                  [](man_writer& w) {
                                      prose(w, "said.");
                                      // A glyph without the flag counts as text after the stop, so
                                      // no \& is added.
                                      w.put_glyph("\\(em");
                                      w.owe_line_break();
                                      prose(w, "x");
                                  },
                                  "said.\\(em\n.br\nx"},
                      writer_case{"a stop in mid-line needs nothing",
                                  [](man_writer& w) {
                                      prose(w, "Dr.");
                                      w.space();
                                      prose(w, "Who");
                                  },
                                  "Dr. Who"},
                      writer_case{"an escaped backslash before the period is no stop guard",
                                  [](man_writer& w) {
                                      // "a\." becomes "a\e."; the \e is an escaped backslash, so
                                      // the period is a stop at the line's end and gets \&.
                                      prose(w, "a\\.");
                                      w.owe_line_break();
                                      prose(w, "x");
                                  },
                                  "a\\e.\\&\n.br\nx"},
                      writer_case{"the block's last stop gets \\& (the template's text may follow)",
                                  [](man_writer& w) { prose(w, "Last one."); }, "Last one.\\&"},
                      writer_case{"a no-fill line ending in a stop needs no \\&",
                                  [](man_writer& w) {
                                      // No-fill lines may end in stops without \&.
                                      w.set_nofill(true);
                                      prose(w, "a.\nb.\n");
                                      w.set_nofill(false);
                                  },
                                  "a.\nb."},
                      writer_case{"no sentence end inside a tag line: a separator",
                                  [](man_writer& w) {
                                      w.start_tp();
                                      w.begin_tag_line();
                                      prose(w, "A.");
                                      // Inside a tag line, end_sentence writes a separator instead
                                      // of a line end.
                                      w.end_sentence();
                                      prose(w, "B");
                                      w.end_tag_line();
                                  },
                                  ".TP\nA. B"},
                      writer_case{"nor in no-wrap text",
                                  [](man_writer& w) {
                                      w.set_no_wrap(true);
                                      prose(w, "A.");
                                      w.end_sentence();
                                      prose(w, "B");
                                      w.set_no_wrap(false);
                                  },
                                  "A. B"},
                      writer_case{"nor in a heading",
                                  [](man_writer& w) {
                                      w.begin_heading();
                                      prose(w, "A.");
                                      w.end_sentence();
                                      prose(w, "B");
                                      w.end_heading();
                                  },
                                  ".SS \"A. B\""}));

TEST(ManWriter, KnowsTheAbbreviationsThatEndNoSentence) {
    struct abbreviation_case {
        const char* text;
        bool abbreviation;
    };
    // Per these cases, "e.g." and "i.e." count when they start the text or follow a blank or '(';
    // "see.g." does not, with a letter before "e.g.", and neither do "etc." and "e.g" without its
    // final period.
    for (const abbreviation_case c : {
             abbreviation_case{"e.g.", true},
             abbreviation_case{"see e.g.", true},
             abbreviation_case{"(i.e.", true},
             abbreviation_case{"a i.e.", true},
             abbreviation_case{"etc.", false},
             abbreviation_case{"see.g.", false},
             abbreviation_case{"e.g", false},
         }) {
        captured([&](byte_sink& out) {
            man_writer w(out, true);
            prose(w, c.text);
            // The question is asked before finish_block, while the text is still on the open line.
            EXPECT_EQ(w.ends_in_abbreviation(), c.abbreviation) << c.text;
            w.finish_block();
        });
    }
}

// ------------------------------------------------------------ .RS/.RE

INSTANTIATE_TEST_SUITE_P(
    Insets, WriterTable,
    ::testing::Values(writer_case{"an inset around text",
                                  [](man_writer& w) {
                                      // .RS goes before "in" and .RE after it, each on a line of
                                      // its own.
                                      w.push_inset();
                                      prose(w, "in");
                                      w.pop_inset();
                                      prose(w, "out");
                                  },
                                  ".RS\nin\n.RE\nout"},
                      writer_case{"an inset with nothing in it is never written",
                                  [](man_writer& w) {
                                      prose(w, "a");
                                      // Pushed and popped with nothing written between, the inset
                                      // leaves neither .RS nor .RE.
                                      w.push_inset();
                                      w.pop_inset();
                                      w.space();
                                      prose(w, "b");
                                  },
                                  "a b"},
                      writer_case{"a break owed inside an empty inset stays owed after it",
                                  [](man_writer& w) {
                                      prose(w, "a");
                                      w.push_inset();
                                      // Owed inside an inset that is never written, the paragraph
                                      // carries out and goes before "b".
                                      w.owe_paragraph();
                                      w.pop_inset();
                                      prose(w, "b");
                                  },
                                  "a\n.PP\nb"},
                      writer_case{"nested insets, closed in order",
                                  [](man_writer& w) {
                                      w.push_inset();
                                      prose(w, "one");
                                      w.push_inset();
                                      prose(w, "two");
                                      w.pop_inset();
                                      prose(w, "one again");
                                      w.pop_inset();
                                  },
                                  ".RS\none\n.RS\ntwo\n.RE\none again\n.RE"},
                      writer_case{"an inner inset opened with the outer one's first text",
                                  [](man_writer& w) {
                                      // Both .RS lines wait for the first text and come out
                                      // together before it.
                                      w.push_inset();
                                      w.push_inset();
                                      prose(w, "deep");
                                      w.pop_inset();
                                      w.pop_inset();
                                  },
                                  ".RS\n.RS\ndeep\n.RE\n.RE"},
                      writer_case{"an owed paragraph before an inset comes before its .RS",
                                  [](man_writer& w) {
                                      prose(w, "a");
                                      // The .PP goes before .RS, so the paragraph break stands
                                      // outside the inset.
                                      w.owe_paragraph();
                                      w.push_inset();
                                      prose(w, "in");
                                      w.pop_inset();
                                  },
                                  "a\n.PP\n.RS\nin\n.RE"},
                      writer_case{"and stays owed when the inset stays empty",
                                  [](man_writer& w) {
                                      prose(w, "a");
                                      w.owe_paragraph();
                                      w.push_inset();
                                      w.pop_inset();
                                      prose(w, "b");
                                  },
                                  "a\n.PP\nb"},
                      writer_case{"a break owed at the start of an inset is not written",
                                  [](man_writer& w) {
                                      w.push_inset();
                                      // A break owed before any text of the inset is dropped; the
                                      // one owed after "in" is written.
                                      w.owe_paragraph();
                                      prose(w, "in");
                                      w.owe_paragraph();
                                      prose(w, "second");
                                      w.pop_inset();
                                  },
                                  ".RS\nin\n.PP\nsecond\n.RE"},
                      writer_case{"in an entry, an inset follows the body without .PP",
                                  [](man_writer& w) {
                                      w.start_tp();
                                      w.begin_tag_line();
                                      prose(w, "tag");
                                      w.end_tag_line();
                                      prose(w, "body");
                                      // After the body of an entry, the owed paragraph writes no
                                      // .PP before the .RS.
                                      w.owe_paragraph();
                                      w.push_inset();
                                      prose(w, "in");
                                      w.pop_inset();
                                  },
                                  ".TP\ntag\nbody\n.RS\nin\n.RE"},
                      writer_case{"the end of the block closes what is open",
                                  [](man_writer& w) {
                                      // finish_block writes one .RE for each inset still open.
                                      w.push_inset();
                                      w.push_inset();
                                      prose(w, "deep");
                                  },
                                  ".RS\n.RS\ndeep\n.RE\n.RE"},
                      writer_case{"a heading closes them first",
                                  [](man_writer& w) {
                                      w.push_inset();
                                      prose(w, "in");
                                      // begin_heading writes the .RE of the open inset before .SS.
                                      w.begin_heading();
                                      prose(w, "H");
                                      w.end_heading();
                                  },
                                  ".RS\nin\n.RE\n.SS \"H\""},
                      writer_case{"a pop with no inset open does nothing",
                                  [](man_writer& w) {
                                      prose(w, "a");
                                      w.pop_inset();
                                  },
                                  "a"}));

// open_insets counts pushes whether their .RS has been written or not, falls by one per pop, and
// is back at 0 after finish_block.
TEST(ManWriter, CountsOpenInsetsWrittenOrNot) {
    captured([](byte_sink& out) {
        man_writer w(out, true);
        EXPECT_EQ(w.open_insets(), 0u);
        w.push_inset();
        w.push_inset();
        EXPECT_EQ(w.open_insets(), 2u);
        prose(w, "x");
        w.pop_inset();
        EXPECT_EQ(w.open_insets(), 1u);
        w.finish_block();
        EXPECT_EQ(w.open_insets(), 0u);
    });
}

// ------------------------------------------------------------ captures

struct capture_case {
    const char* what;
    std::function<void(man_writer&)> calls; // between begin_capture and end_capture
    std::string text;                       // what the capture holds
    std::size_t width;                      // its visible width
};
void PrintTo(const capture_case& c, std::ostream* os) {
    *os << c.what;
}
class Captures : public ::testing::TestWithParam<capture_case> {};

// A capture writes nothing to the page and leaves the line around it as
// it was: "before", the capture, " after" make "before after".
TEST_P(Captures, HoldTheTextAndItsWidth) {
    const capture_case& c = GetParam();
    // Starts as "unset", so an end_capture that never wrote to the target fails the text check,
    // the empty case included.
    std::string text = "unset";
    std::size_t width = 0;
    const std::string page = page_of([&](man_writer& w) {
        w.push_font(font::bold);
        prose(w, "before");
        w.begin_capture();
        c.calls(w);
        // end_capture returns the width and hands over the text; the page then goes on as if
        // nothing had been written between the two calls.
        width = w.end_capture(&text);
        prose(w, " after");
        w.pop_font();
    });
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(width, c.width) << c.what;
    EXPECT_EQ(page, "\\fBbefore after\\fR") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    ManWriter, Captures,
    ::testing::Values(capture_case{"plain words, in roman whatever font is open outside",
                                   [](man_writer& w) { prose(w, "a cell"); }, "a cell", 6},
                      capture_case{"fonts are closed at its end",
                                   [](man_writer& w) {
                                       // The italic is closed with \fR inside the capture; the
                                       // text starts without a font escape though bold is open
                                       // outside.
                                       w.push_font(font::italic);
                                       prose(w, "it");
                                   },
                                   "\\fIit\\fR", 2},
                      capture_case{"escapes count as the glyph they make, \\& and \\% as nothing",
                                   [](man_writer& w) {
                                       // The width is 7: '.', 'x', '\', '-', 'y', the dash and the
                                       // accented letter; \& and \% count nothing.
                                       prose(w, ".x\\");
                                       code(w, "-y");
                                       w.put_glyph("\\(em");
                                       w.put_glyph("\\[u00E9]");
                                   },
                                   "\\&\\%.x\\e\\-y\\(em\\[u00E9]", 7},
                      capture_case{"a character of UTF-8 is one",
                                   [](man_writer& w) { prose(w, "caf\xc3\xa9"); }, "caf\xc3\xa9",
                                   4},
                      capture_case{"one line, however long; no sentence end, no owed break",
                                   [](man_writer& w) {
                                       // numbered(20) + "." is 80 bytes; a blank and numbered(3),
                                       // 11 bytes, make 92. There is no break, end_sentence gives
                                       // a blank, and the owed paragraph is dropped.
                                       prose(w, numbered(20) + ".");
                                       w.end_sentence();
                                       w.owe_paragraph();
                                       prose(w, numbered(3));
                                   },
                                   numbered(20) + ". " + numbered(3), 92},
                      capture_case{"a capture inside a capture",
                                   [](man_writer& w) {
                                       // The inner capture returns its own width, 5, and its text;
                                       // neither becomes part of the outer capture, which holds
                                       // "outer rest", width 10.
                                       prose(w, "outer ");
                                       w.begin_capture();
                                       prose(w, "inner");
                                       std::string inner;
                                       EXPECT_EQ(w.end_capture(&inner), 5u);
                                       EXPECT_EQ(inner, "inner");
                                       prose(w, "rest");
                                   },
                                   "outer rest", 10},
                      capture_case{"empty", [](man_writer&) {}, "", 0}));

INSTANTIATE_TEST_SUITE_P(
    Capture, WriterTable,
    ::testing::Values(writer_case{"a capture dropped with a null target writes nothing",
                                  [](man_writer& w) {
                                      prose(w, "a ");
                                      w.begin_capture();
                                      prose(w, "gone");
                                      // A null target drops the text, yet end_capture still
                                      // returns its width, 4.
                                      EXPECT_EQ(w.end_capture(nullptr), 4u);
                                      prose(w, "b");
                                  },
                                  "a b"},
                      writer_case{"the captured text is put back as markup",
                                  [](man_writer& w) {
                                      w.begin_capture();
                                      in_font(w, font::bold, "x y");
                                      std::string cell;
                                      w.end_capture(&cell);
                                      // put_markup writes the captured text unchanged, its font
                                      // escapes included.
                                      w.put_markup(cell);
                                  },
                                  "\\fBx y\\fR"},
                      writer_case{"the end of the block ends an open capture",
                                  [](man_writer& w) {
                                      prose(w, "kept");
                                      // A capture still open at finish_block is dropped; "lost"
                                      // never reaches the page.
                                      w.begin_capture();
                                      prose(w, "lost");
                                  },
                                  "kept"},
                      writer_case{"in_line_argument is true inside a capture",
                                  [](man_writer& w) {
                                      // in_line_argument turns true when the capture opens and
                                      // false again after end_capture.
                                      EXPECT_FALSE(w.in_line_argument());
                                      w.begin_capture();
                                      EXPECT_TRUE(w.in_line_argument());
                                      w.end_capture(nullptr);
                                      EXPECT_FALSE(w.in_line_argument());
                                  },
                                  ""}));

// Text that begins with a period.  A line of text that starts with a bare
// period is read by troff as a request, and the text on it vanishes from
// the page.

// Whether a line after the first (the first goes on the template's line)
// starts with text.
bool has_bare_period_line(const std::string& page, std::string_view text) {
    // Matches only text right after a line end, so the first line, which continues the template's
    // line, is never matched.
    return page.find("\n" + std::string(text)) != std::string::npos;
}

// "See @B@" with a block that begins ".profile is read": the text goes on
// the template's line, where its period needs no guard; it must not be
// taken for a macro line of its own (such as .SS) and moved to a new line.
TEST(ManWriterFault, TextAfterTheTemplatesTextKeepsItsLeadingPeriod) {
    // With at_line_start false the text continues the template's line; the page must hold it, and
    // no later line may start with ".profile".
    const std::string page = page_of([](man_writer& w) { prose(w, ".profile is read"); },
                                     /*at_line_start=*/false);
    EXPECT_FALSE(has_bare_period_line(page, ".profile")) << page;
    EXPECT_NE(page.find("profile is read"), std::string::npos) << page;
}

// A capture made while the page is in mid-line guards no leading period;
// put back where a line starts, the cell must get its guard there.
TEST(ManWriterFault, ACaptureGuardsItsLeadingPeriodWherePutBack) {
    const std::string page = page_of(
        [](man_writer& w) {
            // Made while the template's line is open, the capture holds ".x" with no guard; .nf
            // then starts a new line, where put_markup must add the guard.
            w.begin_capture();
            prose(w, ".x");
            std::string cell;
            w.end_capture(&cell);
            w.request(".nf");
            w.put_markup(cell);
        },
        /*at_line_start=*/false);
    EXPECT_FALSE(has_bare_period_line(page, ".x")) << page;
}

// The template's text after a reference cannot go on a request line: the
// writer tells whether the block's last line is one.
TEST(ManWriter, TellsWhetherTheBlockEndsOnARequest) {
    struct ending {
        const char* what;
        std::function<void(man_writer&)> calls;
        bool request;
    };
    const ending endings[] = {
        {"text", [](man_writer& w) { prose(w, "text"); }, false},
        {"nothing", [](man_writer&) {}, false},
        {"an inset's .RE",
         [](man_writer& w) {
             w.push_inset();
             prose(w, "inset");
         },
         true},
        {"a request", [](man_writer& w) { w.request(".fi"); }, true},
        {"text after a request",
         [](man_writer& w) {
             w.request(".fi");
             prose(w, "text");
         },
         false},
    };
    for (const ending& e : endings) {
        // Starts as the opposite of the expected answer, so a callback that never ran fails the
        // check.
        bool request = !e.request;
        captured([&](byte_sink& out) {
            // The block starts on the template's open line; an inset still open at the end gets
            // its .RE from finish_block, which leaves the block on a request line.
            man_writer w(out, false);
            e.calls(w);
            w.finish_block();
            request = w.ends_on_request();
        });
        EXPECT_EQ(request, e.request) << e.what;
    }
}

// The open line's buffer copies short appends inline, in pieces that
// depend on the length; every length, onto every size of line, and past
// its first storage, must give the bytes a std::string holds.
TEST(LineBuffer, EditsAsAStringDoes) {
    // Bytes '!' + (i*7) % 90 are printable, from '!' to 'z', and no two neighbours are equal, so a
    // copy taken from the wrong offset shows up.
    std::string source(300, ' ');
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<char>('!' + (i * 7) % 90);
    // Every first length from 0 to 80, then every append length from 0 to 140, once through the
    // string_view append and once through the pointer-and-length append, each checked against a
    // std::string.
    for (std::size_t before = 0; before <= 80; ++before) {
        for (std::size_t n = 0; n <= 140; ++n) {
            line_buffer line;
            std::string want;
            line.append(std::string_view(source).substr(1, before));
            want.append(source, 1, before);
            line.append(source.data() + 3, n);
            want.append(source, 3, n);
            ASSERT_EQ(std::string_view(line), want) << before << " then " << n;
        }
    }
    // Growing by each kind of write, then edits inside the line.
    line_buffer line;
    std::string want;
    // Each round grows the line by push_back, a C-string append, extend(2) filled through the
    // returned pointer, and a stretch of 0 to 69 bytes, so over 200 rounds the storage grows many
    // times.
    for (int round = 0; round < 200; ++round) {
        line.push_back('a');
        line.append("\\fB");
        std::memcpy(line.extend(2), "xy", 2);
        line.append(std::string_view(source).substr(round % 50, round % 70));
        want += "a\\fBxy";
        want.append(source, round % 50, round % 70);
    }
    ASSERT_EQ(std::string_view(line), want);
    // Edits inside the grown line: an insert, replaces that shrink (3 bytes by 2, then 20 by 1), a
    // truncate, a compare and an assign, each held against what std::string does.
    line.insert(5, "\\%");
    want.insert(5, "\\%");
    line.replace(0, 3, "\\&");
    want.replace(0, 3, "\\&");
    line.replace(10, 20, "z");
    want.replace(10, 20, "z");
    line.truncate(want.size() - 4);
    want.resize(want.size() - 4);
    EXPECT_EQ(std::string_view(line), want);
    EXPECT_EQ(line.compare(0, 2, "\\&"), want.compare(0, 2, "\\&"));
    line.assign(".SS \"");
    EXPECT_EQ(std::string_view(line), ".SS \"");
}

} // namespace
} // namespace manfill::extended
