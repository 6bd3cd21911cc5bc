// Files written by -o and --depfile: each is replaced whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace manfill {

// How the temporary file of a replacement_file is made.
enum class temporary_kind {
    // Unnamed (O_TMPFILE), given a name only at commit; where the file
    // system cannot make one, named as below.
    unnamed,
    // Named beside the file from the start, removed on a signal that can
    // be caught.  Tests choose it to reach what other file systems do.
    named,
};

// A page written to a new file, then put in the place of the old one.
//
// The name given is followed through symbolic links: the file they lead
// to is replaced, the links stay.  A regular file (or a name that does not
// exist yet) is written to a temporary file in its folder, flushed to disk
// and then put under the name, keeping the old file's mode and, where the
// system allows, its owner; until commit the old file is untouched.  The
// temporary file has no name (O_TMPFILE) until the commit links it in, so
// that nothing is left behind whatever ends the run, even SIGKILL or a
// crash; where the file system cannot make such a file, it is named and is
// removed by discard, by the destructor, at exit and on every signal that
// can be caught.  A FIFO or a device (/dev/null, /dev/stdout) is written
// to as it is, like standard output.  A folder is refused (EISDIR).
class replacement_file {
  public:
    replacement_file() = default;
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file() { discard(); }

    // Opens the file, or the temporary file, to be written.  Returns 0 or
    // an errno value.
    int open(std::string_view path, temporary_kind kind = temporary_kind::unnamed);
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Whether the file is written as it is (a FIFO or a device).
    bool in_place() const { return way_ == way::in_place; }
    // The name of the temporary file while it has one, else empty.
    const std::string& temporary_name() const { return temp_path_; }
    // Writes all of bytes.  Returns 0 or an errno value.
    int write(std::string_view bytes);
    // Flushes the temporary file to disk.  Returns 0 or an errno value
    // (then the file is discarded).
    int finish();
    // Puts the finished file in the place of the real one.  Returns 0 or
    // an errno value (then the file is discarded).
    int commit();
    // Forgets the temporary file, if there is one.
    void discard();

  private:
    enum class way { none, unnamed, named, in_place };
    int open_named();
    int link_into_place();

    std::string path_;      // the file replaced, links followed
    std::string temp_path_; // the named temporary file
    int fd_ = -1;
    int slot_ = -1; // the named file's place among those removed on a signal
    way way_ = way::none;
    bool finished_ = false;
};

// Whether writing the page to output would replace input, the same regular
// file by whatever names or links ("-" as input: standard input).
bool would_replace(std::string_view output, std::string_view input);

// Whether two files to be written are one: the same regular file, or the
// same name in the same folder for a file not made yet.  Two names of one
// FIFO or device are not (-o /dev/null --depfile=/dev/null writes both to
// nowhere).
bool same_output(std::string_view a, std::string_view b);

// The make rule that "gcc -MD -MP" would write: "TARGET: PREREQUISITE..."
// with long lines continued, then an empty rule "PREREQUISITE:" for each,
// so that a file that no longer exists does not stop make.  Spaces, tabs,
// "#", "$" and ":" in names are escaped for make.  Returns false when a
// name holds a line end, which a make rule cannot hold; *bad is that name.
bool make_dependency_rule(std::string_view target, const std::vector<std::string>& prerequisites,
                          std::string* rule, std::string* bad);

} // namespace manfill
