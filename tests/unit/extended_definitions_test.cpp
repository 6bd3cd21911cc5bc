// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The tables that hold the manual's definitions, and the parser of the
// lines that make them, which the document pass and the converter share.

#include "extended/definitions.h"
#include "extended/document.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace manfill::extended;

// Many names, past several growths of the index, each found again with
// its own id, and names never added not found.
TEST(NameIndex, FindsEveryNameAfterGrowing) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i)
        names.push_back("v" + std::to_string(i));
    names.push_back(""); // an empty name is a name too
    name_index index;
    for (const std::string& n : names)
        index.add(n);
    ASSERT_EQ(index.size(), names.size());
    for (std::uint32_t id = 0; id < names.size(); ++id) {
        EXPECT_EQ(index.find(names[id]), id);
        EXPECT_EQ(index.add(names[id]), id) << "added twice";
        EXPECT_EQ(index.name(id), names[id]);
    }
    EXPECT_EQ(index.find("v5000"), name_index::none);
    EXPECT_EQ(index.find("v"), name_index::none);
}

// The bytes kept, short and long, stay where they are while more come.
TEST(ByteStore, KeepsViewsValid) {
    byte_store store;
    std::vector<std::pair<std::string_view, std::string>> kept;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = i % 100 == 0 ? std::string(70000, static_cast<char>('a' + i % 26))
                                              : "text " + std::to_string(i);
        kept.emplace_back(store.keep(text), text);
    }
    for (const auto& [view, text] : kept)
        EXPECT_EQ(view, text);
    EXPECT_EQ(store.keep(""), "");
}

// Changes of one name along the document: the one in force at each point,
// a cleared one hiding the name, and two at one point the last winning.
TEST(VersionedMap, GivesTheChangeInForceAtEachPoint) {
    versioned_map<std::string_view> m;
    m.set("a", 0, std::string_view("zero"));
    m.set("a", 0, std::string_view("flag")); // the same point: replaces it
    m.set("a", 5, std::string_view("five"));
    m.set("b", 6, std::string_view("b6"));
    m.set("a", 7, std::nullopt);
    const std::uint32_t nine = m.set("a", 9, std::string_view("nine"));
    const std::map<std::uint64_t, const char*> expected = {{0, "flag"}, {4, "flag"},  {5, "five"},
                                                           {6, "five"}, {7, nullptr}, {8, nullptr},
                                                           {9, "nine"}, {100, "nine"}};
    for (const auto& [point, value] : expected) {
        const std::string_view* got = m.get("a", point);
        if (value == nullptr) {
            EXPECT_EQ(got, nullptr) << "at " << point;
        } else {
            ASSERT_NE(got, nullptr) << "at " << point;
            EXPECT_EQ(*got, value) << "at " << point;
        }
    }
    // A name with one change is not there before it.
    EXPECT_EQ(m.get("b", 5), nullptr);
    ASSERT_NE(m.get("b", 6), nullptr);
    EXPECT_EQ(m.get("c", 100), nullptr);
    ASSERT_NE(m.value_of(nine), nullptr);
    EXPECT_EQ(*m.value_of(nine), "nine");
    // A change after the history was looked at is seen too.
    m.set("a", 11, std::string_view("eleven"));
    EXPECT_EQ(*m.get("a", 10), "nine");
    EXPECT_EQ(*m.get("a", 12), "eleven");
}

// A block's own definitions: a name it cleared is known as cleared, one it
// never touched is not known at all.
TEST(LocalTable, TellsClearedFromUnknown) {
    local_table<std::string_view> t;
    EXPECT_TRUE(t.empty());
    std::string name = "x", value = "1";
    t.set(name, std::string_view(value));
    name = "?", value = "?"; // the table keeps its own bytes
    bool cleared = true;
    const std::string_view* v = t.find("x", &cleared);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(cleared);
    EXPECT_EQ(*v, "1");
    // Set again, shorter and longer: each time the new text.
    t.set("x", std::string_view("ab"));
    EXPECT_EQ(*t.find("x", &cleared), "ab");
    t.set("x", std::string_view("abcdef"));
    EXPECT_EQ(*t.find("x", &cleared), "abcdef");
    t.set("x", std::string_view(""));
    EXPECT_EQ(*t.find("x", &cleared), "");
    t.set("x", std::nullopt);
    ASSERT_NE(t.find("x", &cleared), nullptr);
    EXPECT_TRUE(cleared);
    EXPECT_EQ(t.find("y", &cleared), nullptr);
}

TEST(DefinitionLines, AreSplitAsTexinfoDoes) {
    const set_line s = parse_set("  flag   some value  @c a comment");
    EXPECT_EQ(s.name, "flag");
    EXPECT_EQ(s.value, "some value");
    EXPECT_EQ(parse_set("flag").value, "");
    EXPECT_EQ(parse_set("").name, "");
    EXPECT_EQ(definition_word("  idx  more"), "idx");

    std::string_view name, target;
    ASSERT_TRUE(parse_alias(" new = old ", &name, &target));
    EXPECT_EQ(name, "new");
    EXPECT_EQ(target, "old");
    EXPECT_FALSE(parse_alias("new old", &name, &target));

    struct enclosure_case {
        const char* line;
        bool ok;
        const char *name, *before, *after;
    };
    const enclosure_case cases[] = {
        {"phoo, //, \\\\", true, "phoo", "//", "\\\\"},
        {"phoo,<", true, "phoo", "<", ""},
        // Commas in braces, or after "@", do not split.
        {"phoo,{,},x", true, "phoo", "{,}", "x"},
        {"phoo,@,,x", true, "phoo", "@,", "x"},
        // The third argument takes the rest of the line.
        {"phoo,a,b,c", true, "phoo", "a", "b,c"},
        {"phoo", false, "", "", ""},
    };
    for (const enclosure_case& c : cases) {
        std::string n, before, after;
        EXPECT_EQ(parse_enclosure(c.line, &n, &before, &after), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(n, c.name) << c.line;
        EXPECT_EQ(before, c.before) << c.line;
        EXPECT_EQ(after, c.after) << c.line;
    }
}

TEST(Conditionals, AskTheDefinitionsInForce) {
    struct fixed final : definition_lookup {
        bool value_set(std::string_view n) const override { return n == "on"; }
        bool command_made(std::string_view n) const override { return n == "mine"; }
    } d;
    struct condition_case {
        const char* name;
        const char* arg;
        bool holds;
    };
    const condition_case cases[] = {
        {"ifset", " on ", true},
        {"ifset", "off", false},
        {"ifclear", "off", true},
        {"ifclear", "on", false},
        {"ifcommanddefined", "mine", true},
        {"ifcommanddefined", "code", true}, // a Texinfo command
        {"ifcommanddefined", "nosuch", false},
        {"ifcommandnotdefined", "nosuch", true},
        {"ifcommandnotdefined", "mine", false},
        {"ifinfo", "", true},
        {"ifnottex", "", true},
        {"iftex", "", false},
        {"ifhtml", "", false},
    };
    for (const condition_case& c : cases)
        EXPECT_EQ(condition_holds(c.name, c.arg, d), c.holds) << c.name << " " << c.arg;
}

} // namespace
