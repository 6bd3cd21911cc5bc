// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The pre-scan against a model that follows every include where it
// stands, as the pre-scan always did before it learnt to reuse the effect
// of a file: random sources that include each other (fan-outs, cycles,
// missing files), with blocks open across includes, values set on every
// side and enough blocks to reach the 257th, must give the same block
// table, values, messages and status.
#include "manfill/blocks.h"
#include "manfill/diagnostics.h"
#include "manfill/output.h"
#include "prescan/source_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using files_t = std::map<std::string, std::string>;

struct model_block {
    std::string name;
    long first_line;
    std::string text;
    bool operator==(const model_block&) const = default;
};

struct outcome {
    int status = 0;
    std::vector<model_block> blocks;
    std::string values[3]; // UPDATED, EDITION, VERSION; "<unset>" when never set
    std::string messages;
    bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
    os << "status " << o.status << ", " << o.blocks.size() << " blocks:";
    for (const model_block& b : o.blocks)
        os << " [" << b.name << "@" << b.first_line << ":" << b.text << "]";
    os << "\nvalues " << o.values[0] << " | " << o.values[1] << " | " << o.values[2];
    os << "\nmessages:\n" << o.messages;
    return os;
}

// Follows every include, line by line, each file with its own open block.
struct model {
    const files_t& files;
    outcome out;
    std::set<std::string> chain;
    bool stopped = false;

    void read(const std::string& name) {
        const std::string& data = files.at(name);
        chain.insert(name);
        bool open = false;
        model_block pending;
        std::size_t text_start = 0;
        long line_number = 0;
        for (std::size_t pos = 0; pos < data.size() && !stopped; ++line_number) {
            std::size_t nl = data.find('\n', pos);
            const std::size_t end = nl == std::string::npos ? data.size() : nl;
            const std::size_t next = nl == std::string::npos ? data.size() : nl + 1;
            const std::string line = data.substr(pos, end - pos);
            if (line.starts_with("@include ")) {
                const std::string target = line.substr(9);
                if (files.count(target) != 0) {
                    if (chain.count(target) != 0) {
                        out.messages +=
                            "manfill: doc.texi: @include cycle: " + target + " skipped\n";
                    } else {
                        read(target);
                    }
                }
            } else if (line.starts_with("@set ")) {
                const char* words[] = {"UPDATED ", "EDITION ", "VERSION "};
                for (int v = 0; v < 3; ++v) {
                    if (line.compare(5, 8, words[v]) == 0) out.values[v] = line.substr(13);
                }
            } else if (line.starts_with("@c !BEGIN ")) {
                if (out.blocks.size() == 256) return stop();
                std::string block_name = line.substr(10);
                block_name = block_name.substr(0, block_name.find(' '));
                pending = {block_name, line_number + 2, ""};
                text_start = next;
                open = true;
            } else if (line.starts_with("@c !END") && open) {
                std::size_t text_end = pos;
                if (text_end > text_start && data[text_end - 1] == '\n') --text_end;
                if (out.blocks.size() == 256) return stop();
                pending.text = data.substr(text_start, text_end - text_start);
                out.blocks.push_back(pending);
                open = false;
            }
            pos = next;
        }
        chain.erase(name);
    }

    void stop() {
        if (stopped) return;
        stopped = true;
        out.status = 255;
        out.messages += "manfill: doc.texi: more than 256 blocks\n";
    }
};

// After a stop only the status and the messages are looked at.
outcome stopped(outcome o) {
    o.blocks.clear();
    for (std::string& v : o.values)
        v = "<not looked at>";
    return o;
}

class PrescanMatchesModel : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "manfill-prescan-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    outcome run(const files_t& files) {
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            std::filesystem::remove_all(entry.path());
        for (const auto& [name, bytes] : files)
            std::ofstream(folder_ / name, std::ios::binary) << bytes;
        outcome o;
        manfill::owned_sink messages{2};
        manfill::diagnostics diag{messages};
        manfill::source_files loaded;
        manfill::scanned_source source;
        manfill::sink_capture(messages, &o.messages);
        source.source_name = "doc.texi";
        o.status = manfill::scan_source(source, loaded, diag, "doc.texi");
        manfill::sink_flush(messages);
        manfill::sink_capture(messages, nullptr);
        for (const manfill::block_record& r : source.block_table.records)
            o.blocks.push_back({std::string(r.name), r.first_line, std::string(r.text)});
        const std::string_view values[] = {source.document_values.UPDATED,
                                           source.document_values.EDITION,
                                           source.document_values.VERSION};
        for (int v = 0; v < 3; ++v)
            o.values[v] = values[v].data() == nullptr ? "<unset>" : std::string(values[v]);
        if (o.status != 0) o = stopped(o);
        return o;
    }

    static outcome expected(const files_t& files) {
        model m{files, {}, {}, false};
        for (std::string& v : m.out.values)
            v = "<unset>";
        m.read("doc.texi");
        return m.out.status != 0 ? stopped(m.out) : m.out;
    }

    std::filesystem::path folder_, previous_;
};

// Random files f0..fN-1 and doc.texi; lines_per and the weights decide
// how dense includes and blocks are.  With forward, a file mostly includes
// files of higher numbers, so that the paths multiply (fan-outs) and
// cycles are rarer.
files_t random_files(std::mt19937& rng, int files, int lines_per, int include_weight,
                     int block_weight, bool forward = false) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    files_t out;
    for (int f = -1; f < files; ++f) {
        std::string text;
        const int lines = 1 + pick(lines_per);
        for (int l = 0; l < lines; ++l) {
            const int kind = pick(include_weight + 2 * block_weight + 4);
            if (kind < include_weight) {
                int target = pick(files + 2);
                if (forward && f + 1 < files && pick(8) != 0) target = f + 1 + pick(files - f - 1);
                text += "@include ";
                text += target == files       ? "missing.texi"
                        : target == files + 1 ? "doc.texi"
                                              : "f" + std::to_string(target) + ".texi";
                text += '\n';
            } else if (kind < include_weight + block_weight) {
                text += "@c !BEGIN " + std::string(1, static_cast<char>('A' + pick(3))) +
                        (pick(4) == 0 ? " trailing words\n" : "\n");
            } else if (kind < include_weight + 2 * block_weight) {
                text += "@c !END\n";
            } else if (kind == include_weight + 2 * block_weight) {
                const char* names[] = {"VERSION", "UPDATED", "EDITION", "OTHER"};
                text +=
                    std::string("@set ") + names[pick(4)] + " v" + std::to_string(pick(100)) + "\n";
            } else {
                text += pick(2) == 0 ? "plain text\n" : "@code{x} and more\n";
            }
        }
        if (pick(5) == 0 && !text.empty()) text.pop_back(); // no final line end
        out[f < 0 ? "doc.texi" : "f" + std::to_string(f) + ".texi"] = text;
    }
    return out;
}

TEST_F(PrescanMatchesModel, SmallGraphs) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 400; ++i) {
        const files_t files = random_files(rng, 1 + static_cast<int>(rng() % 5), 10, 3, 2);
        ASSERT_EQ(run(files), expected(files)) << "iteration " << i;
    }
}

// Many includes a file: fan-outs whose paths hold hundreds of blocks, so
// that the 257th-block stop falls anywhere, and cycles everywhere.
TEST_F(PrescanMatchesModel, DenseGraphsReachingTheBlockLimit) {
    std::mt19937 rng(77);
    int stops = 0;
    for (int i = 0; i < 300; ++i) {
        const files_t files = random_files(rng, 3 + static_cast<int>(rng() % 4), 18, 8, 4, true);
        const outcome want = expected(files);
        stops += want.status != 0;
        ASSERT_EQ(run(files), want) << "iteration " << i;
    }
    EXPECT_GT(stops, 20); // the stop itself was tested often enough
}

// Exactly around the limit: k includes of a file of m blocks, then an
// opening line, a closing line or nothing; the source's own block open
// across them or not.
TEST_F(PrescanMatchesModel, BlockLimitBoundary) {
    for (int k : {64, 85, 128, 255, 256, 257})
        for (int m : {1, 2, 3})
            for (const char* tail : {"", "@c !BEGIN Z\n", "@c !END\n", "@include g.texi\n"})
                for (bool open : {false, true}) {
                    files_t files;
                    for (int b = 0; b < m; ++b)
                        files["g.texi"] += "@c !BEGIN b" + std::to_string(b) + "\nx\n@c !END\n";
                    std::string& doc = files["doc.texi"];
                    if (open) doc += "@c !BEGIN O\n";
                    for (int j = 0; j < k; ++j)
                        doc += "@include g.texi\n";
                    doc += tail;
                    ASSERT_EQ(run(files), expected(files))
                        << "k " << k << " m " << m << " tail " << tail << " open " << open;
                }
}

// Where includes are found: the working folder, then (the extended mode
// only) the folder of the including file, then each -I folder in order.
TEST_F(PrescanMatchesModel, IncludeSearchOrder) {
    namespace fs = std::filesystem;
    auto write = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    };
    auto block = [](const std::string& name, const std::string& text) {
        return "@c !BEGIN " + name + "\n" + text + "\n@c !END\n";
    };
    write(folder_ / "doc.texi", "@include sub/part.texi\n@include both.texi\n");
    write(folder_ / "sub/part.texi", "@include near.texi\n@include sub/part.texi\n");
    write(folder_ / "sub/near.texi", block("N", "beside part.texi"));
    write(folder_ / "i1/near.texi", block("N", "in i1"));
    write(folder_ / "i1/both.texi", block("B", "both in i1"));
    write(folder_ / "i2/both.texi", block("B", "both in i2"));
    write(folder_ / "i2/near.texi", block("N", "in i2"));
    struct row {
        std::vector<std::string> dirs;
        bool including_folder;
        std::string blocks; // the texts, in order
    } rows[] = {
        {{}, false, ""},
        {{}, true, "beside part.texi"},
        {{"i1", "i2"}, false, "in i1|both in i1"},
        {{"i2", "i1"}, false, "in i2|both in i2"},
        {{"i2", "i1"}, true, "beside part.texi|both in i2"},
        {{"missing", "i1/"}, false, "in i1|both in i1"},
    };
    for (const row& r : rows) {
        manfill::owned_sink sink{2};
        manfill::diagnostics diag{sink};
        manfill::source_files loaded;
        manfill::scanned_source source;
        std::string messages;
        manfill::sink_capture(sink, &messages);
        loaded.search_dirs = r.dirs;
        loaded.search_including = r.including_folder;
        source.source_name = "doc.texi";
        ASSERT_EQ(manfill::scan_source(source, loaded, diag, "doc.texi"), manfill::SCAN_OK);
        manfill::sink_flush(sink);
        manfill::sink_capture(sink, nullptr);
        std::string texts;
        for (const manfill::block_record& b : source.block_table.records)
            texts += (texts.empty() ? "" : "|") + std::string(b.text);
        EXPECT_EQ(texts, r.blocks) << "including folder " << r.including_folder;
        // The file that includes itself is a cycle, by whatever name.
        EXPECT_EQ(messages, "manfill: doc.texi: @include cycle: sub/part.texi skipped\n");
    }
}

// The extended mode's line marks against a reading of each line byte by
// byte: random bytes of the kinds that decide a mark ("@" runs, "a" and
// "n", blanks, CR, line ends), long enough to cross the chunks of 64
// bytes the marks are found in, an "@@" pair straddling them included.
std::vector<std::uint32_t> marks_byte_by_byte(const std::string& s) {
    std::vector<std::uint32_t> marks;
    for (std::size_t line = 0; line < s.size();) {
        std::size_t end = s.find('\n', line);
        if (end == std::string::npos) end = s.size();
        std::size_t first = line;
        while (first < end && (s[first] == ' ' || s[first] == '\t' || s[first] == '\r'))
            ++first;
        if (first < end && s[first] == '@') marks.push_back(static_cast<std::uint32_t>(line));
        for (std::size_t p = line; p < end; ++p) {
            if (s[p] != '@') continue;
            const char c = p + 1 < s.size() ? s[p + 1] : '\n';
            if (c == 'a' || c == 'n') {
                marks.push_back(static_cast<std::uint32_t>(p) | manfill::mark_anchor);
            } else if (c == '@') {
                ++p; // escaped
            }
        }
        line = end + 1;
    }
    return marks;
}

TEST(LineMarks, MatchAReadingByteByByte) {
    std::mt19937 rng(7);
    const std::string kinds = "@@@an \t\r\n\nxxxxxxxxxxxxxxxxxxc";
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s(rng() % 300, 'x');
        for (char& c : s)
            c = kinds[rng() % kinds.size()];
        // Long runs of one kind now and then: a chunk of "@"s, of blanks.
        if (round % 7 == 0 && !s.empty()) {
            const std::size_t at = rng() % s.size();
            s.replace(at, 0, std::string(rng() % 130, kinds[rng() % kinds.size()]));
        }
        std::vector<std::uint32_t> marks;
        const std::vector<std::uint32_t> want = marks_byte_by_byte(s);
        if (!manfill::mark_lines(s.data(), s.size(), &marks)) {
            // Only past a mark for each 16 bytes.
            ASSERT_GT(want.size(), s.size() / 16 + 16) << "round " << round << ": " << s;
            ASSERT_TRUE(marks.empty());
            continue;
        }
        ASSERT_EQ(marks, want) << "round " << round << ": " << s;
        ++compared;
    }
    EXPECT_GT(compared, 15000);
}

} // namespace
