// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's entry points: the document is read once in reading
// order, then each block reference is converted with the definitions in
// force where its block starts.

#include "manfill/extended.h"

#include "../driver/run_context.h"
#include "converter.h"
#include "document.h"
#include "man_writer.h"
#include "manfill/diagnostics.h"

#include <algorithm>

#include <deque>
#include <memory>
#include <unordered_map>

namespace manfill {

namespace {

// A block made of texts found in reading order: a man section (its
// regions appended), the page's NAME line, or a node's text.
struct composed_block {
    std::string name;
    std::vector<const extended::text_span*> spans;
    bool is_title = false;
};

} // namespace

struct extended_run {
    extended::document_facts facts;
    extended::page_state page;
    std::deque<composed_block> composed;                      // never moves its elements
    std::unordered_map<const char*, std::size_t> composed_at; // by the record's text
    std::vector<std::string> sections;                        // man sections, in reading order
    bool ended_on_request = false; // the last block written ends on a request line
};

void extended_run_deleter::operator()(extended_run* state) const {
    delete state;
}

namespace {

void add_composed(extended_run* state, block_table_t& block_table, composed_block block) {
    state->composed.push_back(std::move(block));
    const composed_block& c = state->composed.back();
    // The record's text is only a key: an address no source byte has.
    block_table.records.push_back({c.name, 0, std::string_view(c.name.data(), 0)});
    ++block_table.block_count;
    state->composed_at.emplace(c.name.data(), state->composed.size() - 1);
}

// The blocks of the man regions and of --block: added after the marked
// blocks, which win where a name is both.
int add_blocks(run_context& run, const run_options& options) {
    extended_run* state = run.extended.get();
    block_table_t& block_table = run.source.block_table;
    extended::page_sources& pages = state->facts.pages;
    // Each section's regions, in reading order; the sections in the order
    // their first regions were read.
    std::vector<composed_block> sections;
    std::unordered_map<std::string_view, std::size_t> section_at;
    for (const extended::man_region& r : pages.regions) {
        auto [it, is_new] = section_at.try_emplace(r.section, sections.size());
        if (is_new) {
            state->sections.push_back(r.section);
            sections.push_back({r.section, {}, false});
        }
        sections[it->second].spans.push_back(&r.span);
    }
    for (composed_block& b : sections)
        add_composed(state, block_table, std::move(b));
    if (pages.has_title)
        add_composed(state, block_table, {"NAME", {&pages.title.description}, true});
    for (std::size_t i = 0; i < options.node_blocks.size(); ++i) {
        // Plain references, not a structured binding: lambdas capture them.
        const std::string& name = options.node_blocks[i].first;
        const std::string& node = options.node_blocks[i].second;
        const bool twice = std::any_of(options.node_blocks.begin(),
                                       options.node_blocks.begin() + static_cast<std::ptrdiff_t>(i),
                                       [&](const auto& other) { return other.first == name; }) ||
                           std::any_of(block_table.records.begin(), block_table.records.end(),
                                       [&](const block_record& r) { return r.name == name; });
        if (twice) {
            say(run.diag,
                "--block " + name + "=" + node + ": the block " + name + " is defined twice");
            return 1;
        }
        if (!pages.nodes[i].found) {
            say_about(run.diag, options.source_path,
                      "no node named '" + node + "' (--block " + name + "=" + node + ")");
            return 1;
        }
    }
    for (std::size_t i = 0; i < options.node_blocks.size(); ++i)
        add_composed(state, block_table,
                     {options.node_blocks[i].first, {&pages.nodes[i].span}, false});
    return 0;
}

// Writes a composed block.
bool translate_composed(run_context& run, const composed_block& c, bool at_line_start,
                        std::string_view blanks_before) {
    extended_run* state = run.extended.get();
    extended::block_start start;
    start.file = run.source.source_name;
    extended::man_writer writer(run.page(), at_line_start);
    writer.hold_blanks(blanks_before);
    extended::converter conv(state->facts, start, state->page, writer, run.diag, run.files);
    if (c.is_title) {
        // "PAGE \- DESCRIPTION", as the NAME section of a man page reads.
        // No \% here: the indexers that read NAME lines take the words
        // as they stand, and a page name is short enough to need no guard.
        std::string_view name = state->facts.pages.title.page;
        for (std::size_t dash; (dash = name.find('-')) != std::string_view::npos;) {
            if (dash > 0) writer.put(name.substr(0, dash), extended::text_context::prose);
            writer.put_glyph("\\-");
            name.remove_prefix(dash + 1);
        }
        if (!name.empty()) writer.put(name, extended::text_context::prose);
        writer.space();
        writer.put_glyph("\\-");
        writer.space();
    }
    conv.convert_spans(c.spans);
    writer.finish_block();
    state->ended_on_request = writer.ends_on_request();
    return writer.wrote_text();
}

} // namespace

int extended_prepare(run_context& run, const run_options& options) {
    run.extended.reset(new extended_run);
    extended_run* state = run.extended.get();
    const int status = extended::read_document(run.diag, run.files, options, &state->facts);
    // The pre-scan's marks of the lines served the document pass only.
    decltype(run.files.line_marks)().swap(run.files.line_marks);
    if (status != 0) return status;
    extended::read_template_sections(options, &state->facts);
    return add_blocks(run, options);
}

const std::vector<std::string>& extended_man_sections(const run_context& run) {
    static const std::vector<std::string> none;
    return run.extended ? run.extended->sections : none;
}

bool extended_translate_block(run_context& run, const block_record& record, bool at_line_start,
                              std::string_view blanks_before) {
    extended_run* state = run.extended.get();
    if (state == nullptr || state->page.status != 0) return false;
    if (record.text.empty()) {
        auto c = state->composed_at.find(record.text.data());
        if (c != state->composed_at.end())
            return translate_composed(run, state->composed[c->second], at_line_start,
                                      blanks_before);
    }
    extended::block_start start;
    auto it = state->facts.blocks.find(record.text.data());
    if (it != state->facts.blocks.end()) start = it->second;
    if (start.file.empty()) start.file = run.source.source_name;
    start.name = record.name;
    extended::man_writer writer(run.page(), at_line_start);
    writer.hold_blanks(blanks_before);
    extended::converter conv(state->facts, start, state->page, writer, run.diag, run.files);
    conv.convert(record.text, record.first_line);
    writer.finish_block();
    state->ended_on_request = writer.ends_on_request();
    return writer.wrote_text();
}

bool extended_translate_value(run_context& run, std::string_view name, std::string_view file,
                              long line, bool at_line_start, bool* wrote) {
    *wrote = false;
    extended_run* state = run.extended.get();
    if (state == nullptr) return false;
    if (state->page.status != 0) return true; // stopped: nothing more is written
    const std::string_view* value = state->facts.values.get(name, state->facts.last_point);
    if (value == nullptr) return false;
    extended::block_start start;
    start.point = state->facts.last_point;
    start.file = file;
    extended::man_writer writer(run.page(), at_line_start);
    extended::converter conv(state->facts, start, state->page, writer, run.diag, run.files);
    conv.convert(*value, line);
    writer.finish_block();
    state->ended_on_request = writer.ends_on_request();
    *wrote = writer.wrote_text();
    return true;
}

bool extended_ended_on_request(run_context& run) {
    return run.extended && run.extended->ended_on_request;
}

int extended_status(const run_context& run) {
    return run.extended ? run.extended->page.status : 0;
}

} // namespace manfill
