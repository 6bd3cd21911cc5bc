// Files written by -o and --depfile: each is replaced whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace manfill {

// A file written under a temporary name in its own folder, then flushed
// to disk and renamed over its real name.  Until commit, the old file is
// untouched; the temporary file is removed by discard, by the destructor,
// and by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
class replacement_file {
  public:
    replacement_file() = default;
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file() { discard(); }

    // Creates the temporary file.  Returns 0 or an errno value.
    int open(std::string_view path);
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Writes all of bytes.  Returns 0 or an errno value.
    int write(std::string_view bytes);
    // Flushes the temporary file to disk and closes it.  Returns 0 or an
    // errno value (then the file is discarded).
    int finish();
    // Renames the finished file over the real one.  Returns 0 or an errno
    // value (then the file is discarded).
    int commit();
    // Removes the temporary file, if there is one.
    void discard();

  private:
    std::string path_;
    std::string temp_path_;
    int fd_ = -1;
    int slot_ = -1; // its place among the names removed on a signal
    bool finished_ = false;
};

// The make rule that "gcc -MD -MP" would write: "TARGET: PREREQUISITE..."
// with long lines continued, then an empty rule "PREREQUISITE:" for each,
// so that a file that no longer exists does not stop make.  Spaces, tabs,
// "#", "$" and ":" in names are escaped for make.  Returns false when a
// name holds a line end, which a make rule cannot hold; *bad is that name.
bool make_dependency_rule(std::string_view target, const std::vector<std::string>& prerequisites,
                          std::string* rule, std::string* bad);

} // namespace manfill
