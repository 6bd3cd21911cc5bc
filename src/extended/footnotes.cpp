// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Footnotes.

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

// Footnotes are written after the paragraph, list entry or display that
// marks them, so that the reader finds them near their mark: here, if
// this is such a place and some wait.
void converter::footnotes_here() {
    if (footnotes_done_ >= footnotes_.size() || writing_footnotes_ || page_.status != 0 ||
        w_.nofill() || w_.in_line_argument() || !frames_.empty())
        return;
    write_footnotes(false);
}

// Writes the footnotes not yet written, as .IP [n] entries: inside the
// entry the text is in (in an .RS of their own), else at the level's
// margin; and any footnote marked inside them after them.
void converter::write_footnotes(bool after_block) {
    writing_footnotes_ = true;
    const bool in_entry = !after_block && w_.kind() == level_kind::entry;
    if (in_entry) w_.push_inset();
    const std::size_t inputs = inputs_.size(), frames = frames_.size(), envs = envs_.size();
    const char prev = prev_;
    const read_link* const files = footnote_files_;
    while (footnotes_done_ < footnotes_.size() && page_.status == 0) {
        const std::size_t i = footnotes_done_++;
        const long last = first_footnote_ + static_cast<long>(footnotes_.size()) - 1;
        const int width = static_cast<int>(std::to_string(last).size()) + 3;
        w_.start_ip("[" + std::to_string(first_footnote_ + static_cast<long>(i)) + "]", width);
        // Read where it stood, for the names and lines of warnings.
        const footnote note = footnotes_[i];
        const footnote_place& place = footnote_places_[note.place];
        push_place(place.files, place.file, place.path, note.line);
        // A copy: footnotes in this one add to footnote_text_.
        const std::string text = footnote_text_.substr(note.start, note.length);
        candidate_ = false;
        prev_ = ' ';
        render(text, true);
        while (inputs_.size() > inputs)
            pop_input();
        if (candidate_) w_.end_sentence();
        candidate_ = false;
        while (frames_.size() > frames)
            close_brace();
        while (envs_.size() > envs) {
            environment e = std::move(envs_.back());
            envs_.pop_back();
            close_environment(e);
        }
    }
    footnote_files_ = files;
    prev_ = prev;
    if (in_entry) {
        w_.pop_inset();
        w_.owe_paragraph();
    } else {
        w_.end_list();
    }
    writing_footnotes_ = false;
}

} // namespace manfill::extended
