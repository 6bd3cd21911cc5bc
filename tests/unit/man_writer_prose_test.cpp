// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended writer's prose in bulk (put_prose), its links and its
// tab-stop tables.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "extended/man_writer.h"

namespace manfill::extended {
namespace {

using manfill::testing::captured;

// Builds one block on a fresh writer whose reference stands first on its line, runs the calls,
// then finish_block() so the open line and any open font are written out; the result is the
// captured bytes of that block alone.
std::string page(const std::function<void(man_writer&)>& body) {
    return captured([&](byte_sink& out) {
        man_writer w(out, true);
        body(w);
        w.finish_block();
    });
}

// One row of the put_prose table: a label for failure messages, the text, the byte said to follow
// it, and the exact page expected.
struct prose_case {
    const char* what;
    std::string text;
    // The byte after the text, which put_prose cannot see itself; 0 in most rows. It decides a
    // stop left at the end: after "see e.g. " an 'x' keeps the stop a non-end (so "\&" is
    // written), an 'X' makes it a sentence end.
    char next;
    std::string page;
};

TEST(ManWriterProse, SentencesSeparatorsAndEscapes) {
    const std::vector<prose_case> cases = {
        {"words and blanks", "one  two\tthree \n", 0, "one two three"},
        {"line ends between words are separators", "one\ntwo\n   three\n", 0, "one two three"},
        {"a sentence end ends the line", "A sentence.  Another one?\n", 0,
         "A sentence.\nAnother one?"},
        {"not after a capital letter", "Use the C. Compiler now\n", 0, "Use the C. Compiler now"},
        {"closers after the stop", "done.) Next \"one.\" Last\n", 0, "done.)\nNext \"one.\"\nLast"},
        {"a stop inside a word", "see a.b here\n", 0, "see a.b here"},
        {"e.g. before a lower-case word", "see e.g. this\n", 0, "see e.g. this"},
        {"e.g. before a capital", "see e.g. That\n", 0, "see e.g.\nThat"},
        {"e.g. at the end: next decides", "see e.g. ", 'x', "see e.g.\\&"},
        {"and may end the sentence", "see e.g. ", 'X', "see e.g."},
        {"after a line end, the next line's first byte decides", "see e.g.\nthat\n", 0,
         "see e.g. that"},
        {"a blank first on that line ends the sentence", "see e.g.\n that\n", 0, "see e.g.\nthat"},
        {"blanks before the line end do not count", "see e.g. \t\nthat\n", 0, "see e.g. that"},
        {"a period first on a line is guarded", "end. .hidden\n", 0, "end.\n\\&.hidden"},
        {"backslash", "a\\b c\n", 0, "a\\eb c"},
        {"a stop left at a line's end gets \\&", "call U. ", 0, "call U.\\&"},
        {"closers keep it a stop", "call U. ) ", 0, "call U. )\\&"},
    };
    // Each row runs on its own writer, so no owed separator or stop carries from one row into the
    // next; the label is streamed on failure.
    for (const prose_case& c : cases) {
        EXPECT_EQ(page([&](man_writer& w) { w.put_prose(c.text, c.next); }), c.page) << c.what;
    }
}

TEST(ManWriterProse, SeparatorAtTheEndIsOwed) {
    // The next text starts a new word; a sentence end still ends the line.
    EXPECT_EQ(page([](man_writer& w) {
                  // The trailing blank of "one two " becomes one separator, written only when the
                  // glyph arrives, giving "one two \(em".
                  w.put_prose("one two ", '@');
                  w.put_glyph("\\(em");
              }),
              "one two \\(em");
    EXPECT_EQ(page([](man_writer& w) {
                  // The stop before the line end counts as a sentence end here, so the glyph lands
                  // at the start of the next output line rather than after a blank.
                  w.put_prose("one.\n", '@');
                  w.put_glyph("\\(em");
              }),
              "one.\n\\(em");
}

// The reference: each word through put(), each separator through space()
// or end_sentence(), as the converter wrote prose before put_prose.
bool ends_sentence(const std::string& word) {
    // Strips trailing ')', ']' and '"' before looking for the stop; a stop right after an
    // upper-case ASCII letter is taken for an initial. Traces: "done.)" strips to "done.", 'e'
    // stands before the dot, so true; "Q." has 'Q' before it, so false; ")" strips to nothing, so
    // false; "Mr." is true because 'r' is lower case.
    std::size_t i = word.size();
    while (i > 0 && (word[i - 1] == ')' || word[i - 1] == ']' || word[i - 1] == '"'))
        --i;
    if (i == 0) return false;
    const char c = word[i - 1];
    if (c != '.' && c != '?' && c != '!') return false;
    return !(i >= 2 && word[i - 2] >= 'A' && word[i - 2] <= 'Z');
}

// Every word, the last one included, is followed by a separator or a sentence end, matching
// joined(), which also puts a separator after every word.
void reference(man_writer& w, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        w.put(word, text_context::prose);
        if (ends_sentence(word)) {
            w.end_sentence();
        } else {
            w.space();
        }
    }
}

// Each word gets its own separator: rng() % 5 == 0 gives a line end, otherwise a second draw gives
// two blanks one time in seven, else one blank, so put_prose meets single, double and line-end
// separators in any mix.
std::string joined(const std::vector<std::string>& words, std::mt19937& rng) {
    std::string text;
    for (const std::string& word : words) {
        text += word;
        text += rng() % 5 == 0 ? "\n" : rng() % 7 == 0 ? "  " : " ";
    }
    return text;
}

// Lines filled and broken as the word-at-a-time writer breaks them, in
// every font, with stops and closers where a line breaks, and with text
// written by other means between the pieces of prose.
TEST(ManWriterProse, BreaksLinesAsWordAtATime) {
    // Words that hit the edge cases of filling: stops after lower- and upper-case letters, closers
    // after a stop, a lone closer, a backslash that becomes \e, a leading period that needs a
    // guard, a stop inside a word, and words long enough to fill much of a line on their own.
    const std::vector<std::string> vocabulary = {
        "a",
        "word",
        "longer-word",
        "Mr.",
        "end.",
        "(quoted)",
        "done.)",
        "Q.",
        "why?",
        "x\\y",
        "what",
        "i.e.x",
        "antidisestablishmentarianism",
        "wow!\"",
        "it,",
        "[note]",
        ")",
        ".start",
        "thirty-two-characters-in-a-word",
    };
    // A fixed seed makes every round reproducible; the failing round's number is in the assertion
    // message.
    std::mt19937 rng(15);
    for (int round = 0; round < 1000; ++round) {
        // One to four pieces of one to forty words each, so a block ranges from a single word to
        // many broken lines.
        std::vector<std::vector<std::string>> pieces(1 + rng() % 4);
        for (auto& piece : pieces) {
            const std::size_t n = 1 + rng() % 40;
            for (std::size_t i = 0; i < n; ++i)
                piece.push_back(vocabulary[rng() % vocabulary.size()]);
        }
        // One of the first three font values, pushed before any text so both pages run in the same
        // font throughout.
        const font f = static_cast<font>(rng() % 3);
        // One piece of the bulk page still goes word by word, so bulk output must also join up
        // with word-at-a-time output before and after it.
        const std::size_t by_reference = rng() % pieces.size();
        // Troff text between pieces, whose font escapes the writer does
        // not follow.
        const bool markup = rng() % 3 == 0;
        // Before every piece but the first: markup with its own font escapes, then a separator,
        // the same in both pages.
        auto between = [&](man_writer& w, std::size_t k) {
            if (!markup || k == 0) return;
            w.put_markup("\\fBm\\fR x");
            w.space();
        };
        // The separators of joined() come from a generator of their own seeded by the round, so
        // the number of draws joined() takes cannot shift rng and change the pieces of later
        // rounds.
        std::mt19937 layout(static_cast<unsigned>(round));
        const std::string bulk = page([&](man_writer& w) {
            w.push_font(f);
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                between(w, k);
                if (k == by_reference) {
                    reference(w, pieces[k]);
                } else {
                    w.put_prose(joined(pieces[k], layout), 0);
                }
            }
        });
        // The same pieces, font and markup, with every piece through the reference.
        const std::string words = page([&](man_writer& w) {
            w.push_font(f);
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                between(w, k);
                reference(w, pieces[k]);
            }
        });
        // ASSERT stops at the first differing round instead of logging up to a thousand failures.
        ASSERT_EQ(bulk, words) << "round " << round;
    }
}

// Code in a display written a stretch at a time gives the bytes of put()
// in code, piece by piece: blanks and tabs before the font is set, every
// escape, the guard of a period that starts a line, stops and closers.
TEST(ManWriterProse, DisplayCodeAsPutPieceByPiece) {
    // Letters, every byte that code escapes, stops, closers, blanks (the space twice, so it is
    // drawn more often) and a tab, so lines mix plain runs with escapes, leading periods and
    // trailing stops.
    const std::string alphabet = "ab-'`^~\\.?!)]\"  \t=/";
    std::mt19937 rng(7);
    for (int round = 0; round < 1000; ++round) {
        // One to four lines of zero to twenty-nine bytes; an empty line is possible and must come
        // out the same both ways.
        std::vector<std::string> lines(1 + rng() % 4);
        for (std::string& line : lines) {
            const std::size_t n = rng() % 30;
            for (std::size_t i = 0; i < n; ++i)
                line.push_back(alphabet[rng() % alphabet.size()]);
        }
        const font f = static_cast<font>(rng() % 3);
        // whole=true hands each line to put_display_code in one call; whole=false feeds it to
        // put() one byte at a time as code. Both end each line with nofill_newline() and leave
        // font and no-fill the same way.
        auto write = [&](bool whole) {
            return page([&](man_writer& w) {
                // A filled word first, so in both pages the display follows text already on the
                // block's first line.
                w.put("x", text_context::prose);
                w.set_nofill(true);
                w.push_font(f);
                for (const std::string& line : lines) {
                    if (whole) {
                        w.put_display_code(line);
                    } else {
                        for (char c : line)
                            w.put(std::string_view(&c, 1), text_context::code);
                    }
                    w.nofill_newline();
                }
                w.pop_font();
                w.set_nofill(false);
            });
        };
        // The two pages must match byte for byte; the round number names the failing case.
        ASSERT_EQ(write(true), write(false)) << "round " << round;
    }
}

TEST(ManWriterLinks, UrlAndMailMarkup) {
    EXPECT_EQ(page([](man_writer& w) {
                  w.put_prose("see ", 'x');
                  // The URL on the .UR line is escaped: a break point \: after "//" and after the
                  // slash before "b", the blank as %20, the backslash as \e. The blank owed after
                  // "see" is dropped because .UR starts its own line.
                  w.link_begin(link_kind::url, "http://a.example/b c\\d");
                  w.put_prose("the site", 0);
                  // The "." given to link_end follows .UE on the same request line.
                  w.link_end(link_kind::url, ".");
              }),
              "see\n.UR http://\\:a.example/\\:b%20c\\ed\nthe site\n.UE .");
    EXPECT_EQ(page([](man_writer& w) {
                  // The mail address has no slash, so .MT carries it unchanged; an empty trailing
                  // text leaves .ME alone on its line.
                  w.link_begin(link_kind::mail, "me@example.org");
                  w.put_prose("me", 0);
                  w.link_end(link_kind::mail, "");
              }),
              ".MT me@example.org\nme\n.ME");
    // In the text: code characters, a break point after each slash that
    // no slash follows.
    EXPECT_EQ(page([](man_writer& w) { w.put_url("http://x/y-z/", true); }),
              "\\%http://\\:x/\\:y\\-z/\\:");
    // With the second argument false, "a/b" gets no break point after its slash but still starts
    // with \%.
    EXPECT_EQ(page([](man_writer& w) { w.put_url("a/b", false); }), "\\%a/b");
}

TEST(ManWriterTables, TabStopsAndGuardedRows) {
    EXPECT_EQ(page([](man_writer& w) {
                  // Each stop is the running sum of the widths plus two per column: 3+2 gives 5n,
                  // then 5+10+2 gives 17n; the last column, width 4, gets no stop.
                  w.begin_tab_table({3, 10, 4});
                  w.tab_row({"one", "two", "three"});
                  // A row may have fewer cells than columns; the leading period of ".dot" is
                  // guarded with \& and the markup cell is written unchanged.
                  w.tab_row({".dot", "\\fBb\\fR"});
                  // end_tab_table writes .fi and then .DT after the last row.
                  w.end_tab_table();
              }),
              ".nf\n.ta 5n 17n\none\ttwo\tthree\n\\&.dot\t\\fBb\\fR\n.fi\n.DT");
}

// Pieces written in one step where they fit give the bytes of the calls
// they name, one by one: the separator owed before them (after the
// font's end in roman), fonts, a word's \\% after a separator or not,
// code with its escapes and stops, and what follows (sentence ends, the
// next \\%, breaks of a line grown long).
TEST(ManWriterProse, FittingPiecesAsTheCallsOneByOne) {
    using kind = prose_piece::kind;
    // Texts for put_words, some with an inner blank, so a piece can carry a separator inside it.
    const std::vector<std::string> words = {"a", "see", "string to", "x9 y", "in"};
    // Code texts with leading hyphens, slashes, stops, '?' and '!' and other punctuation, each
    // written with its code escapes.
    const std::vector<std::string> code = {"--this", "/etc/a.conf", "a.b?", "x!", "-", "=_/,+:"};
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::vector<prose_piece> pieces;
        const std::size_t n = 1 + rng() % 8;
        // Counts font_on pieces not yet closed, so font_off is added only when a font is open and
        // the loop after the switch closes the rest; the pushes and pops always balance.
        int open = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Eight equally likely kinds; case 5 adds nothing when no font is open, so a round may
            // end with fewer than n pieces before the closing pops.
            switch (rng() % 8) {
            case 0: pieces.push_back({kind::word, "in"}); break;
            case 1: {
                // Of the multi-word pieces one in three is quoted; the rest are split evenly
                // between words in the current font and words in a font of their own.
                const kind k = rng() % 3 == 0   ? kind::quoted
                               : rng() % 2 == 0 ? kind::words
                                                : kind::words_in_font;
                pieces.push_back({k, words[rng() % words.size()], static_cast<font>(rng() % 3)});
                break;
            }
            case 2:
                // The same glyph either plain or as a closing glyph, which keeps a stop before it
                // a stop.
                pieces.push_back({rng() % 2 ? kind::glyph : kind::closing_glyph, "\\(rq"});
                break;
            case 3: pieces.push_back({kind::space}); break;
            case 4:
                pieces.push_back({kind::font_on, {}, static_cast<font>(rng() % 3)});
                ++open;
                break;
            case 5:
                if (open > 0) {
                    pieces.push_back({kind::font_off});
                    --open;
                }
                break;
            case 6: pieces.push_back({kind::protect}); break;
            default: pieces.push_back({kind::code, code[rng() % code.size()]}); break;
            }
        }
        for (; open > 0; --open)
            pieces.push_back({kind::font_off});
        // Up to 89 bytes of filler prose first, so the pieces start at many columns, some near the
        // 79-byte limit.
        const std::size_t before = rng() % 90;
        // Each of the low eight bits of setup turns on one step before or after the pieces, so
        // they start from many mixes of open font, stops, glyphs, owed \% and owed separator.
        const unsigned setup = static_cast<unsigned>(rng());
        // The calls each piece kind stands for; words_in_font expands to push, put_words and pop,
        // quoted to an opening glyph, the words and a closing glyph.
        auto call = [](man_writer& w, const prose_piece& p) {
            switch (p.k) {
            case kind::word: w.put(p.text, text_context::prose); break;
            case kind::words: w.put_words(p.text, text_context::prose); break;
            case kind::glyph: w.put_glyph(p.text); break;
            case kind::closing_glyph: w.put_glyph(p.text, true); break;
            case kind::space: w.space(); break;
            case kind::font_on: w.push_font(p.f); break;
            case kind::font_off: w.pop_font(); break;
            case kind::protect: w.no_hyphenation(); break;
            case kind::code: w.put(p.text, text_context::code); break;
            case kind::words_in_font:
                w.push_font(p.f);
                w.put_words(p.text, text_context::prose);
                w.pop_font();
                break;
            case kind::quoted:
                w.put_glyph("\\(lq");
                w.put_words(p.text, text_context::prose);
                w.put_glyph("\\(rq", true);
                break;
            }
        };
        // With fitting=true, put_fitting writes a prefix of the pieces and returns how many it
        // took, and call() writes the rest; with false, call() writes them all. Both pages must be
        // the same.
        auto write = [&](bool fitting) {
            return page([&](man_writer& w) {
                if (setup & 1) w.push_font(font::bold);
                std::string text;
                while (text.size() < before)
                    text += (setup & 2) ? "word. " : "word ";
                // The filler ends in a blank and the next byte is given as 'x', so a final stop of
                // "word. " is decided as before a lower-case word.
                w.put_prose(text, 'x');
                if (setup & 4) w.put_glyph("\\fIx");
                if (setup & 8) w.put("end.", text_context::prose);
                if (setup & 16) w.no_hyphenation();
                if (setup & 32) w.space();
                if (setup & 64) w.pop_font();
                std::size_t done = fitting ? w.put_fitting(pieces.data(), pieces.size()) : 0;
                for (; done < pieces.size(); ++done)
                    call(w, pieces[done]);
                // With bit 128 the block ends right after the pieces, so a stop they leave last is
                // settled by finish_block.
                if (setup & 128) return; // a stop last is kept: "\\&"
                // The tail shows what the pieces leave behind: a code word that needs \%, a stop
                // and a separator, then prose long enough that the line must break.
                w.put("-x", text_context::code);
                w.put(".", text_context::prose);
                w.space();
                w.put_prose("and more words to fill a line that grows long enough to break", 0);
            });
        };
        ASSERT_EQ(write(true), write(false)) << "round " << round;
    }
}

} // namespace
} // namespace manfill::extended
