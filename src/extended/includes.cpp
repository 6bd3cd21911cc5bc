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
    const included_file* inc =
        path.empty() ? nullptr : &find_include(files_, path, inputs_.back().path);
    if (inc == nullptr || inc->error != 0) {
        // An @include line of a file was warned about, with its reason,
        // when the source was first read; one a macro made was not.
        const input& in = inputs_.back();
        if (name != "include" || in.macro_text || in.argument || in.owned != nullptr)
            warn_at(diag_, file(), command_line_,
                    "@" + std::string(name) + ": cannot read " + path);
        return;
    }
    const source_file& f = inc->file;
    if (name == "include") {
        // Being read by an open input, or by the footnote or caption whose
        // text this is.
        if (read_.reading(f.data, f.data + f.size, footnote_files_)) {
            warn_at(diag_, file(), command_line_, "@include " + path + " includes itself; skipped");
            return;
        }
        // Footnotes and captions are read after the text that holds them,
        // away from its files: what no cycle check sees is caught by the
        // bound on the files a run follows.
        if (!follow_include(files_)) {
            error_at(diag_, file(), command_line_, too_many_includes_message());
            page_.status = 1;
            return;
        }
        // The name as written is the file's name in warnings.
        push_input({f.data, f.data + f.size, inc->name, inc->path, 1, nullptr, true, false}, true);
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
