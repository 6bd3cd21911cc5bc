// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "regions.h"

#include "manfill/diagnostics.h"

#include <algorithm>
#include <cstring>

namespace manfill::extended {

namespace {

// A line end is not blank, so next_word and trimmed never cross into the next line; a carriage
// return is, so lines ending in CRLF trim cleanly.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The next blank-separated word of s, which moves past it.
std::string_view next_word(std::string_view* s) {
    // Leading blanks are skipped and the word runs to the next blank; s is left just after the
    // word, before any blanks that follow it, and an all-blank s gives an empty word and an empty
    // s.
    std::size_t a = 0;
    while (a < s->size() && is_blank((*s)[a]))
        ++a;
    std::size_t b = a;
    while (b < s->size() && !is_blank((*s)[b]))
        ++b;
    const std::string_view w = s->substr(a, b - a);
    s->remove_prefix(b);
    return w;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A node name as written, with runs of blanks made one space: "@node  A  B"
// and "A B" name the same node.
std::string normal_node_name(std::string_view name) {
    // The flag holds a pending space until the next non-blank, so " A \t B " gives "A B": trimming
    // drops the ends and the run of blanks becomes one space.
    std::string out;
    bool space = false;
    for (char c : trimmed(name)) {
        if (is_blank(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Whether the lines of [p, end) are only blank lines, comments, index
// entries and anchors: what may stand between a @node line and its
// heading without being the node's text.
bool only_preamble(const char* p, const char* end) {
    // One line per pass; a last line with no line end runs to end.
    while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = nl != nullptr ? nl : end;
        const std::string_view l = trimmed(std::string_view(p, static_cast<std::size_t>(stop - p)));
        p = nl != nullptr ? nl + 1 : end;
        if (l.empty() || l == "@c" || l.starts_with("@c ") || l.starts_with("@comment") ||
            l.starts_with("@anchor{"))
            continue;
        std::string_view rest = l;
        const std::string_view w = next_word(&rest);
        // A first word longer than six characters that starts with @ and ends in "index" counts as
        // an index entry, as "@cindex" (seven characters) does; "@index" itself does not.
        if (w.size() > 6 && w.ends_with("index") && w[0] == '@') continue;
        return false;
    }
    return true;
}

// A segment's text: without the line end before the line that ends it.
std::string_view segment_text(const char* begin, const char* end) {
    // One line end is taken off, LF then any CR before it, so "ab\r\n" gives "ab" while "ab\n\n"
    // keeps one line end.
    if (end > begin && end[-1] == '\n') --end;
    if (end > begin && end[-1] == '\r') --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

} // namespace

// Each wanted node gets its entry in out_->nodes at the same index as in wanted_, which node()
// relies on when it writes out_->nodes[k].
span_tracker::span_tracker(page_sources* out, const std::vector<std::string>& wanted_nodes,
                           diagnostics& diag)
    : out_(out), diag_(diag) {
    for (const std::string& n : wanted_nodes) {
        wanted_.push_back(normal_node_name(n));
        out_->nodes.push_back({n, false, {}});
    }
}

void span_tracker::enter_file(const char* start, const char* end, std::string_view name,
                              std::string_view path, const char* resume) {
    files_.push_back({start, end, name, path, resume, start, 1});
}

long span_tracker::line_of(std::size_t depth, const char* at) {
    file_entry& f = files_[depth];
    // Reading goes forward: counting from the last place asked costs the
    // bytes in between once.  A place before it is counted back.
    if (at > f.counted) {
        f.line += std::count(f.counted, at, '\n');
    } else {
        f.line -= std::count(at, f.counted, '\n');
    }
    f.counted = at;
    return f.line;
}

// The text opens in the innermost file being read, with its first segment starting at next, the
// byte after the line that began it.
void span_tracker::begin(open_text& t, const char* next, here h) {
    t = open_text{};
    t.span.point = h.point;
    t.span.enc = h.enc;
    t.depth = files_.size() - 1;
    t.seg_begin = next;
    t.seg_line = line_of(t.depth, next);
}

// Leaves t unchanged: the segment count taken now lets ended drop any segments that leave_file
// appends after this point, should the end be confirmed later.
span_tracker::end_point span_tracker::end_at(const open_text& t, const char* at) {
    end_point e;
    e.count = t.span.segments.size();
    const file_entry& f = files_[t.depth];
    const char* end = at;
    // Here the text began in an outer file that is now inside an @include, so its own segment runs
    // to where that file resumes after the include.
    if (t.depth + 1 < files_.size()) {
        // It ends in a file that an @include of its segment reads: the
        // segment runs through that line and reading stops at the end.
        end = files_[t.depth + 1].resume;
        e.stop = at;
    }
    // An empty last segment is left out.
    if (end > t.seg_begin) {
        e.has_last = true;
        e.last = {segment_text(t.seg_begin, end), f.name, f.path, t.seg_line};
    }
    return e;
}

// Moves the span out of t, leaving t.span empty, so each caller drops the state right after.
text_span span_tracker::ended(open_text& t, const end_point& e) {
    text_span span = std::move(t.span);
    span.segments.resize(e.count);
    if (e.has_last) span.segments.push_back(e.last);
    span.stop = e.stop;
    return span;
}

// Each text reading the file being left closes its segment at the file's end and continues in the
// including file from the resume point; the first file is never popped, so finish() can still read
// files_[0].
void span_tracker::leave_file() {
    const std::size_t top = files_.size() - 1;
    const file_entry& f = files_[top];
    auto move_up = [&](open_text& t) {
        if (t.depth != top) return;
        if (f.end > t.seg_begin) {
            t.span.segments.push_back(
                {segment_text(t.seg_begin, f.end), f.name, f.path, t.seg_line});
        }
        t.seg_begin = f.end;
        if (top == 0) return; // the end of the document: finish() takes it
        t.depth = top - 1;
        t.seg_begin = f.resume;
        t.seg_line = line_of(top - 1, f.resume);
    };
    if (region_open_) move_up(region_);
    for (node_state& n : nodes_)
        move_up(n.text);
    if (top > 0) files_.pop_back();
}

// The third character must be a blank, so "@comment man begin" does not match; the second word
// must be "man" and the third "begin", "end" or "title".
bool span_tracker::is_man_line(std::string_view line) {
    if (!line.starts_with("@c") || line.size() < 3 || !is_blank(line[2])) return false;
    std::string_view rest = line.substr(2);
    if (next_word(&rest) != "man") return false;
    const std::string_view w = next_word(&rest);
    return w == "begin" || w == "end" || w == "title";
}

void span_tracker::end_region(const char* at) {
    const end_point e = end_at(region_, at);
    out_->regions.push_back({region_section_, ended(region_, e)});
    region_open_ = false;
}

// Expects a line that is_man_line accepted, with "@c" at its start.
void span_tracker::man_line(std::string_view line, const char* at, const char* next, here h,
                            const std::function<bool(std::string_view)>& flag_set) {
    std::string_view rest = line.substr(2);
    next_word(&rest); // "man"
    const std::string_view what = next_word(&rest);
    const std::size_t top = files_.size() - 1;
    if (what == "end") {
        if (region_open_) end_region(at);
        return;
    }
    const std::string_view first = next_word(&rest);
    // A begin or a title with no word after it changes nothing.
    if (first.empty()) return;
    if (what == "title") {
        // A page that flag_set rejects leaves any title kept so far untouched.
        if (!flag_set(first)) return;
        const std::string_view description = trimmed(rest);
        out_->has_title = true;
        out_->title.page = std::string(first);
        out_->title.description = text_span{};
        out_->title.description.point = h.point;
        out_->title.description.enc = h.enc;
        out_->title.description.segments.push_back(
            {description, files_[top].name, files_[top].path, line_of(top, at)});
        return;
    }
    // "begin SECTION [PAGE]"
    if (region_open_) {
        warn_at(diag_, files_[top].name, line_of(top, at),
                "@c man begin " + std::string(first) + " inside the region " + region_section_ +
                    " begun at line " + std::to_string(region_line_) + ": that region ends here");
        end_region(at);
    }
    const std::string_view page = next_word(&rest);
    // When the optional page word is rejected, the earlier region has already ended here and no
    // new one opens.
    if (!page.empty() && !flag_set(page)) return;
    begin(region_, next, h);
    // The region keeps the kept environments open around its begin line.
    region_.span.around = envs_;
    region_open_ = true;
    region_section_ = std::string(first);
    region_file_ = files_[top].name;
    region_line_ = line_of(top, at);
}

// The array is static, so the returned span stays valid after the call.
std::span<const std::string_view> span_tracker::kept_environments() {
    static constexpr std::string_view kept[] = {
        "example",       "smallexample",       "display",     "smalldisplay",
        "format",        "smallformat",        "lisp",        "smalllisp",
        "flushleft",     "flushright",         "quotation",   "smallquotation",
        "indentedblock", "smallindentedblock", "raggedright", "cartouche",
    };
    return kept;
}

// Only the kept environments are tracked; a close removes the innermost open one of that name and
// everything opened after it, and a close with no matching open does nothing.
void span_tracker::environment(std::string_view name, bool open) {
    const auto kept = kept_environments();
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) return;
    if (open) {
        envs_.emplace_back(name);
        return;
    }
    for (std::size_t i = envs_.size(); i-- > 0;) {
        if (envs_[i] == name) {
            envs_.resize(i);
            return;
        }
    }
}

// Every open node gets a possible end at this @node line; a node that has not yet met a heading
// ends here for good.
void span_tracker::node(std::string_view name, const char* at, const char* next, here h) {
    for (std::size_t i = 0; i < nodes_.size();) {
        node_state& n = nodes_[i];
        n.candidate = end_at(n.text, at);
        n.has_candidate = true;
        if (n.level < 0) {
            // A node without a heading of its own ends at the next node.
            out_->nodes[n.index].span = ended(n.text, n.candidate);
            nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    const std::string normal = normal_node_name(name);
    // Only the first @node with a matching name opens a text; one wanted twice gets a text for
    // each entry.
    for (std::size_t k = 0; k < wanted_.size(); ++k) {
        if (wanted_[k] != normal || out_->nodes[k].found) continue;
        out_->nodes[k].found = true;
        node_state n;
        n.index = k;
        begin(n.text, next, h);
        nodes_.push_back(std::move(n));
    }
}

// A node's first heading sets its level; later, a heading of the same or a smaller level ends it
// at the end found at the preceding @node, and only when a @node came since the last heading, as
// has_candidate is cleared after each heading.
void span_tracker::heading(int level, const char* at, const char* next) {
    const std::size_t top = files_.size() - 1;
    for (std::size_t i = 0; i < nodes_.size();) {
        node_state& n = nodes_[i];
        if (n.level < 0) {
            // Its own heading: not written, the template gives the section.
            n.level = level;
            // When the node's heading is in the same file and only preamble lines stand before it,
            // the node's text starts after the heading line.
            if (n.text.depth == top && n.text.span.segments.empty() &&
                only_preamble(n.text.seg_begin, at)) {
                n.text.seg_begin = next;
                n.text.seg_line = line_of(top, next);
            }
        } else if (n.has_candidate && level <= n.level) {
            out_->nodes[n.index].span = ended(n.text, n.candidate);
            nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        n.has_candidate = false;
        ++i;
    }
}

// Texts still open at the end of the document run to the end of the first file; those still inside
// an included file keep only the segments already closed.
void span_tracker::finish() {
    if (files_.empty()) return;
    const file_entry& f = files_[0];
    auto close = [&](open_text& t) {
        // A copy: the open_text is not needed afterwards, as the node states are cleared below and
        // region_ is closed.
        text_span span = t.span;
        if (t.depth == 0 && f.end > t.seg_begin) {
            span.segments.push_back({segment_text(t.seg_begin, f.end), f.name, f.path, t.seg_line});
        }
        return span;
    };
    if (region_open_) {
        warn_at(diag_, region_file_, region_line_,
                "@c man begin " + region_section_ + " without @c man end");
        out_->regions.push_back({region_section_, close(region_)});
        region_open_ = false;
    }
    for (node_state& n : nodes_)
        out_->nodes[n.index].span = close(n.text);
    nodes_.clear();
}

} // namespace manfill::extended
