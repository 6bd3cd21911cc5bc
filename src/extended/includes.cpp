// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// @include and @verbatiminclude met while a block is converted.

#include "converter.h"
#include "converter_util.h"

#include "../prescan/source_file.h"
#include "manfill/diagnostics.h"

#include <string>

namespace manfill::extended {

void converter::include_command(std::string_view name) {
    const std::string rest(rest_of_line());
    const std::string path(trim(rest));
    source_file f;
    std::string opened;
    if (path.empty() || open_include(files_, path, inputs_.back().path, true, &f, &opened) != 0) {
        // An @include line of a file was warned about, with its reason,
        // when the source was first read; one a macro made was not.
        const input& in = inputs_.back();
        if (name != "include" || in.macro_text || in.argument || in.owned != nullptr)
            warn_at(diag_, file(), command_line_,
                    "@" + std::string(name) + ": cannot read " + path);
        return;
    }
    if (name == "include") {
        bool cycle = false;
        for (const input& i : inputs_)
            cycle = cycle || (i.p >= f.data && i.p <= f.data + f.size);
        for (const auto& [from, to] : footnote_files_)
            cycle = cycle || (from >= f.data && from <= f.data + f.size);
        if (cycle) {
            warn_at(diag_, file(), command_line_, "@include " + path + " includes itself; skipped");
            return;
        }
        // Footnotes are read after the block, away from the files that
        // hold them: a file whose footnote includes it again is caught
        // here, by a bound on the includes one block may follow.
        if (++includes_followed_ > max_block_includes) {
            warn_at(diag_, file(), command_line_,
                    "@include " + path + " skipped: more than " +
                        std::to_string(max_block_includes) + " includes in one block");
            return;
        }
        // The name as written is the file's name in warnings.
        auto& names = const_cast<document_facts&>(facts_).file_names;
        names.push_back(path);
        const std::string_view shown = names.back();
        names.push_back(std::move(opened));
        inputs_.push_back({f.data, f.data + f.size, shown, names.back(), 1, nullptr, true, false});
        return;
    }
    // @verbatiminclude: the file's text, every line of it, as a
    // @verbatim block.
    const int insets = open_display(true);
    w_.request(".EX");
    w_.set_nofill(true);
    std::string_view text(f.data, f.size);
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        w_.put(l, text_context::code);
        w_.nofill_newline();
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    w_.end_line();
    w_.set_nofill(false);
    w_.request(".EE");
    close_display(insets);
    if (w_.dropped_control()) control_dropped(command_line_);
    return;
}

} // namespace manfill::extended
