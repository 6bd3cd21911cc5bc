// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "source_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace manfill {

namespace {

// The pages of a large buffer are made at once, and large where the
// system allows: a page fault for each 4 kB of a large source costs more
// than reading it (mapping the file cost neither, but a mapped file
// truncated by another program meanwhile is a bus error).  Only advice:
// a system that does not take it is just slower.
void make_pages(char* buf, std::size_t size) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    if (size < 2 * huge) return;
    const auto start = reinterpret_cast<std::uintptr_t>(buf);
    const std::uintptr_t from = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (start + size) & ~(huge - 1);
    void* const at = reinterpret_cast<void*>(from);
    ::madvise(at, to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    ::madvise(at, to - from, MADV_POPULATE_WRITE);
#endif
}

// Reads to end of file into a malloc'ed buffer.  Returns 0 or an errno:
// EFBIG past max_input_bytes, EIO for a regular file that was truncated
// while it was read (what was read is no longer the file).  size_hint:
// the size of a regular file when it was opened (0 when unknown).
int read_whole(int fd, std::size_t size_hint, source_file* out) {
    if (size_hint > max_input_bytes) return EFBIG;
    // One byte more than the size, so that the end of file is seen without
    // growing the buffer; one more than the bound at most, so that a file
    // past it is seen without holding more.
    std::size_t cap = size_hint > 0 ? size_hint + 1 : 1 << 16, len = 0;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return ENOMEM;
    if (size_hint > 0) make_pages(buf, cap);
    int error = 0;
    for (;;) {
        if (len == cap) {
            if (cap > max_input_bytes) {
                error = EFBIG;
                break;
            }
            const std::size_t larger = std::min(cap * 2, max_input_bytes + 1);
            char* bigger = static_cast<char*>(std::realloc(buf, larger));
            if (bigger == nullptr) {
                error = ENOMEM;
                break;
            }
            buf = bigger;
            cap = larger;
        }
        const ssize_t r = ::read(fd, buf + len, cap - len);
        if (r < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (r == 0) break;
        len += static_cast<std::size_t>(r);
    }
    if (error == 0 && len < size_hint) {
        // Fewer bytes than the file held: it shrank while being read.
        struct stat st;
        if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < size_hint) error = EIO;
    }
    if (error != 0) {
        std::free(buf);
        return error;
    }
    out->data = buf;
    out->size = len;
    return 0;
}

// The folder part of a path, with its final slash ("" for none).
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

int try_include(source_files& files, const std::string& path, source_file* out,
                std::string* opened_path) {
    const int error = load_source_file(files, path.c_str(), LOAD_REGULAR_ONLY, out);
    if (error == 0 && opened_path != nullptr) *opened_path = path;
    return error;
}
} // namespace

source_files::~source_files() {
    for (const source_file& file : loaded)
        std::free(const_cast<char*>(file.data));
}

void note_file_read(source_files& files, std::string_view path) {
    if (files.keeping_names && files.read_name_set.emplace(path).second) {
        files.read_names.emplace_back(path);
    }
}

int open_include(source_files& files, std::string_view name, std::string_view including_file_path,
                 bool search_including_folder, source_file* out, std::string* opened_path) {
    if (name.find('\0') != std::string_view::npos) return ENOENT;
    std::string path(name);
    const int first = try_include(files, path, out, opened_path);
    if (first == 0 || first == not_regular_file || name.empty() || name[0] == '/') return first;
    auto candidate = [&](std::string_view folder) {
        if (folder.empty()) return first; // the working folder, tried already
        path.assign(folder);
        if (path.back() != '/') path += '/';
        path += name;
        return try_include(files, path, out, opened_path);
    };
    if (search_including_folder) {
        const int error = candidate(folder_of(including_file_path));
        if (error == 0 || error == not_regular_file) return error;
    }
    for (const std::string& dir : files.search_dirs) {
        const int error = candidate(dir);
        if (error == 0 || error == not_regular_file) return error;
    }
    return first;
}

const included_file& find_include(source_files& files, std::string_view name,
                                  std::string_view including_path) {
    std::string key(including_path);
    key.push_back('\0');
    key.append(name);
    auto [at, is_new] = files.includes.try_emplace(std::move(key));
    included_file& found = at->second;
    if (is_new) {
        std::string opened;
        found.error = open_include(files, name, including_path, true, &found.file, &opened);
        files.include_names.emplace_back(name);
        found.name = files.include_names.back();
        files.include_names.push_back(std::move(opened));
        found.path = files.include_names.back();
    }
    return found;
}

bool follow_include(source_files& files) {
    return ++files.includes_followed <= max_included_files;
}

std::string too_many_includes_message() {
    return "@include expands to more than " + std::to_string(max_included_files) + " files";
}

int load_main_source(source_files& files, std::string_view path, source_file* out) {
    if (files.main_source_loaded) {
        *out = files.main_source;
        return 0;
    }
    int error = 0;
    if (path == "-") {
        // Read to its end without a size: standard input may be a pipe, or
        // a file opened at some offset other than its start.
        struct stat st;
        if (::fstat(0, &st) != 0) return errno;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        source_file file{nullptr, 0, {st.st_dev, st.st_ino}};
        error = read_whole(0, 0, &file);
        if (error != 0) return error;
        files.loaded.push_back(file);
        files.main_source = file;
    } else {
        error = load_source_file(files, std::string(path).c_str(), LOAD_ANY, &files.main_source);
        if (error != 0) return error;
    }
    files.main_source_loaded = true;
    *out = files.main_source;
    return 0;
}

int load_source_file(source_files& files, const char* path, load_mode mode, source_file* out) {
    if (mode == LOAD_REGULAR_ONLY) {
        // Looked at before opening: opening a FIFO would wait for a writer.
        struct stat st;
        if (::stat(path, &st) != 0) return errno;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return not_regular_file;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return e;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    if (mode == LOAD_REGULAR_ONLY && !S_ISREG(st.st_mode)) {
        ::close(fd); // replaced since it was looked at
        return not_regular_file;
    }
    const file_id id{st.st_dev, st.st_ino};
    if (S_ISREG(st.st_mode)) {
        auto known = files.loaded_index.find(id);
        if (known != files.loaded_index.end()) {
            ::close(fd);
            *out = files.loaded[known->second];
            note_file_read(files, path);
            return 0;
        }
    }
    source_file file{nullptr, 0, id};
    // A regular file is read in one piece of its size; pipes, devices and
    // files whose size the system does not know, in growing pieces.
    const int result =
        read_whole(fd, S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0, &file);
    ::close(fd);
    if (result != 0) return result;
    if (S_ISREG(st.st_mode)) files.loaded_index.emplace(id, files.loaded.size());
    files.loaded.push_back(file);
    *out = file;
    note_file_read(files, path);
    return 0;
}

} // namespace manfill
