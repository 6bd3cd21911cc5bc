// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The make rule of --depfile: its shape, and names escaped as make and
// ninja read them back (tests/cases/build-depfile has make read one).
#include "driver/output_file.h"
#include "manfill/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct escape_case {
    const char* name;
    const char* written;
};

class EscapedName : public ::testing::TestWithParam<escape_case> {};

TEST_P(EscapedName, AsTargetAndAsPrerequisite) {
    const escape_case& c = GetParam();
    std::string rule, bad;
    ASSERT_TRUE(manfill::make_dependency_rule(c.name, {c.name}, &rule, &bad));
    const std::string w = c.written;
    EXPECT_EQ(rule, w + ": \\\n " + w + "\n\n" + w + ":\n");
}

const escape_case escape_cases[] = {
    {"plain/name-1.texi", "plain/name-1.texi"},
    {"a b", "a\\ b"},
    {"tab\there", "tab\\\there"},
    {"cost$1", "cost$$1"},
    {"no#te", "no\\#te"},
    {"c:/x", "c\\:/x"},
    // Backslashes before a blank are doubled, then one more escapes it;
    // elsewhere they stay as they are.
    {"a\\ b", "a\\\\\\ b"},
    {"a\\\\ b", "a\\\\\\\\\\ b"},
    {"a\\b", "a\\b"},
    {"%.texi", "%.texi"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EscapedName, ::testing::ValuesIn(escape_cases));

TEST(DependencyRule, EveryPrerequisiteOnItsLineThenAnEmptyRuleForEach) {
    std::string rule, bad;
    ASSERT_TRUE(manfill::make_dependency_rule(
        "out/prog.1", {"/s/t.man", "/s/doc.texi", "/s/v.texi"}, &rule, &bad));
    EXPECT_EQ(rule, "out/prog.1: \\\n /s/t.man \\\n /s/doc.texi \\\n /s/v.texi\n"
                    "\n/s/t.man:\n\n/s/doc.texi:\n\n/s/v.texi:\n");
}

TEST(DependencyRule, ALineEndCannotBeWritten) {
    for (const char* name : {"a\nb", "cr\r"}) {
        std::string rule, bad;
        EXPECT_FALSE(manfill::make_dependency_rule("prog.1", {"ok", name}, &rule, &bad));
        EXPECT_EQ(bad, name);
        EXPECT_FALSE(manfill::make_dependency_rule(name, {"ok"}, &rule, &bad));
        EXPECT_EQ(bad, name);
    }
}

// The extended mode names a missing @include in the rule, as "gcc -MG"
// names a missing header, so the page is made again once the file is
// there; the default mode's rule names only files read.
TEST(DependencyRule, AMissingIncludeIsAPrerequisiteInTheExtendedMode) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "manfill-depfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const fs::path old = fs::current_path();
    fs::current_path(folder);
    std::ofstream("t.man") << "@A@\n";
    std::ofstream("doc.texi") << "@include version.texi\n@c !BEGIN A\nx\n@c !END\n";
    auto rule = [](std::vector<std::string> words) {
        words.insert(words.begin(), "manfill");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        const int status = manfill::manfill_main(static_cast<int>(argv.size()), argv.data());
        std::ostringstream text;
        text << std::ifstream("page.1.d").rdbuf();
        return std::to_string(status) + "\n" + text.str();
    };
    const std::string here = fs::current_path().string() + "/";
    EXPECT_EQ(rule({"-x", "-o", "page.1", "--depfile=page.1.d", "t.man", "doc.texi"}),
              "0\npage.1: \\\n " + here + "t.man \\\n " + here + "doc.texi \\\n " + here +
                  "version.texi\n\n" + here + "t.man:\n\n" + here + "doc.texi:\n\n" + here +
                  "version.texi:\n");
    EXPECT_EQ(rule({"-o", "page.1", "--depfile=page.1.d", "t.man", "doc.texi"}),
              "0\npage.1: \\\n " + here + "t.man \\\n " + here + "doc.texi\n\n" + here +
                  "t.man:\n\n" + here + "doc.texi:\n");
    fs::current_path(old);
    fs::remove_all(folder);
}

} // namespace
