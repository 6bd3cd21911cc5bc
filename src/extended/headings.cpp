// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Headings and definitions.

#include "converter.h"
#include "converter_util.h"

#include "../prescan/source_file.h"
#include "letters.h"
#include "manfill/diagnostics.h"
#include "manfill/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill::extended {

// ===================================================================
// Headings and definitions
// ===================================================================

int converter::heading_level_floor(std::string_view text) const {
    // A block's text (up to the line end before its "@c !END"): the
    // document pass has found its floor.
    if (const auto it = facts_.blocks.find(text.data()); it != facts_.blocks.end()) {
        // Fast path: the floor found by the document pass is used only when this text ends at the
        // block's recorded end or at most two line-end bytes before it, i.e. it is the whole
        // block, perhaps without its final "\n" or "\r\n". A stored floor of 99 means no heading
        // was found and reads as level 1, as the scan below would give.
        const block_start& b = it->second;
        const char* const end = text.data() + text.size();
        if (b.heading_floor >= 0 && b.text_end != nullptr && end <= b.text_end &&
            b.text_end - end <= 2 &&
            std::all_of(end, b.text_end, [](char c) { return c == '\n' || c == '\r'; }))
            return b.heading_floor == 99 ? 1 : b.heading_floor;
    }
    // Otherwise each line starting with "@" is scanned: the command name runs over the letters and
    // digits after the "@", and the smallest level of any heading command found wins. 99 marks
    // none found and becomes 1.
    int best = 99;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view l = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (l.size() < 2 || l[0] != '@') continue;
        std::size_t n = 1;
        while (n < l.size() && is_alnum(l[n]))
            ++n;
        const command_row* row = find_command(l.substr(1, n - 1));
        if (row != nullptr && row->kind == cmd_kind::heading) best = std::min(best, row->level);
    }
    return best == 99 ? 1 : best;
}

void converter::heading(const command_row& row, std::string_view title) {
    // The row's level is moved by section_shift_. Levels at or above shallowest_ become real
    // headings; deeper ones are written as a bold line in a paragraph, followed by a line break.
    const int level = row.level + section_shift_;
    candidate_ = false;
    // Footnotes still waiting are written first, so they stay in the section whose text marked
    // them.
    footnotes_here();
    if (level <= shallowest_) {
        w_.begin_heading();
        render(trim(title), false, command_line_);
        w_.end_heading();
        return;
    }
    w_.owe_paragraph();
    w_.push_font(font::bold);
    render(trim(title), false, command_line_);
    w_.pop_font();
    w_.owe_line_break();
    candidate_ = false;
}

void converter::definition(std::string_view name, const command_row& row, std::string_view rest) {
    std::string line(rest);
    // A line ending in "@" goes on on the next line.
    while (!line.empty() && line.back() == '@' &&
           (line.size() < 2 || line[line.size() - 2] != '@')) {
        line.pop_back();
        line.push_back(' ');
        line += rest_of_line();
    }
    // The words of the heading: a braced group is one word, braces removed.
    std::vector<std::string> words;
    std::size_t i = 0;
    auto next_word = [&]() -> std::string {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i >= line.size()) return {};
        // depth counts nested braces, and "@" skips the byte after it, so "@}" closes nothing.
        // "{unsigned int} f" yields "unsigned int" and then "f". An unbalanced group runs to the
        // line end.
        if (line[i] == '{') {
            int depth = 0;
            const std::size_t start = i + 1;
            for (; i < line.size(); ++i) {
                if (line[i] == '@' && i + 1 < line.size()) {
                    ++i;
                    continue;
                }
                if (line[i] == '{') ++depth;
                if (line[i] == '}' && --depth == 0) break;
            }
            std::string w = line.substr(start, i - start);
            if (i < line.size()) ++i;
            return w;
        }
        const std::size_t start = i;
        i = word_end(line, i);
        return line.substr(start, i - start);
    };
    // A command name longer than its row's name marks a continuation heading, written as .TQ under
    // the previous tag.
    const bool extra = name.size() > row.name.size();
    const definition_form& form = row.def;
    // Words are taken in a fixed order: the category (unless the form fixes it), the class after "
    // on " or " of ", the type if typed, then the name. The rest of the line is the arguments.
    std::string category = form.category.empty() ? next_word() : std::string(form.category);
    if (form.cls == definition_form::of::on_class) category += " on " + next_word();
    if (form.cls == definition_form::of::of_class) category += " of " + next_word();
    std::string type;
    if (form.typed) type = next_word();
    const std::string def_name = next_word();
    while (i < line.size() && is_blank(line[i]))
        ++i;
    const std::string args = line.substr(std::min(i, line.size()));

    // In a @defblock, @defline headings follow one another as .TQ.
    const bool in_defblock = !envs_.empty() && envs_.back().cls() == env_class::defblock;
    // A new entry inside a list entry, outside a @defblock, pushes an inset recorded in the
    // environment so that closing it pops the inset. In a @defblock no environment is pushed: the
    // @defblock's own environment holds the list.
    if (extra || (in_defblock && w_.kind() == level_kind::entry && !w_.wrote_text())) {
        w_.start_tq();
    } else {
        environment e;
        e.row = &row;
        if (w_.kind() == level_kind::entry && !in_defblock) {
            w_.push_inset();
            e.insets = 1;
        }
        w_.start_tp();
        if (!in_defblock) envs_.push_back(std::move(e));
    }
    w_.begin_tag_line();
    if (form.has_category) {
        w_.push_font(font::italic);
        render(category);
        w_.pop_font();
        w_.put(":", text_context::prose);
        w_.space();
    }
    if (!type.empty()) {
        render(type);
        w_.space();
    }
    w_.push_font(font::bold);
    // The name is rendered in a code context, like @code text.
    ++code_;
    render(def_name);
    --code_;
    w_.pop_font();
    if (!args.empty()) {
        w_.space();
        if (form.typed) {
            render(args);
        } else {
            // Untyped: each word italic, punctuation and &optional roman.
            std::size_t j = 0;
            while (j < args.size()) {
                if (is_blank(args[j])) {
                    w_.space();
                    ++j;
                    continue;
                }
                const std::size_t end = word_end(args, j);
                std::string_view word(args.data() + j, end - j);
                j = end;
                // Leading "(" or "[" and trailing "," ")" or "]" stay roman: "(a," gives "("
                // roman, "a" italic, "," roman. A middle starting with "&" or "@r{" keeps the font
                // it renders with.
                std::size_t lead = 0;
                while (lead < word.size() && std::strchr("([", word[lead]) != nullptr)
                    ++lead;
                std::size_t tail = word.size();
                while (tail > lead && std::strchr(",)]", word[tail - 1]) != nullptr)
                    --tail;
                w_.put(word.substr(0, lead), text_context::prose);
                const std::string_view middle = word.substr(lead, tail - lead);
                if (middle.starts_with("&") || middle.starts_with("@r{")) {
                    render(middle);
                } else if (!middle.empty()) {
                    w_.push_font(font::italic);
                    render(middle);
                    w_.pop_font();
                }
                w_.put(word.substr(tail), text_context::prose);
            }
        }
    }
    w_.end_tag_line();
    // After the tag line no sentence end is pending, and prev_ reads as a blank, so the next text
    // starts as if after a space.
    candidate_ = false;
    prev_ = ' ';
}

} // namespace manfill::extended
