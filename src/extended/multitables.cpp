// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Multicolumn tables.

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

void converter::multitable_cell_end(environment& e) {
    std::string cell;
    const std::size_t width = w_.end_capture(&cell);
    e.capturing = false;
    multitable_rows& t = e.table();
    t.text += cell;
    t.cell_end.push_back(static_cast<std::uint32_t>(t.text.size()));
    t.width.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(width, 65535)));
}

// A row has ended: written now when the table's rows stream, else kept.
// Past a megabyte of kept text the table streams as .TP rows from here
// on (its rows are then too many to be worth measuring).
void converter::multitable_row_end(environment& e) {
    multitable_shape& shape = e.shape;
    if (!e.rows) return;
    multitable_rows& t = *e.rows;
    if (!shape.streaming && t.text.size() > (1u << 20)) shape.streaming = true;
    if (!shape.streaming || t.row_first.empty()) return;
    if (shape.nested && !shape.inset) {
        w_.push_inset();
        shape.inset = true;
    }
    for (std::size_t r = 0; r < t.row_first.size(); ++r)
        write_tp_row(t, r);
    t.clear_rows();
}

void converter::write_tp_row(const multitable_rows& t, std::size_t row) {
    const std::size_t first = t.row_first[row];
    const std::size_t last =
        row + 1 < t.row_first.size() ? t.row_first[row + 1] : t.cell_end.size();
    auto cell = [&](std::size_t c) {
        const std::size_t from = c == 0 ? 0 : t.cell_end[c - 1];
        return std::string_view(t.text).substr(from, t.cell_end[c] - from);
    };
    w_.start_tp();
    w_.begin_tag_line();
    if (first < last) w_.put_markup(cell(first));
    w_.end_tag_line();
    for (std::size_t c = first + 1; c < last; ++c) {
        if (c > first + 1) w_.owe_line_break();
        w_.put_markup(cell(c));
    }
}

// A table starts in a cell of outer: outer's rows so far are written.
void converter::cut_multitable(environment& outer) {
    multitable_cell_end(outer);
    multitable_row_end(outer);
    if (!outer.shape.streaming) write_multitable(outer);
    outer.rows.reset();
    outer.shape.cut = true;
}

void converter::write_multitable(environment& e) {
    const multitable_shape& shape = e.shape;
    const bool nested = shape.nested;
    // Rows all written before a table inside a cell: nothing is left.
    if (shape.cut && !shape.streaming && (!e.rows || e.rows->row_first.empty())) return;
    const multitable_rows& t = e.table();
    auto end_rows = [&] {
        if (nested) {
            w_.pop_inset();
            w_.owe_paragraph();
        } else {
            w_.end_list();
        }
    };
    if (shape.streaming) {
        if (shape.inset) {
            end_rows();
        } else if (!shape.nested) {
            w_.end_list();
        }
        return;
    }
    // Two columns or more: no-fill rows on tab stops when every row fits
    // in 65 columns, else .TP rows.
    std::size_t columns = shape.columns;
    std::vector<std::size_t> widest(columns, 0);
    for (std::size_t r = 0; r < t.row_first.size(); ++r) {
        const std::size_t last =
            r + 1 < t.row_first.size() ? t.row_first[r + 1] : t.cell_end.size();
        for (std::size_t c = t.row_first[r]; c < last; ++c) {
            const std::size_t col = c - t.row_first[r];
            if (col >= widest.size()) widest.resize(col + 1, 0);
            widest[col] = std::max<std::size_t>(widest[col], t.width[c]);
        }
    }
    columns = widest.size();
    std::size_t total = 0;
    for (std::size_t c = 0; c < columns; ++c)
        total += widest[c] + (c + 1 < columns ? 2 : 0);
    if (total > 65) {
        if (nested) w_.push_inset();
        for (std::size_t r = 0; r < t.row_first.size(); ++r)
            write_tp_row(t, r);
        end_rows();
        return;
    }
    const int insets = open_display(true);
    w_.begin_tab_table(widest);
    std::vector<std::string_view> cells;
    for (std::size_t r = 0; r < t.row_first.size(); ++r) {
        const std::size_t last =
            r + 1 < t.row_first.size() ? t.row_first[r + 1] : t.cell_end.size();
        cells.clear();
        for (std::size_t c = t.row_first[r]; c < last; ++c) {
            const std::size_t from = c == 0 ? 0 : t.cell_end[c - 1];
            cells.push_back(std::string_view(t.text).substr(from, t.cell_end[c] - from));
        }
        w_.tab_row(cells);
    }
    w_.end_tab_table();
    close_display(insets);
}

} // namespace manfill::extended
