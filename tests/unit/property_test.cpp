// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Nothing lost: a block of plain text (no "@", "{" or "}") comes out byte
// for byte, in order, with only the writer's escapes and period guards
// added.  The expected output comes from a small model of those rules,
// written here independently of the writer:
//
//   backslash    -> \e
//   apostrophe   -> \(aq
//   grave accent -> \`
//   a period that begins an output line -> \&.
//   every other byte (NUL, CR, tabs, bytes 0x80-0xFF ...) unchanged
//
// Texts are random, from fixed seeds, and rich in the bytes that matter:
// line ends, periods (often right after a line end), the three escaped
// characters, spaces, NUL and high bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "manfill/blocks.h"
#include "manfill/driver.h"
#include "manfill/state.h"
#include "manfill/translator.h"

namespace {

using manfill::testing::captured;

std::string random_plain_text(std::mt19937& rng, std::size_t max_len) {
    // Weighted: the interesting bytes come often.
    static const std::string frequent = "\n\n\n...\\'` ";
    std::uniform_int_distribution<std::size_t> length(0, max_len);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<std::size_t> pick_frequent(0, frequent.size() - 1);
    std::string text;
    const std::size_t n = length(rng);
    while (text.size() < n) {
        const int k = kind(rng);
        char c;
        if (k < 4) {
            c = frequent[pick_frequent(rng)];
        } else if (k < 8) {
            c = static_cast<char>('a' + any_byte(rng) % 26);
        } else {
            c = static_cast<char>(any_byte(rng)); // NUL, CR, high bytes ...
        }
        if (c == '@' || c == '{' || c == '}') continue;
        text.push_back(c);
    }
    return text;
}

// The writer's rules for plain text, starting at the start of a line.
std::string model_output(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (c == '.' && line_start) {
            out += "\\&.";
            line_start = false;
            continue;
        }
        switch (c) {
        case '\\': out += "\\e"; break;
        case '\'': out += "\\(aq"; break;
        case '`': out += "\\`"; break;
        default: out += c; break;
        }
        line_start = c == '\n';
    }
    return out;
}

TEST(NothingLost, ModelMatchesHandPickedCases) {
    // The model itself, on cases worked out by hand.
    struct row {
        std::string text, out;
    };
    const row rows[] = {
        {"", ""},
        {".a", "\\&.a"},
        {"..", "\\&.."},
        {"a.b\n.c\n\n.", "a.b\n\\&.c\n\n\\&."},
        {"it's \\`x`", "it\\(aqs \\e\\`x\\`"},
        {std::string("\0.\n\0.", 5), std::string("\0.\n\0.", 5)},
        {"\r\n.\xff", "\r\n\\&.\xff"},
    };
    for (const row& r : rows)
        EXPECT_EQ(model_output(r.text), r.out) << r.text;
}

TEST(NothingLost, TranslatedBlockIsTheTextWithEscapesAndGuards) {
    std::mt19937 rng(20240501);
    for (int i = 0; i < 400; ++i) {
        const std::string text = random_plain_text(rng, 600);
        const manfill::block_record record{"P", 2, text};
        manfill::owned_sink messages{2};
        manfill::diagnostics diag{messages};
        const manfill::scanned_source source;
        manfill::translation t{diag, source};
        const std::string out =
            captured(t.writer.out, [&] { manfill::translate_block(t, record); });
        ASSERT_EQ(out, model_output(text)) << "iteration " << i;
    }
}

// The same through the whole program: pre-scan, block table, template.
class WholeProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "manfill-property-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }

    // Runs manfill with its standard output in a file; returns that file.
    std::string run(int* status) {
        const std::string out_path = (folder_ / "out").string();
        const std::string template_path = (folder_ / "t.man").string();
        const std::string source_path = (folder_ / "doc.texi").string();
        std::fflush(stdout);
        const int saved = ::dup(1);
        std::FILE* out = std::fopen(out_path.c_str(), "wb");
        ::dup2(::fileno(out), 1);
        std::string a0 = "manfill", a1 = template_path, a2 = source_path;
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        *status = manfill::manfill_main(3, argv);
        ::dup2(saved, 1);
        ::close(saved);
        std::fclose(out);
        std::ifstream in(out_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path folder_;
};

TEST_F(WholeProgram, BlockComesOutWholeWithEscapesAndGuards) {
    std::mt19937 rng(7);
    write("t.man", "[@P@]\n");
    for (int i = 0; i < 100; ++i) {
        const std::string body = random_plain_text(rng, 3000);
        // The closing marker needs a line of its own; the block keeps every
        // line but loses its last line end.
        const bool ends_in_line_end = !body.empty() && body.back() == '\n';
        write("doc.texi", "@c !BEGIN P\n" + body + (ends_in_line_end ? "" : "\n") + "@c !END\n");
        const std::string text = ends_in_line_end ? body.substr(0, body.size() - 1) : body;
        int status = -1;
        const std::string out = run(&status);
        ASSERT_EQ(status, 0) << "iteration " << i;
        ASSERT_EQ(out, "[" + model_output(text) + "]\n") << "iteration " << i;
    }
}

// Each run starts from nothing: a block that leaves a table, bold text and
// a skipped region open changes nothing in the next run.
TEST_F(WholeProgram, ARunStartsFromNothing) {
    write("t.man", "[@P@]\n");
    write("doc.texi", "@c !BEGIN P\n@table\n@item @code{x\n@ignore\n@c !END\n");
    int status = -1;
    run(&status);
    ASSERT_EQ(status, 0);
    write("doc.texi", "@c !BEGIN P\na\n.b\n@c !END\n");
    const std::string out = run(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "[" + model_output("a\n.b") + "]\n");
}

// Template text is not lost either: every byte comes out, and a block
// reference is replaced exactly where the simple rule finds one.  At each
// "@", the first block in table order whose name follows it, directly
// followed by a second "@", is taken and the search goes on after that "@";
// otherwise the "@" itself is written.  Names are short strings of "a",
// "b" and "@" (empty and repeated names too), so references overlap, nest
// and share prefixes in every way; each block's text says which block it is.
std::string expand_model(const std::vector<std::string>& names, const std::string& tmpl) {
    std::string out;
    for (std::size_t q = 0; q < tmpl.size();) {
        if (tmpl[q] != '@') {
            out += tmpl[q++];
            continue;
        }
        bool found = false;
        for (std::size_t b = 0; b < names.size() && !found; ++b) {
            const std::string& name = names[b];
            if (tmpl.compare(q + 1, name.size(), name) == 0 && q + 1 + name.size() < tmpl.size() &&
                tmpl[q + 1 + name.size()] == '@') {
                out += "<" + std::to_string(b) + ">";
                q += name.size() + 2;
                found = true;
            }
        }
        if (!found) out += tmpl[q++];
    }
    return out;
}

TEST_F(WholeProgram, ReferencesAreFoundByTheSimpleRule) {
    std::mt19937 rng(11);
    const std::string alphabet = "ab@";
    auto random_string = [&](std::size_t max_len, const std::string& letters) {
        std::string s(std::uniform_int_distribution<std::size_t>(0, max_len)(rng), ' ');
        for (char& c : s)
            c = letters[rng() % letters.size()];
        return s;
    };
    for (int i = 0; i < 300; ++i) {
        std::vector<std::string> names(1 + rng() % 8);
        std::string source;
        for (std::size_t b = 0; b < names.size(); ++b) {
            names[b] = random_string(4, alphabet);
            source += "@c !BEGIN " + names[b] + "\n<" + std::to_string(b) + ">\n@c !END\n";
        }
        const std::string tmpl = random_string(300, "ab@@@@\n");
        write("doc.texi", source);
        write("t.man", tmpl);
        int status = -1;
        const std::string out = run(&status);
        ASSERT_EQ(status, 0) << "iteration " << i;
        ASSERT_EQ(out, expand_model(names, tmpl)) << "iteration " << i << "\nsource:\n" << source;
    }
}

} // namespace
