// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The command-line parser: where options may stand, what "--" and the
// words "--help" and "--version" mean, the values of options, and the
// reader of SOURCE_DATE_EPOCH.
#include "manfill/diagnostics.h"
#include "manfill/options.h"

#include "manfill/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using manfill::parse_outcome;
using manfill::run_options;

struct parsed {
    parse_outcome outcome;
    run_options options;
    std::string err; // what the parser said
};

// Builds an argv as main would get it, with "manfill" as argv[0] and then the given words, each
// copied into a std::string so that every char* points at a writable buffer that lives until the
// parse returns.
parsed parse(const std::vector<const char*>& words) {
    std::vector<std::string> storage{"manfill"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers are taken only after storage has stopped growing, because an insert after this
    // loop could reallocate the vector and leave every pointer dangling.
    for (std::string& w : storage)
        argv.push_back(w.data());
    parsed p{};
    manfill::owned_sink messages{2};
    manfill::diagnostics diag{messages};
    // The capture is set before the parse and flushed before returning, so p.err holds every
    // message the parser reported by the time the caller reads it.
    manfill::sink_capture(messages, &p.err);
    p.outcome =
        manfill::parse_command_line(diag, static_cast<int>(argv.size()), argv.data(), &p.options);
    manfill::sink_flush(messages);
    return p;
}

// One row of the operand table: the words given, then the mode, the template and source operands,
// and the leftover operands the parse must yield.
struct operand_case {
    std::vector<const char*> words;
    bool extended;
    const char* template_path;
    const char* source_path;
    std::vector<std::string> extra;
};

class Operands : public ::testing::TestWithParam<operand_case> {};

TEST_P(Operands, OptionsMayStandAnywhereBeforeDashDash) {
    const operand_case& c = GetParam();
    const parsed p = parse(c.words);
    ASSERT_EQ(p.outcome, manfill::PARSE_RUN) << p.err;
    EXPECT_EQ(p.options.extended, c.extended);
    EXPECT_EQ(p.options.template_path, c.template_path);
    EXPECT_EQ(p.options.source_path, c.source_path);
    EXPECT_EQ(p.options.extra, c.extra);
}

// "--" ends option reading, so in {"-x", "--", "-t", "-s"} the dashed words become the template
// and source, and in {"t", "s", "--", "-x"} the "-x" lands in extra with extended still false; a
// lone "-" is an operand, not an option.
const operand_case operand_cases[] = {
    {{"t", "s"}, false, "t", "s", {}},
    {{"-x", "t", "s"}, true, "t", "s", {}},
    {{"t", "-x", "s"}, true, "t", "s", {}},
    {{"t", "s", "--extended"}, true, "t", "s", {}},
    {{"-x", "--", "-t", "-s"}, true, "-t", "-s", {}},
    {{"t", "s", "--", "-x"}, false, "t", "s", {"-x"}},
    {{"-", "s"}, false, "-", "s", {}},
    // The default mode ignores extra operands, "--version" among them.
    {{"t", "s", "--version", "more"}, false, "t", "s", {"--version", "more"}},
    // Among operands "--help" is a file name.
    {{"--help", "s"}, false, "--help", "s", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Operands, ::testing::ValuesIn(operand_cases));

// Values may be attached ("-oa", "-Id2", "--depfile=r.d") or taken from the next word ("--output
// b", "-I d1"); a repeated -o keeps only its last value, while -I collects its values in order.
TEST(Options, ValuesAttachedOrInTheNextWord) {
    parsed p = parse({"-oa", "--output", "b", "t", "-I", "d1", "-Id2", "s", "--depfile=r.d"});
    ASSERT_EQ(p.outcome, manfill::PARSE_RUN) << p.err;
    EXPECT_EQ(p.options.output, "b"); // the last one
    EXPECT_EQ(p.options.depfile, "r.d");
    EXPECT_EQ(p.options.include_dirs, (std::vector<std::string>{"d1", "d2"}));
    // Letters grouped: the one that takes a value takes the rest.
    p = parse({"-xDname value", "t", "s"});
    ASSERT_EQ(p.outcome, manfill::PARSE_RUN) << p.err;
    EXPECT_TRUE(p.options.extended);
    // After x, the rest of the word, "name value", goes to -D and is split at the blank into one
    // flag name and its value.
    ASSERT_EQ(p.options.flags.size(), 1u);
    EXPECT_EQ(p.options.flags[0].name, "name");
    EXPECT_EQ(p.options.flags[0].value, "value");
    // A word after an option that takes a value is its value, whatever it is.
    p = parse({"-o", "-x", "t", "s"});
    ASSERT_EQ(p.outcome, manfill::PARSE_RUN) << p.err;
    EXPECT_EQ(p.options.output, "-x");
    EXPECT_FALSE(p.options.extended);
}

// --help and --version count only when there is no operand at all; with both words, --version wins
// whatever their order.
TEST(Options, HelpAndVersionOnlyWithoutOperands) {
    EXPECT_EQ(parse({"--help"}).outcome, manfill::PARSE_HELP);
    EXPECT_EQ(parse({"-x", "--version"}).outcome, manfill::PARSE_VERSION);
    EXPECT_EQ(parse({"--version", "--help"}).outcome, manfill::PARSE_VERSION);
    EXPECT_EQ(parse({"--help", "t", "s"}).outcome, manfill::PARSE_RUN);
    EXPECT_EQ(parse({"--help", "t"}).outcome, manfill::PARSE_RUN);
}

struct fault_case {
    std::vector<const char*> words;
    parse_outcome outcome;
    const char* message; // the parser's stderr
};

class Faults : public ::testing::TestWithParam<fault_case> {};

// err must equal the message exactly, so a fault reported twice, or an extra line, fails the row.
TEST_P(Faults, ReportedOnce) {
    const fault_case& c = GetParam();
    const parsed p = parse(c.words);
    EXPECT_EQ(p.outcome, c.outcome);
    EXPECT_EQ(p.err, c.message);
}

// Fewer than two operands give PARSE_USAGE with no message; an empty value after '=' counts as
// missing; and only the first fault is named, so "-q t s -r" reports '-q' alone.
const fault_case fault_cases[] = {
    {{}, manfill::PARSE_USAGE, ""},
    {{"-x", "t"}, manfill::PARSE_USAGE, ""},
    {{"-x", "t", "s", "u"}, manfill::PARSE_BAD, "manfill: extra operand 'u'\n"},
    {{"-q", "t", "s", "-r"}, manfill::PARSE_BAD, "manfill: unknown option '-q'\n"},
    {{"--outp=x", "t", "s"}, manfill::PARSE_BAD, "manfill: unknown option '--outp'\n"},
    {{"--werror=1", "t", "s"}, manfill::PARSE_BAD, "manfill: option '--werror' takes no value\n"},
    {{"t", "s", "-o"}, manfill::PARSE_BAD, "manfill: option '-o' needs a value\n"},
    {{"--depfile=", "t", "s"}, manfill::PARSE_BAD, "manfill: option '--depfile' needs a value\n"},
    {{"--depfile=d", "t", "s"}, manfill::PARSE_BAD, "manfill: --depfile needs -o FILE\n"},
    {{"-D", " v", "t", "s"}, manfill::PARSE_BAD, "manfill: option '-D' needs a flag name\n"},
    {{"-Da{", "t", "s"},
     manfill::PARSE_BAD,
     "manfill: option '-D': a flag name cannot hold a line end or a brace\n"},
    {{"-U", "a\nb", "t", "s"},
     manfill::PARSE_BAD,
     "manfill: option '-U': a flag name cannot hold a line end or a brace\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Faults, ::testing::ValuesIn(fault_cases));

// Parsing goes on past the first fault, so a later -x still sets extended while the outcome stays
// PARSE_BAD.
TEST(Options, AFaultAfterwardsStillKnowsTheMode) {
    const parsed p = parse({"-q", "t", "s", "-x"});
    EXPECT_EQ(p.outcome, manfill::PARSE_BAD);
    EXPECT_TRUE(p.options.extended);
}

// Only plain decimal digits are accepted, leading zeros included ("0001715000000" gives
// 1715000000); null and empty mean unset; a sign, a blank, an exponent, hex, or any value above
// 253402300799 is malformed.
TEST(SourceDateEpoch, ADecimalNumberOfSecondsOrAnError) {
    std::int64_t seconds = -1;
    EXPECT_EQ(manfill::parse_source_date(nullptr, &seconds), manfill::SOURCE_DATE_UNSET);
    EXPECT_EQ(manfill::parse_source_date("", &seconds), manfill::SOURCE_DATE_UNSET);
    EXPECT_EQ(manfill::parse_source_date("0", &seconds), manfill::SOURCE_DATE_SET);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(manfill::parse_source_date("0001715000000", &seconds), manfill::SOURCE_DATE_SET);
    EXPECT_EQ(seconds, 1715000000);
    EXPECT_EQ(manfill::parse_source_date("253402300799", &seconds), manfill::SOURCE_DATE_SET);
    for (const char* bad :
         {"-1", "+1", " 1", "1 ", "1e3", "0x1", "253402300800", "184467440737095516160"}) {
        EXPECT_EQ(manfill::parse_source_date(bad, &seconds), manfill::SOURCE_DATE_MALFORMED) << bad;
    }
}

} // namespace
