// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's reading of the document: a file whose effect does
// not depend on what came before it is read once and its definitions are
// made again at each later @include of it.  That must give exactly what
// following every @include gives.  Random include graphs (fan-outs,
// cycles, self-includes, missing files, files reached by several names)
// of files that set and clear values, define and remove macros, aliases,
// enclosures and indices, change the encoding, hold blocks, conditionals
// (some left open across files), skipped regions, @settitle and @copying
// are read both ways; every block must start with the same definitions
// in force, and the end of the document, the title, the copying text, the
// block nodes, the bytes read and the status must be the same.
//
// The seeds are fixed, so a run is repeatable.  MANFILL_PROPERTY_COUNT
// sets how many documents (default 1000) and MANFILL_PROPERTY_SEED the
// first seed (default 1): MANFILL_PROPERTY_SEED=17 MANFILL_PROPERTY_COUNT=1
// reads the one document of a failure message again.

#include "driver/run_context.h"
#include "extended/document.h"
#include "manfill/blocks.h"
#include "manfill/output.h"
#include "prescan/source_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using manfill::extended::document_facts;
using manfill::extended::macro_definition;
using files_t = std::map<std::string, std::string>; // path -> bytes

// The names the documents use, few so that they collide; every one is
// compared wherever the two readings are compared.
const std::vector<std::string> value_names = {"v1", "v2", "v3", "txicommandconditionals"};
const std::vector<std::string> macro_names = {"m1", "m2", "m3"};
const std::vector<std::string> alias_names = {"a1", "a2"};
const std::vector<std::string> enclosure_names = {"e1", "e2"};
const std::vector<std::string> index_names = {"xx", "yy"};

// Builds the files of one document: f0.texi, the source, and f1..fN-1,
// some of them in the folder sub/.  The folder alt/ is sub/ by another
// name (a link to each file of sub/), but for here.texi: sub/here.texi
// and alt/here.texi are two files, and "@include here.texi" in a file of
// sub/ finds the one beside the name the file was reached by.
class generator {
  public:
    explicit generator(std::uint64_t seed) : state_(seed) {}

    files_t document() {
        files_ = 2 + pick(11);
        // Each document its own mix: how many files may hold anything or
        // conditionals, how often an include goes back (a cycle) and a
        // region is left open.
        any_share_ = pick(3);
        conditional_share_ = 1 + pick(3);
        back_ = 2 + pick(10);
        left_open_ = 2 + pick(7);
        in_sub_.assign(static_cast<std::size_t>(files_), false);
        for (int k = 1; k < files_; ++k)
            in_sub_[static_cast<std::size_t>(k)] = pick(3) == 0;
        edges_.assign(static_cast<std::size_t>(files_), {});
        files_t out;
        for (const char* folder : {"sub/", "alt/"}) {
            std::string& text = out[std::string(folder) + "here.texi"];
            for (int n = 1 + pick(2); n > 0; --n)
                text += "@set " + value_name() + " " + folder + "\n";
        }
        for (int k = 0; k < files_; ++k) {
            self_ = k;
            // Most files hold only what does not depend on what came before
            // them: their effect is replayed.  The source may hold
            // anything; it is read once.
            const int r = pick(8);
            style_ = k == 0 || r < any_share_              ? style::any
                     : r < any_share_ + conditional_share_ ? style::conditional
                                                           : style::plain;
            std::string text;
            items(0, 1 + pick(7), &text);
            // The source, and now and then another file, includes a later
            // file two or three times (a fan-out), with a definition or
            // the end of a region between now and then, and in the files
            // that may hold them, blocks: they look at the definitions
            // each include leaves.
            if (self_ + 1 < files_ && (self_ == 0 || pick(2) == 0)) {
                const int to = self_ + 1 + pick(files_ - self_ - 1);
                for (int n = 2 + pick(2); n > 0; --n) {
                    text += "@include " + name_of(to);
                    if (style_ == style::any && pick(2) == 0)
                        text += "@c !BEGIN B" + std::to_string(blocks_++) + "\nText.\n@c !END\n";
                    for (int m = pick(3); m > 0; --m)
                        text += one_of(std::vector<std::string>{
                            "@set v1 a\n", "@clear v1\n", "@set v2 b\n", "@clear v3\n",
                            "@unmacro m1\n", "@documentencoding latin1\n", "@end ignore\n",
                            "@end tex\n", "@end html\n", "@end iftex\n", "@end ifset\n",
                            "@end ifclear\n"});
                }
                items(0, pick(3), &text);
            }
            if (pick(8) == 0) { // CR LF line ends
                std::string crlf;
                for (char c : text)
                    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                text = crlf;
            }
            if (pick(6) == 0 && !text.empty()) text.pop_back(); // no final line end
            out[path_of(k)] = text;
        }
        return out;
    }

    // How many @include lines a reading that follows every include may
    // follow at most (every simple path from the source, whether or not
    // its lines are skipped), or more than cap.
    std::size_t paths_from_source(std::size_t cap) const {
        std::vector<bool> open(static_cast<std::size_t>(files_), false);
        std::size_t count = 0;
        walk(0, &open, &count, cap);
        return count;
    }

  private:
    enum class style {
        plain,       // no conditional on a value or command, no block, no @settitle or @copying
        conditional, // also conditionals on values and commands
        any,
    };

    std::uint64_t state_;
    int files_ = 0;
    int self_ = 0;
    style style_ = style::any;
    int any_share_ = 1;         // in eighths of the files
    int conditional_share_ = 2; // in eighths of the files
    int back_ = 6;              // one include in back_ may go to any file
    int left_open_ = 5;         // one region in left_open_ is not closed
    int blocks_ = 0;
    std::vector<bool> in_sub_;
    // The files each file names in an @include; -1: here.texi, which
    // includes nothing.
    std::vector<std::vector<int>> edges_;

    // splitmix64: the same numbers on every platform and library.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    template <class T> const T& one_of(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
    }

    std::string path_of(int k) const {
        return (in_sub_[static_cast<std::size_t>(k)] ? "sub/f" : "f") + std::to_string(k) + ".texi";
    }

    void walk(int k, std::vector<bool>* open, std::size_t* count, std::size_t cap) const {
        (*open)[static_cast<std::size_t>(k)] = true;
        for (int to : edges_[static_cast<std::size_t>(k)]) {
            if (*count > cap) break;
            if (to >= 0 && (*open)[static_cast<std::size_t>(to)]) continue;
            ++*count;
            if (to >= 0) walk(to, open, count, cap);
        }
        (*open)[static_cast<std::size_t>(k)] = false;
    }

    // A name of file k seen from the file being written, and its line
    // end: from the working folder (a file of sub/ also through alt/),
    // from the including file's folder, with "./" or without.
    std::string name_of(int k) {
        edges_[static_cast<std::size_t>(self_)].push_back(k);
        std::string name = path_of(k);
        if (in_sub_[static_cast<std::size_t>(k)]) {
            if (in_sub_[static_cast<std::size_t>(self_)] && pick(2) == 0) {
                name = name.substr(4); // found in the including file's folder
            } else if (pick(2) == 0) {
                name = "alt/" + name.substr(4);
            }
        }
        if (pick(4) == 0) name = "./" + name;
        return name + (pick(6) == 0 ? "  \n" : "\n");
    }

    std::string include_line() {
        if (pick(12) == 0) return "@include missing.texi\n";
        if (in_sub_[static_cast<std::size_t>(self_)] && pick(4) == 0) {
            edges_[static_cast<std::size_t>(self_)].push_back(-1);
            return "@include here.texi\n";
        }
        // Mostly forward: the paths multiply.  Now and then any file: a
        // cycle, or the file itself.
        if (pick(back_) == 0) return "@include " + name_of(pick(files_));
        if (self_ + 1 == files_) return "Some text.\n";
        return "@include " + name_of(self_ + 1 + pick(files_ - self_ - 1));
    }

    std::string value_name() { return one_of(std::vector<std::string>{"v1", "v2", "v3"}); }

    // Lines that are never read as commands here: the body of a macro, of
    // @ignore or @copying.  They hold commands all the same.
    void raw_lines(std::string* out) {
        for (int n = pick(4); n > 0; --n) {
            switch (pick(6)) {
            case 0: *out += "@set " + value_name() + " hidden\n"; break;
            case 1: *out += "@c !BEGIN Hidden\n"; break;
            case 2: *out += "@settitle Hidden title\n"; break;
            case 3: *out += "@ifset " + value_name() + "\n"; break;
            default: *out += "raw @code{" + std::to_string(pick(10)) + "}\n"; break;
            }
        }
    }

    // An opened region, then its end but now and then not: it stays open
    // to the end of the file and beyond.
    void region(int depth, const std::string& open, const std::string& end, std::string* out) {
        *out += open + "\n";
        items(depth + 1, pick(4), out);
        if (pick(left_open_) != 0) *out += "@end " + end + "\n";
    }

    void items(int depth, int count, std::string* out) {
        for (int i = 0; i < count; ++i)
            item(depth, out);
    }

    void item(int depth, std::string* out) {
        int kind = pick(style_ == style::plain ? 18 : style_ == style::conditional ? 23 : 28);
        if (depth > 2 && kind >= 14) kind = pick(14); // no deeper nesting
        switch (kind) {
        case 0: *out += pick(2) == 0 ? "Some text.\n" : "\n"; break;
        case 1:
        case 2:
        case 3:
        case 4: *out += include_line(); break;
        case 5:
        case 6:
        case 7: {
            const std::vector<std::string> values = {"a", "b", "", "a @c comment", "x y"};
            *out += "@set " + value_name() + " " + one_of(values) + "\n";
            break;
        }
        case 8: *out += "@clear " + value_name() + "\n"; break;
        case 9: {
            *out += one_of(std::vector<std::string>{"@macro ", "@rmacro ", "@linemacro "}) +
                    one_of(macro_names) + (pick(2) == 0 ? " {a, b}\n" : "\n");
            if (pick(3) == 0) *out += include_line();
            raw_lines(out);
            if (pick(10) != 0) *out += "@end macro\n";
            break;
        }
        case 10:
            *out += pick(4) == 0 ? "@unmacro\n" : "@unmacro " + one_of(macro_names) + "\n";
            break;
        case 11:
            *out += pick(2) == 0 ? "@alias " + one_of(alias_names) + " = " +
                                       one_of(std::vector<std::string>{"code", "emph", "m1"}) + "\n"
                                 : "@definfoenclose " + one_of(enclosure_names) + "," +
                                       one_of(std::vector<std::string>{"<,>", "[", "((,))"}) + "\n";
            break;
        case 12:
            *out += pick(2) == 0 ? "@documentencoding " +
                                       one_of(std::vector<std::string>{"ISO-8859-1", "UTF-8",
                                                                       "latin9", "US-ASCII"}) +
                                       "\n"
                                 : (pick(2) == 0 ? "@defindex " : "@defcodeindex ") +
                                       one_of(index_names) + "\n";
            break;
        case 13:
            *out +=
                "@end " +
                one_of(std::vector<std::string>{"ifset", "ifclear", "ignore", "iftex", "html"}) +
                "\n";
            break;
        case 14: {
            // A region skipped whatever is defined: raw text, nested.
            const std::string name = one_of(std::vector<std::string>{"ignore", "tex", "html"});
            *out += "@" + name + "\n";
            if (pick(3) == 0) *out += include_line();
            raw_lines(out);
            if (pick(4) == 0) *out += "@" + name + "\n@end " + name + "\n";
            if (pick(left_open_) != 0) *out += "@end " + name + "\n";
            break;
        }
        case 15:
        case 16:
        case 17: {
            const std::string name =
                one_of(std::vector<std::string>{"iftex", "ifinfo", "ifnottex", "ifnothtml"});
            region(depth, "@" + name, name, out);
            break;
        }
        // Below: what makes a file depend on what came before it.
        case 18:
        case 19: {
            const std::string name = pick(2) == 0 ? "ifset" : "ifclear";
            region(depth, "@" + name + " " + value_name(), name, out);
            break;
        }
        case 20:
        case 21: {
            // A flag turned over: each include of the file does something
            // else than the one before.
            const std::string flag = value_name();
            const bool set = pick(2) == 0;
            *out += set ? "@ifset " + flag + "\n@clear " + flag + "\n"
                        : "@ifclear " + flag + "\n@set " + flag + " on\n";
            item(depth + 1, out);
            *out += set ? "@end ifset\n" : "@end ifclear\n";
            break;
        }
        case 22: {
            const std::string name = pick(2) == 0 ? "ifcommanddefined" : "ifcommandnotdefined";
            const std::vector<std::string> commands = {"m1",      "m2",      "a1",
                                                       "xxindex", "yyindex", "code"};
            region(depth, "@" + name + " " + one_of(commands), name, out);
            break;
        }
        case 23:
        case 24: {
            *out += "@c !BEGIN B" + std::to_string(blocks_++) + "\n";
            *out += pick(2) == 0 ? "@node N" + std::to_string(pick(4)) + ", next\n"
                                 : "See @anchor{A" + std::to_string(pick(4)) + "} here.\n";
            items(depth + 1, pick(3), out);
            if (pick(5) != 0) *out += "@c !END\n";
            break;
        }
        case 25: *out += "@settitle Title " + std::to_string(self_) + "\n"; break;
        default:
            *out += "@copying\nCopying " + std::to_string(self_) + "\n";
            if (pick(3) == 0) *out += include_line();
            raw_lines(out);
            if (pick(8) != 0) *out += "@end copying\n";
            break;
        }
    }
};

std::size_t env_number(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

bool same_macro(const macro_definition* a, const macro_definition* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->params == b->params && a->body == b->body && a->recursive == b->recursive &&
           a->line == b->line;
}

template <class T> bool same_value(const T* a, const T* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
}

// Where the definitions in force at point pa of a and pb of b differ, by
// name; empty when they agree.
std::string state_difference(const document_facts& a, std::uint64_t pa, const document_facts& b,
                             std::uint64_t pb) {
    std::string out;
    for (const std::string& n : value_names)
        if (!same_value(a.values.get(n, pa), b.values.get(n, pb))) out += " value " + n;
    for (const std::string& n : macro_names)
        if (!same_macro(a.macros.get(n, pa), b.macros.get(n, pb))) out += " macro " + n;
    for (const std::string& n : alias_names)
        if (!same_value(a.aliases.get(n, pa), b.aliases.get(n, pb))) out += " alias " + n;
    for (const std::string& n : enclosure_names)
        if (!same_value(a.enclosures.get(n, pa), b.enclosures.get(n, pb))) out += " enclosure " + n;
    for (const std::string& n : index_names)
        if (!same_value(a.indices.get(n, pa), b.indices.get(n, pb))) out += " index " + n;
    return out;
}

// Every way the two readings differ, one per line, a's side first; empty
// when they agree.
std::string differences(int status_a, const document_facts& a, int status_b,
                        const document_facts& b) {
    std::ostringstream out;
    if (status_a != status_b) out << "status " << status_a << " / " << status_b << "\n";
    if (a.source_bytes != b.source_bytes)
        out << "source bytes " << a.source_bytes << " / " << b.source_bytes << "\n";
    if (a.title != b.title) out << "title '" << a.title << "' / '" << b.title << "'\n";
    if (a.copying != b.copying) out << "copying '" << a.copying << "' / '" << b.copying << "'\n";
    if (a.block_nodes != b.block_nodes) out << "block nodes differ\n";
    if (const std::string d = state_difference(a, a.last_point, b, b.last_point); !d.empty())
        out << "at the end:" << d << "\n";
    // The blocks of both readings are keyed by the same bytes: the files
    // are loaded once for both.
    for (const auto& [key, sa] : a.blocks) {
        auto it = b.blocks.find(key);
        if (it == b.blocks.end()) {
            out << "a block in " << sa.path << " is only there when replayed\n";
            continue;
        }
        const auto& sb = it->second;
        if (sa.file != sb.file || sa.path != sb.path)
            out << "a block in " << sa.path << " / " << sb.path << "\n";
        if (sa.enc != sb.enc) out << "a block in " << sa.path << ": encoding differs\n";
        if (const std::string d = state_difference(a, sa.point, b, sb.point); !d.empty())
            out << "a block in " << sa.path << ":" << d << "\n";
    }
    for (const auto& [key, sb] : b.blocks)
        if (a.blocks.count(key) == 0)
            out << "a block in " << sb.path << " is only there when followed\n";
    return out.str();
}

std::string listing(const files_t& files) {
    std::string out;
    for (const auto& [path, bytes] : files)
        out += "---- " + path + "\n" + bytes + (bytes.ends_with('\n') ? "" : "\n");
    return out;
}

class DocumentReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "manfill-document-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // Writes the files in a fresh folder, the working folder.
    void write(const files_t& files) {
        fs::current_path(previous_);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "sub");
        fs::create_directories(folder_ / "alt");
        fs::current_path(folder_);
        for (const auto& [path, bytes] : files) {
            std::ofstream(path, std::ios::binary) << bytes;
            if (path.starts_with("sub/") && !fs::exists("alt" + path.substr(3)))
                fs::create_symlink("../" + path, "alt" + path.substr(3));
        }
    }

    fs::path folder_, previous_;
};

TEST_F(DocumentReplay, GivesWhatFollowingEveryIncludeGives) {
    const std::size_t first = env_number("MANFILL_PROPERTY_SEED", 1);
    const std::size_t count = env_number("MANFILL_PROPERTY_COUNT", 1000);
    // Far below the reader's bound on followed includes, and quick.
    constexpr std::size_t max_paths = 5000;
    std::size_t fewer_points = 0, with_blocks = 0;
    for (std::size_t seed = first; seed < first + count; ++seed) {
        generator g(seed);
        files_t files = g.document();
        while (g.paths_from_source(max_paths) > max_paths)
            files = g.document();
        write(files);
        manfill::run_options options;
        options.extended = true;
        options.source_path = "f0.texi";
        document_facts replayed, followed;
        // The files the reader loads are the run's: both readings share them.
        manfill::run_context run;
        const int status_replayed =
            manfill::extended::read_document(run.diag, run.files, options, &replayed, true);
        const int status_followed =
            manfill::extended::read_document(run.diag, run.files, options, &followed, false);
        // The definitions are views into the run's files, which go with it
        // at the end of this scope, after the comparison.
        const std::string d = differences(status_replayed, replayed, status_followed, followed);
        ASSERT_TRUE(d.empty()) << "seed " << seed << " (replayed / followed):\n"
                               << d << listing(files);
        // Once the pre-scan has marked the files' lines, the reading goes
        // by the marks: it must find the same.
        std::string messages;
        manfill::sink_capture(run.messages, &messages);
        manfill::scanned_source source;
        source.source_name = options.source_path;
        run.files.search_including = true;
        manfill::scan_source(source, run.files, run.diag, "f0.texi", true);
        ASSERT_FALSE(run.files.line_marks.empty()) << "seed " << seed;
        document_facts marked;
        const int status_marked =
            manfill::extended::read_document(run.diag, run.files, options, &marked, true);
        manfill::sink_capture(run.messages, nullptr);
        const std::string m = differences(status_replayed, replayed, status_marked, marked);
        ASSERT_TRUE(m.empty()) << "seed " << seed << " (without / with the marks):\n"
                               << m << listing(files);
        fewer_points += replayed.last_point < followed.last_point;
        with_blocks += !followed.blocks.empty();
    }
    // The replay was taken often, with files whose definitions repeat a
    // name, and blocks were there to look at the definitions.
    if (count >= 100) {
        EXPECT_GT(fewer_points, count / 20);
        EXPECT_GT(with_blocks, count / 2);
    }
}

} // namespace
