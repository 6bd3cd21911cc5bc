// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Cross references, links and URLs.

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

// The document's title, after "in" in a reference to another manual.
void converter::write_title() {
    in_title_ = true;
    render(facts_.title);
    in_title_ = false;
}

// A URL (breaks: it may break after a slash) or a mail address (never
// broken).
void converter::url_text(std::string_view url, bool breaks) {
    w_.put("<", text_context::prose);
    w_.push_font(font::italic);
    w_.no_hyphenation();
    // @@, @{, @} and the like inside a URL are the character.
    std::size_t from = 0;
    for (std::size_t at = url.find('@'); at != std::string_view::npos && at + 1 < url.size();
         at = url.find('@', from)) {
        w_.put_url(url.substr(from, at - from), breaks);
        w_.put_url(url.substr(at + 1, 1), false);
        from = at + 2;
    }
    w_.put_url(url.substr(from), breaks);
    w_.pop_font();
    w_.put(">", text_context::prose);
}

// Writes pieces: those that fit on the line at once, the rest one by one.
void converter::put_pieces(const prose_piece* pieces, std::size_t count) {
    for (std::size_t i = w_.put_fitting(pieces, count); i < count; ++i) {
        const prose_piece& p = pieces[i];
        switch (p.k) {
        case prose_piece::kind::word: w_.put(p.text, text_context::prose); break;
        case prose_piece::kind::words: w_.put_words(p.text, text_context::prose); break;
        case prose_piece::kind::glyph: w_.put_glyph(p.text); break;
        case prose_piece::kind::closing_glyph: w_.put_glyph(p.text, true); break;
        case prose_piece::kind::space: w_.space(); break;
        case prose_piece::kind::font_on: w_.push_font(p.f); break;
        case prose_piece::kind::font_off: w_.pop_font(); break;
        case prose_piece::kind::protect: w_.no_hyphenation(); break;
        case prose_piece::kind::code: w_.put(p.text, text_context::code); break;
        case prose_piece::kind::words_in_font:
            w_.push_font(p.f);
            w_.put_words(p.text, text_context::prose);
            w_.pop_font();
            break;
        case prose_piece::kind::quoted:
            w_.put_glyph("\\(lq");
            w_.put_words(p.text, text_context::prose);
            w_.put_glyph("\\(rq", true);
            break;
        }
    }
}

// "see \(lqLABEL\(rq in \fIMANUAL\fR" (lead: "see", or nothing; manual:
// nothing, or the manual named after "in"), when the label and the manual
// are plain words (label_plain: the label is) that render would write as
// they stand: false, having written nothing, otherwise.
bool converter::quoted_reference(std::string_view lead, std::string_view label, bool label_plain,
                                 std::string_view manual) {
    if (!label_plain || page_.status != 0 || code_ != 0 || candidate_ || option_word_ ||
        url_word_ || w_.nofill() || argument_bound(label.size()) != nullptr)
        return false;
    if (!manual.empty()) {
        // The document's title is named in most references.
        bool plain;
        if (manual.data() == facts_.title.data()) {
            if (title_plain_ < 0) title_plain_ = is_plain_words(manual) ? 1 : 0;
            plain = title_plain_ != 0;
        } else {
            plain = is_plain_words(manual);
        }
        rendered_bytes_ += label.size();
        const bool fits = plain && argument_bound(manual.size()) == nullptr;
        rendered_bytes_ -= label.size();
        if (!fits) return false;
    }
    rendered_bytes_ += label.size() + manual.size();
    using kind = prose_piece::kind;
    const prose_piece pieces[] = {{kind::word, lead},
                                  {kind::space},
                                  {kind::quoted, label},
                                  {kind::space},
                                  {kind::word, "in"},
                                  {kind::space},
                                  {kind::words_in_font, manual, font::italic}};
    const std::size_t first = lead.empty() ? 2 : 0;
    const std::size_t end = manual.empty() ? 3 : std::size(pieces);
    put_pieces(pieces + first, end - first);
    prev_ = manual.empty() ? label.back() : manual.back();
    last_was_center_ = false;
    return true;
}

// Whether s is words of letters and digits with a single blank or line
// end between each two.
static bool words_across_lines(std::string_view s) {
    if (s.empty() || !is_alnum(s.front()) || !is_alnum(s.back())) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_alnum(s[i]) && !((s[i] == ' ' || s[i] == '\n') && is_alnum(s[i + 1]))) return false;
    }
    return true;
}

// The word written before a reference, if any.
void converter::reference_lead(std::string_view lead) {
    if (!lead.empty()) {
        w_.put(lead, text_context::prose);
        w_.space();
    }
}

// @xref, @pxref and @ref (lead: the word written before, if any).
void converter::reference(const command_row& row, std::string_view raw, std::string_view lead) {
    const arg_list args = split_arg_views(raw, 5);
    const std::string_view n = args.get(0), e = args.get(1), t = args.get(2), f = args.get(3),
                           m = args.get(4);
    if (n.empty() && e.empty() && t.empty() && f.empty() && m.empty()) {
        warn("@" + std::string(row.name) + " with no argument");
        return;
    }
    const std::string_view label = !t.empty() ? t : !e.empty() ? e : n;
    const std::string_view manual = !m.empty() ? m : f;
    // The label starts a word: an option written there keeps its hyphens.
    if (manual.empty()) {
        // A target on this page is named as the reader sees it here: by
        // the heading it stands under, or, when it begins a block, by the
        // man section the template puts the block in.
        // Words with single spaces are their own key.
        bool n_plain = is_plain_words(n);
        // Words broken across source lines: the line ends are blanks.
        char joined[64];
        std::string_view n_words = n;
        if (!n_plain && n.size() <= sizeof joined && words_across_lines(n)) {
            std::transform(n.begin(), n.end(), joined, [](char c) { return c == '\n' ? ' ' : c; });
            n_words = {joined, n.size()};
            n_plain = true;
        }
        const auto found = facts_.node_targets.find(n_plain ? std::string(n_words) : node_key(n));
        const document_facts::node_target* target =
            found != facts_.node_targets.end() ? &found->second : nullptr;
        const auto used = [&](const std::string& block) {
            return !block.empty() &&
                   (!facts_.template_known || facts_.template_sections.count(block) != 0);
        };
        const bool here = target != nullptr && used(target->block);
        const bool starts_here = !here && target != nullptr && used(target->starts);
        if (starts_here && facts_.template_known) {
            const auto& [section, order] = facts_.template_sections.at(target->starts);
            const auto mine = facts_.template_sections.find(std::string(start_.name));
            if (!section.empty() &&
                (mine == facts_.template_sections.end() || mine->second.first != section)) {
                reference_lead(lead);
                w_.put_markup(section);
                if (mine != facts_.template_sections.end()) {
                    w_.space();
                    w_.put(order < mine->second.second ? "above" : "below", text_context::prose);
                }
                return;
            }
        }
        const std::string_view text = here && t.empty() && !target->heading.empty()
                                          ? std::string_view(target->heading)
                                      : label.data() == n.data() && n_plain ? n_words
                                                                            : label;
        // A reference in the title itself names no manual: the title
        // would hold itself.
        const bool on_page = here || starts_here;
        const bool in_manual = !on_page && !facts_.title.empty() && !in_title_;
        const bool text_plain = text.data() == n_words.data() && text.size() == n_words.size()
                                    ? n_plain
                                    : is_plain_words(text);
        if (quoted_reference(lead, text, text_plain,
                             in_manual ? std::string_view(facts_.title) : std::string_view()))
            return;
        reference_lead(lead);
        w_.put_glyph("\\(lq");
        prev_ = '`';
        render(text);
        w_.put_glyph("\\(rq", true);
        if (in_manual) {
            w_.space();
            w_.put("in", text_context::prose);
            w_.space();
            w_.push_font(font::italic);
            write_title();
            w_.pop_font();
        }
        return;
    }
    if (t.empty() && (n.empty() || n == "Top")) {
        reference_lead(lead);
        w_.push_font(font::italic);
        render(manual);
        w_.pop_font();
        return;
    }
    if (quoted_reference(lead, label, is_plain_words(label), manual)) return;
    reference_lead(lead);
    w_.put_glyph("\\(lq");
    prev_ = '`';
    render(label);
    w_.put_glyph("\\(rq", true);
    w_.space();
    w_.put("in", text_context::prose);
    w_.space();
    w_.push_font(font::italic);
    render(manual);
    w_.pop_font();
}

} // namespace manfill::extended
