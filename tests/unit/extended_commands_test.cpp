// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's command table: every row can be found and carries
// the handlers its kind is dispatched through, and arguments split as
// the commands that read them expect.

#include "extended/commands.h"
#include "extended/converter_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace manfill::extended {
namespace {

TEST(CommandTable, EveryRowIsFoundByItsName) {
    for (const command_row& row : all_commands()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(find_command(row.name), &row);
    }
}

// A row missing the handler its kind is dispatched through would be
// dropped silently (or read as text) wherever the command stands.
TEST(CommandTable, EveryRowHasTheHandlersOfItsKind) {
    for (const command_row& row : all_commands()) {
        SCOPED_TRACE(std::string(row.name));
        if (!takes_line(row.kind)) {
            EXPECT_NE(row.in_text, nullptr);
            EXPECT_EQ(row.on_line, nullptr);
        } else if (row.item != item_kind::tab) {
            EXPECT_NE(row.on_line, nullptr);
        }
        switch (row.kind) {
        case cmd_kind::glyph:
            if (row.name != "today") {
                EXPECT_FALSE(row.troff.empty());
            }
            break;
        case cmd_kind::accent: EXPECT_FALSE(row.troff.empty()); break;
        case cmd_kind::environment:
            EXPECT_NE(row.open, nullptr);
            EXPECT_NE(row.env, env_class::none);
            EXPECT_TRUE(row.in_nofill);
            // Only @verbatim is read to its end at once and never closed.
            EXPECT_EQ(row.close == nullptr, row.env == env_class::verbatim);
            break;
        case cmd_kind::definition: EXPECT_NE(row.close, nullptr); break;
        case cmd_kind::heading:
            EXPECT_GE(row.level, 0);
            EXPECT_LE(row.level, 4);
            break;
        case cmd_kind::index:
        case cmd_kind::drop_line:
        case cmd_kind::skip:
        case cmd_kind::conditional: EXPECT_TRUE(row.in_nofill); break;
        default: break;
        }
        if (row.kind != cmd_kind::environment) {
            EXPECT_EQ(row.env, env_class::none);
        }
        if (row.kind != cmd_kind::heading) {
            EXPECT_EQ(row.level, 0);
        }
    }
}

TEST(CommandTable, LookupOfOtherNames) {
    struct probe {
        const char* name;
        const char* row; // the row found (null: none)
    };
    const probe probes[] = {
        {"deffnx", "deffn"},     {"deftypemethodx", "deftypemethod"},
        {"deflinex", "defline"}, {"itemx", "itemx"},
        {"defx", nullptr},       {"defindexx", nullptr},
        {"codex", nullptr},      {"opindex", nullptr},
        {"", nullptr},           {"Code", nullptr},
        {"cod", nullptr},        {"codee", nullptr},
        {"x", nullptr},          {"\n", "\n"},
    };
    for (const probe& p : probes) {
        SCOPED_TRACE(p.name);
        const command_row* row = find_command(p.name);
        if (p.row == nullptr) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->name, p.row);
        }
    }
    EXPECT_TRUE(is_predefined_index("cindex"));
    EXPECT_FALSE(is_predefined_index("opindex"));
    EXPECT_FALSE(is_predefined_index("code"));
}

TEST(SplitArgs, PiecesOfTheText) {
    struct split_case {
        const char* raw;
        std::size_t max_args;
        bool keep_trailing;
        std::vector<std::string> want;
    };
    const split_case cases[] = {
        {"a, b ,c", 3, false, {"a", "b", "c"}},
        {"a,b,c", 2, false, {"a", "b,c"}},
        {"a{,}b, c", 5, false, {"a{,}b", "c"}},
        {"a@,b,c", 5, false, {"a@,b", "c"}},
        {"@{,@}", 5, false, {"@{", "@}"}},
        {" a , b \n", 2, true, {"a", "b \n"}},
        {"", 5, false, {""}},
        {"a,", 5, false, {"a", ""}},
        {"1,2,3,4,5,6,7", 9, false, {"1", "2", "3", "4", "5,6,7"}},
        {"x}, y", 5, false, {"x}, y"}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::string raw = c.raw;
        const arg_list a = split_arg_views(raw, c.max_args, c.keep_trailing);
        ASSERT_EQ(a.size(), c.want.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i], c.want[i]);
            // A view into the text split, not a copy.
            EXPECT_TRUE(a[i].empty() ||
                        (a[i].data() >= raw.data() && a[i].data() < raw.data() + raw.size()));
        }
        EXPECT_EQ(a.get(a.size()), "");
        EXPECT_EQ(split_args(raw, c.max_args, c.keep_trailing), c.want);
    }
}

} // namespace
} // namespace manfill::extended
