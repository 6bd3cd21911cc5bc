// Source files held in memory for the whole run: block texts, block names
// and document values are views into them.
#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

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

// Maps the file, or reads it where it cannot be mapped.  Returns 0 and
// fills *out, or returns an errno value (or not_regular_file).  A file already loaded (same
// device and inode) is handed out again, not loaded twice.
int load_source_file(const char* path, load_mode mode, source_file* out);

// Releases every loaded file.
void release_source_files();

} // namespace manfill
