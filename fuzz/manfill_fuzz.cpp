// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// libFuzzer target: runs the whole program in-process, in either mode.
//
// The first byte of each input picks the mode: odd (such as "e") runs
// the extended mode, even (such as "d") the default mode.  The rest is cut
// at the first two occurrences of the separator "%%%%\n" into a template,
// a Texinfo source and one more file that the source may pull in with
// "@include inc.texi".  Missing parts are empty files.  The three are
// written into a private folder, and the program runs there (so relative
// include names resolve in it) as
//
//     manfill t.man doc.texi              (default mode)
//     manfill --extended t.man doc.texi   (extended mode)
//
// with its standard output and standard error thrown away.  Only crashes,
// sanitizer reports, leaks and hangs are findings: the output is not
// checked here (the end-to-end and unit tests do that).

#include "manfill/driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view separator = "%%%%\n";
constexpr const char* file_names[] = {"t.man", "doc.texi", "inc.texi"};

std::string work_folder; // the private folder the program runs in
int work_fd = -1;        // open on it
int home_fd = -1;        // open on the folder the fuzzer was started in

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

void write_file(const char* name, std::string_view bytes) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(name);
    while (!bytes.empty()) {
        ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w <= 0) fail(name);
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    ::close(fd);
}

// The bytes before the next separator; *rest moves past the separator.
std::string_view next_part(std::string_view* rest) {
    std::size_t at = rest->find(separator);
    if (at == std::string_view::npos) {
        std::string_view part = *rest;
        *rest = {};
        return part;
    }
    std::string_view part = rest->substr(0, at);
    rest->remove_prefix(at + separator.size());
    return part;
}

void remove_work_folder() {
    for (const char* name : file_names)
        ::unlinkat(work_fd, name, 0);
    ::rmdir(work_folder.c_str());
}

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    }
    return false;
}

} // namespace

// Two libFuzzer flags are added unless the command line gives them:
//  - -close_fd_mask=3: libFuzzer keeps a copy of stderr for its own log and
//    the sanitizer reports, then points descriptors 1 and 2 at /dev/null,
//    so the program's output and warnings are thrown away;
//  - -artifact_prefix=<starting folder>/: a crash happens while the process
//    is in the private folder, and its input must not be saved there.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0) fail("manfill_fuzz: current folder");

    static std::vector<std::string> added;
    if (!has_flag(*argc, *argv, "-close_fd_mask=")) added.push_back("-close_fd_mask=3");
    if (!has_flag(*argc, *argv, "-artifact_prefix=")) {
        added.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
    }
    if (!added.empty()) {
        // libFuzzer reads its arguments from here for the whole run.
        static std::vector<char*> args;
        args.assign(*argv, *argv + *argc);
        for (std::string& a : added)
            args.push_back(a.data());
        *argc = static_cast<int>(args.size());
        args.push_back(nullptr);
        *argv = args.data();
    }

    std::string pattern = (std::filesystem::temp_directory_path() / "manfill-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("manfill_fuzz: work folder");
    work_folder = pattern;
    work_fd = ::open(work_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (work_fd < 0) fail("manfill_fuzz: work folder");
    std::atexit(remove_work_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (::fchdir(work_fd) != 0) fail("manfill_fuzz: fchdir");
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    bool extended = false;
    if (!rest.empty()) {
        extended = (rest.front() & 1) != 0;
        rest.remove_prefix(1);
    }
    for (const char* name : file_names) {
        // The last file takes the rest, separators and all.
        write_file(name, name == file_names[2] ? rest : next_part(&rest));
    }

    char arg0[] = "manfill", opt[] = "--extended", t[] = "t.man", doc[] = "doc.texi";
    char* default_argv[] = {arg0, t, doc, nullptr};
    char* extended_argv[] = {arg0, opt, t, doc, nullptr};
    const int status =
        extended ? manfill::manfill_main(4, extended_argv) : manfill::manfill_main(3, default_argv);
    // The three files always exist and can be read, so the only statuses
    // are 0 and 255 (a 257th block), and in the extended mode 1 too (a
    // source error that stops the conversion, such as a macro that
    // expands without end).
    if (status != 0 && status != 255 && !(extended && status == 1)) std::abort();

    if (::fchdir(home_fd) != 0) fail("manfill_fuzz: fchdir");
    return 0;
}
