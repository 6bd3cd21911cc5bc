// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Environments, displays and lists.

#include "converter.h"
#include "converter_util.h"

#include "../prescan/source_file.h"
#include "letters.h"
#include "manfill/diagnostics.h"
#include "manfill/options.h"

#include <algorithm>
#include <array>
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
// Environments
// ===================================================================

void converter::skip_region(std::string_view name) {
    // Only @NAME and @end NAME lines count, by depth.
    long depth = 1;
    while (!inputs_.empty()) {
        input& in = inputs_.back();
        if (in.p >= in.end) {
            // A skipped region left open in the copying text ends with it.
            if (inputs_.size() == 1 || in.owned || is_copying_text(in)) break;
            pop_input();
            continue;
        }
        const std::string_view l = rest_of_line();
        const std::string_view t = trim(l);
        if (t.size() > name.size() && t[0] == '@' && t.substr(1, name.size()) == name &&
            (t.size() == name.size() + 1 || is_blank(t[name.size() + 1]))) {
            ++depth;
        } else if (t == "@" + std::string(name) ||
                   (t.starts_with("@end") && first_word(t.substr(4)) == name)) {
            if (t.starts_with("@end") && --depth == 0) return;
            if (!t.starts_with("@end")) ++depth;
        }
    }
    warn("@" + std::string(name) + " without @end " + std::string(name));
}

void converter::verbatim_lines(std::string_view end_name) {
    while (!inputs_.empty()) {
        input& in = inputs_.back();
        if (in.p >= in.end) return;
        const char* nl = static_cast<const char*>(
            std::memchr(in.p, '\n', static_cast<std::size_t>(in.end - in.p)));
        const char* stop = nl != nullptr ? nl : in.end;
        std::string_view l(in.p, static_cast<std::size_t>(stop - in.p));
        in.p = nl != nullptr ? nl + 1 : in.end;
        if (!in.macro_text) ++in.line;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        const std::string_view t = trim(l);
        if (t.starts_with("@end") && first_word(t.substr(4)) == end_name) {
            if (in.owned && in.p >= in.end) pop_input();
            return;
        }
        w_.put(l, text_context::code);
        w_.nofill_newline();
        if (w_.dropped_control()) control_dropped(in.macro_text ? line() : in.line - 1);
    }
}

// Opens a display: an indented one (.RS) or not.  In an entry of a list
// or table the margin first moves to the entry's body with an .RS of its
// own, and a paragraph break inside gives the space before the display.
// Returns the insets pushed.
int converter::open_display(bool indented) {
    if (w_.kind() == level_kind::entry) {
        w_.push_inset();
        if (indented) w_.push_inset();
        w_.owe_inset_paragraph();
        return indented ? 2 : 1;
    }
    w_.owe_paragraph();
    if (!indented) return 0;
    w_.push_inset();
    return 1;
}

void converter::close_display(int insets) {
    for (int i = 0; i < insets; ++i)
        w_.pop_inset();
    w_.owe_paragraph();
}

void converter::open_environment(const command_row& row, std::string_view rest) {
    footnotes_here();
    environment e;
    e.row = &row;
    e.file = file();
    e.line = static_cast<std::int32_t>(command_line_);
    e.nofill_before = w_.nofill();
    e.code_before = code_;
    if ((this->*row.open)(e, rest)) envs_.push_back(std::move(e));
}

// A list or table inside an entry of another goes in an .RS of its own.
static void inset_in_entry(man_writer& w, environment& e) {
    if (w.kind() == level_kind::entry) {
        w.push_inset();
        e.insets = 1;
    }
}

bool converter::open_table(environment& e, std::string_view rest) {
    std::string_view f = first_word(rest);
    if (f.starts_with("@")) f.remove_prefix(1);
    if (f.ends_with("{}")) f.remove_suffix(2);
    if (f != "asis" && !f.empty()) {
        e.formatter = find_command(f);
        if (e.formatter == nullptr) e.more().formatter = std::string(f);
    }
    inset_in_entry(w_, e);
    return true;
}

bool converter::open_itemize(environment& e, std::string_view rest) {
    const std::string_view m = trim(rest);
    if (m.empty() || m == "@bullet" || m == "@bullet{}") {
        e.mark = item_mark::bullet;
    } else if (m == "@minus" || m == "@minus{}") {
        e.mark = item_mark::minus;
    } else if (m == "@w{}" || m == "@asis" || m == "@asis{}") {
        e.mark = item_mark::none;
    } else {
        std::string captured;
        w_.begin_capture();
        render(m);
        const std::size_t width = w_.end_capture(&captured);
        e.mark = item_mark::custom;
        e.more().mark = "\"" + captured + "\"";
        e.mark_width = static_cast<int>(width) + 2;
    }
    inset_in_entry(w_, e);
    return true;
}

bool converter::open_enumerate(environment& e, std::string_view rest) {
    const std::string_view a = first_word(rest);
    if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0])) != 0) {
        // Items count on from the start: a start past the bound
        // could overflow, and no list numbers its items so.
        std::size_t zeros = 0;
        while (zeros < a.size() && a[zeros] == '0')
            ++zeros;
        std::size_t digits = zeros;
        while (digits < a.size() && std::isdigit(static_cast<unsigned char>(a[digits])))
            ++digits;
        if (digits - zeros > 9) {
            warn_at(diag_, file(), command_line_,
                    "@enumerate start " + std::string(a.substr(0, 20)) +
                        (a.size() > 20 ? "..." : "") +
                        " is too large (at most 999999999); numbering starts at 1");
        } else {
            e.counter = std::strtol(std::string(a).c_str(), nullptr, 10);
        }
    } else if (!a.empty() && std::isalpha(static_cast<unsigned char>(a[0])) != 0) {
        e.enum_style = std::islower(static_cast<unsigned char>(a[0])) != 0 ? 'a' : 'A';
        e.counter = std::tolower(static_cast<unsigned char>(a[0])) - 'a' + 1;
    }
    inset_in_entry(w_, e);
    return true;
}

bool converter::open_multitable(environment& e, std::string_view rest) {
    // A table inside a cell: the row so far is written, then this
    // table's rows, at the same level.
    const bool in_entry = w_.kind() == level_kind::entry;
    bool flat = false, nested = in_entry;
    if (!envs_.empty() && envs_.back().cls() == env_class::multitable && envs_.back().capturing) {
        environment& outer = envs_.back();
        warn_at(diag_, file(), command_line_,
                "@multitable inside a multitable cell; its rows follow the cell's row");
        cut_multitable(outer);
        flat = true;
        nested = outer.shape.nested && !outer.shape.inset;
    }
    const std::string_view r = trim(rest);
    if (r.starts_with("@columnfractions")) {
        std::string_view nums = r.substr(16);
        std::size_t count = 0;
        bool in_num = false;
        for (char c : nums) {
            const bool part = !is_blank(c);
            if (part && !in_num) ++count;
            in_num = part;
        }
        e.shape.columns = static_cast<std::uint32_t>(std::min<std::size_t>(count, 1u << 20));
    } else {
        int depth = 0;
        for (char c : r) {
            if (c == '{' && depth++ == 0 && e.shape.columns < (1u << 20)) ++e.shape.columns;
            if (c == '}') --depth;
        }
    }
    multitable_shape& t = e.shape;
    if (t.columns == 0) t.columns = 1;
    t.nested = flat ? nested : in_entry;
    // One column is .TP rows: nothing to measure, so no need to wait.
    // Two columns are measured like more: short rows make a table.
    t.streaming = t.columns <= 1;
    return true;
}

// @verbatim is read to its @end here: it never stays open.
bool converter::open_verbatim(environment&, std::string_view) {
    const int insets = open_display(true);
    w_.request(".EX");
    w_.set_nofill(true);
    verbatim_lines("verbatim");
    w_.end_line();
    w_.set_nofill(false);
    w_.request(".EE");
    close_display(insets);
    return false;
}

// A no-fill display: request starts it (.EX or .nf).
void converter::open_nofill(environment& e, bool indented, std::string_view request) {
    e.insets = static_cast<std::uint8_t>(open_display(indented));
    w_.request(request);
    w_.set_nofill(true);
    candidate_ = false;
}

bool converter::open_example(environment& e, std::string_view) {
    open_nofill(e, true, ".EX");
    ++code_;
    return true;
}

bool converter::open_display_block(environment& e, std::string_view) {
    open_nofill(e, true, ".nf");
    return true;
}

bool converter::open_format(environment& e, std::string_view) {
    open_nofill(e, false, ".nf");
    return true;
}

bool converter::open_quotation(environment& e, std::string_view rest) {
    e.insets = static_cast<std::uint8_t>(open_display(true));
    if (!trim(rest).empty()) {
        w_.push_font(font::bold);
        render(trim(rest), false, command_line_);
        w_.put(":", text_context::prose);
        w_.pop_font();
        w_.space();
    }
    candidate_ = false;
    return true;
}

bool converter::open_indented(environment& e, std::string_view) {
    e.insets = static_cast<std::uint8_t>(open_display(true));
    candidate_ = false;
    return true;
}

bool converter::open_plain(environment&, std::string_view) {
    candidate_ = false;
    return true;
}

bool converter::open_cartouche(environment&, std::string_view rest) {
    if (!trim(rest).empty()) {
        w_.owe_paragraph();
        w_.push_font(font::bold);
        render(trim(rest), false, command_line_);
        w_.pop_font();
        w_.owe_line_break();
    }
    candidate_ = false;
    return true;
}

// @float: a paragraph of its own, its label written at the end.
bool converter::open_float(environment& e, std::string_view rest) {
    e.more().label = std::string(trim(rest));
    w_.owe_paragraph();
    candidate_ = false;
    return true;
}

void converter::close_environment(environment& e) {
    if (e.row != nullptr && e.row->close != nullptr) (this->*e.row->close)(e);
}

// What every display and block does at its end.
void converter::close_block(environment& e, bool paragraph) {
    for (int i = 0; i < e.insets; ++i)
        w_.pop_inset();
    if (paragraph) w_.owe_paragraph();
    candidate_ = false;
    footnotes_here();
}

// Lists, tables and definitions.
void converter::close_list(environment& e) {
    footnotes_here();
    if (e.insets > 0) {
        w_.pop_inset();
        w_.owe_paragraph();
    } else {
        w_.end_list();
    }
}

void converter::close_multitable(environment& e) {
    if (e.capturing) multitable_cell_end(e);
    multitable_row_end(e);
    write_multitable(e);
}

// The end of a no-fill display: request ends it (.EE or .fi).
void converter::close_nofill(environment& e, std::string_view request) {
    w_.end_line();
    w_.set_nofill(e.nofill_before);
    w_.request(request);
    code_ = e.code_before;
    close_block(e, true);
}

void converter::close_example(environment& e) {
    close_nofill(e, ".EE");
}

// @display and @format (and their kin).
void converter::close_nofill_display(environment& e) {
    close_nofill(e, ".fi");
}

void converter::close_quotation(environment& e) {
    if (e.extra && !e.extra->author.empty()) {
        w_.owe_paragraph();
        w_.put_glyph("\\(em");
        w_.space();
        render_from(e.extra->author, e.extra->files, e.extra->text_file, e.extra->text_line);
    }
    close_block(e, true);
}

void converter::close_indented(environment& e) {
    close_block(e, true);
}

void converter::close_plain(environment& e) {
    close_block(e, false);
}

void converter::close_float(environment& e) {
    w_.owe_paragraph();
    environment_extra& x = e.more();
    const arg_list a = split_arg_views(x.label, 2);
    if (!a[0].empty() || !a.get(1).empty() || !x.caption.empty()) {
        // The label is on the @float line.
        w_.push_font(font::bold);
        render(a[0], false, e.line);
        if (!a.get(1).empty()) {
            if (!a[0].empty()) w_.space();
            render(a[1], false, e.line);
        }
        w_.put(":", text_context::prose);
        w_.pop_font();
        w_.space();
        render_from(x.caption, x.files, x.text_file, x.text_line);
    }
    w_.owe_paragraph();
    close_block(e, false);
}

void converter::end_environment(std::string_view name) {
    std::size_t at = envs_.size();
    while (at > env_floor_ && envs_[at - 1].name() != name)
        --at;
    if (at == env_floor_) {
        bool outside = false;
        for (std::size_t i = 0; i < env_floor_ && !outside; ++i)
            outside = envs_[i].name() == name;
        warn_at(diag_, file(), command_line_,
                outside ? "@end " + std::string(name) + " inside an argument; ignored"
                        : "@end " + std::string(name) + " without @" + std::string(name));
        return;
    }
    while (envs_.size() > at) {
        environment e = std::move(envs_.back());
        envs_.pop_back();
        if (envs_.size() >= at)
            warn_at(diag_, file(), command_line_,
                    "@" + std::string(e.name()) + " closed by @end " + std::string(name));
        close_environment(e);
    }
    // The one named.
    if (envs_.size() < at) return;
    environment e = std::move(envs_.back());
    envs_.pop_back();
    close_environment(e);
}

// @item, @itemx, @headitem and @tab.

// The pieces of the code word at the start of text, which holds at most
// long_code_word bytes: the bytes they take, up to the first byte that
// is neither a code byte nor the start of a whole @var group.
std::size_t split_code_prefix(std::string_view text, code_tag* out) {
    static constexpr std::string_view var_open = "@var{";
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && is_code_word_byte(text[j]))
            ++j;
        const bool var = j == i;
        std::size_t from = i;
        if (var) {
            if (text.size() - i < var_open.size() ||
                std::memcmp(text.data() + i, var_open.data(), var_open.size()) != 0)
                break;
            from = i + var_open.size();
            j = from;
            while (j < text.size() && is_alnum(text[j]))
                ++j;
            if (j == from || j == text.size() || text[j] != '}') break;
            out->words = true;
        }
        out->pieces[out->count++] = {static_cast<std::uint16_t>(from),
                                     static_cast<std::uint16_t>(j), var};
        i = var ? j + 1 : j;
    }
    return i;
}

namespace {

// The last checks on a tag split whole into out.
bool code_tag_done(std::string_view text, code_tag* out) {
    // (Without a @var group, a byte other than a hyphen comes after the
    // leading ones.)
    if (!out->words) {
        std::size_t hyphens = 0;
        while (hyphens < text.size() && text[hyphens] == '-')
            ++hyphens;
        out->words = hyphens < text.size();
    }
    // "://" would make it a URL, written with break points.
    return text.find("://") == std::string_view::npos;
}

// Whether text is a code tag, split into out.
bool split_code_tag(std::string_view text, code_tag* out) {
    if (text.empty() || text.size() >= long_code_word) return false;
    return split_code_prefix(text, out) == text.size() && code_tag_done(text, out);
}

// The rest of an item line, [p, end), when it is a code tag between
// blanks and nothing else: the tag, split into out, and at *line_end the
// line end after it (or end).  Otherwise an empty view.
std::string_view code_tag_line(const char* p, const char* end, code_tag* out,
                               const char** line_end) {
    while (p < end && is_blank(*p))
        ++p;
    const std::size_t room = static_cast<std::size_t>(end - p);
    const std::size_t size =
        split_code_prefix(std::string_view(p, room < long_code_word ? room : long_code_word), out);
    const char* q = p + size;
    while (q < end && is_blank(*q))
        ++q;
    // (A prefix of long_code_word bytes may stop short of the tag's end.)
    if (size == 0 || size >= long_code_word || (q < end && *q != '\n')) return {};
    const std::string_view tag(p, size);
    if (!code_tag_done(tag, out)) return {};
    *line_end = q;
    return tag;
}

} // namespace

void converter::item(item_kind which) {
    environment* e = nullptr;
    for (auto it = envs_.rbegin(); it != envs_.rend(); ++it) {
        const env_class c = it->cls();
        if (c == env_class::table || c == env_class::itemize || c == env_class::enumerate ||
            c == env_class::multitable) {
            e = &*it;
            break;
        }
        if (it->row != nullptr && it->row->kind == cmd_kind::environment) break;
    }
    if (e == nullptr) {
        warn(which == item_kind::tab        ? "@tab outside a multitable"
             : which == item_kind::headitem ? "@headitem outside a multitable"
             : which == item_kind::itemx    ? "@itemx outside a table"
                                            : "@item outside a list or table");
        if (which != item_kind::tab) {
            render(trim(rest_of_line()));
            w_.space();
        }
        return;
    }
    candidate_ = false;
    prev_ = ' ';
    if (e->cls() == env_class::multitable) {
        if (&envs_.back() != e) {
            warn("@item or @tab in an environment inside a multitable");
            return;
        }
        multitable_rows& t = e->table();
        multitable_shape& shape = e->shape;
        if (e->capturing) multitable_cell_end(*e);
        const std::size_t in_row = t.row_first.empty() ? 0 : t.cell_end.size() - t.row_first.back();
        if (which == item_kind::tab && !t.row_first.empty() && in_row >= shape.columns)
            warn("too many columns in multitable item (max " + std::to_string(shape.columns) + ")");
        if (which != item_kind::tab || t.row_first.empty()) {
            if (which == item_kind::tab && !shape.cut) warn("@tab before the first @item");
            shape.cut = false;
            multitable_row_end(*e);
            t.row_first.push_back(static_cast<std::uint32_t>(t.cell_end.size()));
            t.header.push_back(which == item_kind::headitem);
        }
        e->capturing = true;
        w_.begin_capture();
        if (t.header.back()) w_.push_font(font::bold);
        input& in = inputs_.back();
        while (in.p < in.end && is_blank(*in.p))
            ++in.p;
        return;
    }
    if (e->cls() == env_class::itemize || e->cls() == env_class::enumerate) {
        footnotes_here();
        if (e->cls() == env_class::itemize) {
            static constexpr std::string_view marks[] = {"\\(bu", "\\(en", "\"\""};
            w_.start_ip(e->mark == item_mark::custom  ? std::string_view(e->extra->mark)
                        : e->mark == item_mark::minus ? marks[1]
                        : e->mark == item_mark::none  ? marks[2]
                                                      : marks[0],
                        e->mark_width);
        } else {
            std::string label;
            if (e->enum_style == '1') {
                label = std::to_string(e->counter);
            } else {
                long n = e->counter;
                std::string letters;
                while (n > 0) {
                    letters.insert(letters.begin(),
                                   static_cast<char>(e->enum_style + (n - 1) % 26));
                    n = (n - 1) / 26;
                }
                label = letters;
            }
            label.push_back('.');
            ++e->counter;
            w_.start_ip(label, label.size() >= 4 ? 5 : 4);
        }
        e->had_item = true;
        // Text after @item on its line is the first line of the body.
        input& in = inputs_.back();
        while (in.p < in.end && is_blank(*in.p))
            ++in.p;
        if (in.p < in.end && *in.p == '\n') skip_blanks_and_line_end();
        return;
    }
    // A table entry: .TP or .TQ and the tag line.
    const bool extra = which == item_kind::itemx;
    const long item_line = line();
    // The line stays in its input, below the tag's while it is read.  The
    // common "@item --level=@var{n}" is split here, in one pass.
    input& in = inputs_.back();
    code_tag split;
    const char* line_end = nullptr;
    std::string_view tag = code_tag_line(in.p, in.end, &split, &line_end);
    if (!tag.empty()) {
        in.p = line_end;
        if (line_end < in.end) {
            in.p = line_end + 1;
            in.at_line_start = true;
            if (!in.macro_text) ++in.line;
        }
    } else {
        tag = trim(rest_of_line());
    }
    if (!extra) footnotes_here();
    if (extra && e->had_item) {
        w_.start_tq();
    } else {
        w_.start_tp();
    }
    e->had_item = true;
    w_.begin_tag_line();
    if (tag.empty()) {
        warn_at(diag_, file(), item_line, "@item missing argument");
    } else {
        item_tag(*e, tag, item_line, line_end != nullptr ? &split : nullptr);
    }
    w_.end_tag_line();
    candidate_ = false;
    prev_ = ' ';
}

void converter::item_tag(const environment& e, std::string_view tag, long item_line,
                         const code_tag* split) {
    if (e.formatter != nullptr) {
        // A tag stands out on its own line: a @samp one is bold without
        // quotes, as an option tag is (man pages write option tags so).
        const bool samp = e.formatter->st == style::samp;
        const std::string_view f = samp ? "code" : e.formatter->name;
        // Read as "@F{TAG}" is: F's frame opened around the tag, with the
        // bytes of "@F{}" counted as that text would count them.
        const std::size_t whole = f.size() + 3 + tag.size();
        if (e.formatter->kind == cmd_kind::font && page_.status == 0 &&
            argument_bound(whole) == nullptr) {
            // The most common tag, "--level=@var{n}" in a @table @option:
            // written as the frame and the argument reader would write it.
            const style st = samp ? style::code : e.formatter->st;
            code_tag whole_tag;
            if ((st == style::code || st == style::file) && !url_word_ && !w_.nofill() &&
                !user_commands() && (split != nullptr || split_code_tag(tag, &whole_tag))) {
                const code_tag& t = split != nullptr ? *split : whole_tag;
                rendered_bytes_ += whole;
                w_.put_code_tag(tag, st == style::file ? font::italic : font::bold,
                                std::span(t.pieces, t.count));
                candidate_ = false;
                if (t.words) last_was_center_ = false;
                brace_end_ = nullptr;
                return;
            }
        }
        if (e.formatter->kind == cmd_kind::font && page_.status == 0 &&
            argument_bound(whole) == nullptr && tag_reads_alone(f, tag)) {
            const std::size_t around = whole - tag.size();
            fragment_bytes_ += around;
            rendered_bytes_ += around;
            frames_.push_back(style_frame(samp ? style::code : e.formatter->st));
            const std::size_t mine = frames_.size();
            render(tag, false, item_line);
            if (frames_.size() == mine) close_brace();
            fragment_bytes_ -= around;
            brace_end_ = nullptr;
            return;
        }
        render("@" + std::string(f) + "{" + std::string(tag) + "}", false, item_line);
    } else if (e.extra && !e.extra->formatter.empty()) {
        render("@" + e.extra->formatter + "{" + std::string(tag) + "}", false, item_line);
    } else {
        render(tag, false, item_line);
    }
}

// The tag's braces must pair up, and nothing in it may read past its end
// (where "@F{TAG}" has its closing brace) or expand into text of its own:
// only built-in commands read in running text, no quote (whose kind
// depends on the byte after it) and no URL.
bool converter::tag_reads_alone(std::string_view formatter, std::string_view tag) const {
    const bool defined = user_commands();
    if ((defined && (alias(formatter) != nullptr || macro(formatter) != nullptr ||
                     enclosure(formatter) != nullptr)) ||
        tag.find("://") != std::string_view::npos)
        return false;
    int depth = 0;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        const char c = tag[i];
        if (c == '\'' || c == '`') return false;
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) return false;
        if (c != '@') continue;
        if (i + 1 == tag.size()) return false;
        if (!is_alpha(tag[i + 1])) {
            // @@, @{, @. ...; an accent needs its letter inside the tag,
            // and a letter read with it is no brace.
            const command_row* row = find_command(tag.substr(i + 1, 1));
            ++i;
            if (row != nullptr && row->kind == cmd_kind::accent) {
                if (i + 1 == tag.size()) return false;
                if (tag[i + 1] != '{') ++i;
            }
            continue;
        }
        std::size_t n = i + 1;
        while (n < tag.size() && is_alnum(tag[n]))
            ++n;
        const std::string_view name = tag.substr(i + 1, n - i - 1);
        const command_row* row = find_command(name);
        if (row == nullptr || !(row->kind == cmd_kind::font || row->kind == cmd_kind::glyph ||
                                (row->kind == cmd_kind::collect && row->argument != nullptr) ||
                                row->kind == cmd_kind::accent))
            return false;
        if (n < tag.size() && tag[n] == '-') return false;
        if (defined &&
            (alias(name) != nullptr || macro(name) != nullptr || enclosure(name) != nullptr))
            return false;
        if (row->kind == cmd_kind::accent && (n == tag.size() || tag[n] != '{')) {
            std::size_t k = n;
            if (row->accent_from == accent_arg::next_nonblank) {
                while (k < tag.size() && is_blank(tag[k]))
                    ++k;
            }
            if (k == tag.size()) return false;
            i = k;
            continue;
        }
        i = n - 1;
    }
    return depth == 0;
}

} // namespace manfill::extended
