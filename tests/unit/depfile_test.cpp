// The make rule of --depfile: its shape, and names escaped as make and
// ninja read them back (tests/cases/build-depfile has make read one).
#include "driver/output_file.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace
