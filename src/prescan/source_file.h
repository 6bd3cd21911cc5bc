// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Source files held in memory for the whole run: block texts, block names
// and document values are views into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace manfill {

// Which file it is, whatever name it was reached by.
struct file_id {
    dev_t dev;
    ino_t ino;
    bool operator==(const file_id&) const = default;
};

struct file_id_hash {
    std::size_t operator()(const file_id& id) const {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.ino) * 31u +
                                               static_cast<unsigned long long>(id.dev));
    }
};

struct source_file {
    const char* data;
    std::size_t size;
    file_id id;
};

enum load_mode {
    LOAD_ANY,          // also pipes and devices (the file named on the command line)
    LOAD_REGULAR_ONLY, // an included file: a FIFO could block, a device never end
};

// What load_source_file returns, in LOAD_REGULAR_ONLY mode, for a file
// that exists but is not a regular file (it is not opened at all).
constexpr int not_regular_file = -1;

// The most bytes a file may hold to be read: the template, the source
// and each included file.  Far above any real manual, it stops a device
// that never ends (/dev/zero) before it takes all memory.
constexpr std::size_t max_input_bytes = std::size_t{256} << 20;

// How many included files a run follows, counted along every path (a file
// included twice counts twice), before the include structure is taken as
// hostile and the run stops: far above any real manual, and low enough
// that a fan-out of includes stops in a fraction of a second.  Every
// reader of the document counts against it and says the same message.
constexpr std::uint64_t max_included_files = 100000;
std::string too_many_includes_message(); // "@include expands to more than ..."

// A file an @include line names, as seen from the file holding the line.
struct included_file {
    int error = 0;                        // 0, an errno value or not_regular_file
    source_file file{nullptr, 0, {0, 0}}; // when error is 0
    std::string_view name;                // the name as written (for messages)
    std::string_view path;                // the name it was opened by
};

// The files one run has read, held in memory until it ends, and where it
// looks for @include files.
struct source_files {
    source_files() = default;
    source_files(const source_files&) = delete;
    source_files& operator=(const source_files&) = delete;
    ~source_files(); // releases every loaded file

    // Every file is read into memory of its own, never mapped: a mapped
    // file that another program truncates while it is in use would end
    // the run with a bus error.
    std::vector<source_file> loaded; // data malloc'ed
    // Where each regular file is in loaded.
    std::unordered_map<file_id, std::size_t, file_id_hash> loaded_index;

    // The names of the files read, for the dependency file: kept only
    // when keeping_names (the driver sets it for --depfile).
    bool keeping_names = false;
    std::vector<std::string> read_names;
    std::unordered_set<std::string> read_name_set;

    // The command-line source, once loaded.
    bool main_source_loaded = false;
    source_file main_source{nullptr, 0, {0, 0}};

    // The folders given with -I, in order, where @include files are looked
    // for after the working folder.  search_including: look in the folder
    // of the including file first (the extended mode); scan_source uses it.
    std::vector<std::string> search_dirs;
    bool search_including = false;

    // The extended mode's include follower (find_include, follow_include):
    // what each name opened to, by including path, NUL, name; the names,
    // which never move; and the files followed so far.
    std::unordered_map<std::string, included_file> includes;
    std::deque<std::string> include_names;
    std::uint64_t includes_followed = 0;

    // The extended mode's marks of each file's lines (see mark_lines), by
    // the file's first byte: the pre-scan finds them, and the document
    // pass reads the lines they mark instead of looking at every "@".
    std::unordered_map<const char*, std::vector<std::uint32_t>> line_marks;
};

// The marks of mark_lines: the offset of a line start, or of an "@" with
// mark_anchor added.
constexpr std::uint32_t mark_anchor = std::uint32_t{1} << 31;

// Marks, in order, the lines of data[0..size) whose first byte other than
// blanks (space, tab, CR) is "@" (the offset of the line's start), and
// each "@" followed by "a" or "n" that is not escaped by an "@" before it
// (its offset plus mark_anchor; on a marked line too, after the line's
// mark): all the document pass looks at while no macro can make an
// anchor.  Returns false, marking nothing, for a file too large for the
// offsets or with more than a mark for each 16 bytes.
bool mark_lines(const char* data, std::size_t size, std::vector<std::uint32_t>* marks);

// Reads the file whole into memory.  Returns 0 and fills *out, or returns
// an errno value (or not_regular_file): EFBIG for a file of more than
// max_input_bytes, EIO for a file truncated while it was read.  A file
// already loaded (same device and inode) is handed out again, not loaded
// twice.
int load_source_file(source_files& files, const char* path, load_mode mode, source_file* out);

// Loads the SOURCE named on the command line: "-" is standard input, any
// other name is loaded as load_source_file(LOAD_ANY) does.  Loaded once
// for the run: a later call hands out the same bytes (a pipe cannot be
// read twice).  Returns 0 or an errno value.
int load_main_source(source_files& files, std::string_view path, source_file* out);

// Opens the file of "@include NAME" as an included file (LOAD_REGULAR_ONLY):
// NAME relative to the working folder; if that fails, in the folder of
// including_file_path (when search_including_folder), then in each -I
// folder in order.  An absolute NAME is only tried as it is.  The search
// stops at the first candidate that loads or that exists as a file that
// is not regular (not_regular_file); otherwise the result is that of the
// first candidate.  A NAME holding a NUL byte opens nothing (ENOENT).
// Returns 0 and fills *out and *opened_path (the name the file was opened
// by; may be null), or an errno value, or not_regular_file.
int open_include(source_files& files, std::string_view name, std::string_view including_file_path,
                 bool search_including_folder, source_file* out, std::string* opened_path);

// The file of "@include NAME" in the file opened as including_path, as
// open_include finds it (searching the including file's folder first),
// looked up once per including path and name for the run.
const included_file& find_include(source_files& files, std::string_view name,
                                  std::string_view including_path);

// Counts one included file followed.  Returns false when that makes more
// than max_included_files: the caller stops with
// too_many_includes_message().
bool follow_include(source_files& files);

// Adds a name to files.read_names (when it keeps them), for a file read
// some other way.  Every file read through load_source_file (and
// load_main_source, except standard input) is there, by the name it was
// opened with, in the order first read, each name once.  The dependency
// file of -o is made of these.
void note_file_read(source_files& files, std::string_view path);

} // namespace manfill
