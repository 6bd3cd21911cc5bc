// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Finds, while the document is read in reading order, the texts that are
// not between two lines of one file: texi2pod's man regions and the nodes
// named by --block.  The reader tells it which files it enters and leaves
// and hands it the lines that matter; it cuts the texts into segments.
#pragma once

#include "manfill/diagnostics.h"
#include "spans.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace manfill::extended {

class span_tracker {
  public:
    // Where a text begins: the definitions in force and the encoding.
    struct here {
        std::uint64_t point;
        int enc;
    };

    // Warnings go to diag.
    span_tracker(page_sources* out, const std::vector<std::string>& wanted_nodes,
                 diagnostics& diag);

    // A file is read from here on; resume: where its parent goes on after
    // the @include line (null for the source itself).
    void enter_file(const char* start, const char* end, std::string_view name,
                    std::string_view path, const char* resume);
    // The file read last has ended.
    void leave_file();

    // Whether line is one of texi2pod's "@c man" lines.
    static bool is_man_line(std::string_view line);
    // A "@c man" line, at line start at, the next line at next.  flag_set
    // tells whether a page word names a flag set there.
    void man_line(std::string_view line, const char* at, const char* next, here h,
                  const std::function<bool(std::string_view)>& flag_set);

    // The environments kept around a text that begins inside them: only
    // those need to be passed to environment().
    static std::span<const std::string_view> kept_environments();
    // An environment opened or closed (outside skipped text).
    void environment(std::string_view name, bool open);
    // "@node NAME" at line start at.
    void node(std::string_view name, const char* at, const char* next, here h);
    // A sectioning command of level (0 for @top) whose line ends at next.
    void heading(int level, const char* at, const char* next);

    // The environments open now.
    const open_environments& open() const { return envs_; }

    // The end of the document: open texts end here.
    void finish();

  private:
    struct file_entry {
        const char* start;
        const char* end;
        std::string_view name, path;
        const char* resume;  // in the parent, after the @include line
        const char* counted; // lines are counted up to here
        long line;           // the line number at counted
    };
    struct open_text {
        text_span span;
        std::size_t depth = 0;           // the file its current segment lies in
        const char* seg_begin = nullptr; // where that segment begins
        long seg_line = 1;
    };
    // Where a node's text would end, at the last @node seen: its first
    // count segments, then last (when has_last), then stop.  Kept apart
    // from the text, which only grows, so that no @node copies it.
    struct end_point {
        std::size_t count = 0;
        bool has_last = false;
        text_segment last;
        const char* stop = nullptr;
    };
    struct node_state {
        std::size_t index; // in out_->nodes
        open_text text;
        int level = -1; // of its heading; -1: not known yet
        bool has_candidate = false;
        end_point candidate;
    };

    long line_of(std::size_t depth, const char* at);
    void begin(open_text& t, const char* next, here h);
    end_point end_at(const open_text& t, const char* at);
    static text_span ended(open_text& t, const end_point& e);
    void end_region(const char* at);

    page_sources* out_;
    diagnostics& diag_;
    std::vector<file_entry> files_;
    open_environments envs_;
    bool region_open_ = false;
    open_text region_;
    std::string region_section_;
    std::string_view region_file_;
    long region_line_ = 0;
    std::vector<node_state> nodes_;
    std::vector<std::string> wanted_;
};

} // namespace manfill::extended
