// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// libFuzzer target: runs the whole program in-process, in either mode and
// with the options that write files (-o, --depfile) or change what is read
// (-D, -U, -I).
//
// The first byte of each input picks the run:
//
//   bit 0      odd: the extended mode ("e"), even: the default mode ("d");
//   bits 1-3   where the page goes (the table `outputs` below): standard
//              output, -o FILE, -o with --depfile, over files that exist,
//              through a symbolic link, onto a folder, onto the template,
//              or "-o -"; with "--" (bits 6-7 below) the last two are
//              onto the source, and page and rule in one file, which are
//              refused;
//   bit 4      the include file is put in the folder "idir", named by -I;
//   bit 5      "-I nodir", a folder that does not exist, comes first;
//   bits 6-7   1: "--" ends the options; 2: the page's name is long (too
//              long to name its temporary after it); 3: the source is read
//              from standard input ("-").
//
// The rest is cut at the separator "%%%%\n" into a template, a Texinfo
// source, one more file that the source may pull in with
// "@include inc.texi", and the flags: one line each, "NAME VALUE" for
// -D 'NAME VALUE', "!NAME" for -U NAME, and a line starting "--" for one of
// the options that write nothing but the page (`page_options` below), as
// one word; "--no-template" leaves out the template operand (a page made
// without one).  Missing parts are empty.  The files
// are written into a private folder, and the program runs there (so
// relative include names resolve in it) as
//
//     manfill [--extended] [-o ...] [-I ...] [-D ...] t.man doc.texi
//
// with its standard output and standard error thrown away.  Findings are
// crashes, sanitizer reports, leaks and hangs, and three faults that the
// harness checks itself: an exit status the program never gives, a
// temporary file left in the folder, and a failed run that changed a file
// it was given.  The page itself is not checked (the end-to-end and unit
// tests do that).

#include "manfill/driver.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view separator = "%%%%\n";

// Every name the folder may hold: what the harness writes, and what a run
// may make (and long_page).  Anything else after a run is a temporary left
// behind.
constexpr const char* known_files[] = {"t.man",  "doc.texi", "inc.texi", "page.1",
                                       "page.d", "target.1", "link.1",   "idir/inc.texi"};
// A page name too long to name its temporary after it.
const std::string long_page = "page-" + std::string(200, 'x') + ".1";
constexpr const char* known_folders[] = {"idir", "dir.1"};

// What a page that exists before the run holds.
constexpr std::string_view old_page = ".\\\" an older page\n";
constexpr std::string_view old_rule = "page.1: old.texi\n";

// Where the page goes, picked by bits 1-3 of the first byte.
enum class existing { none, files, link, folder };
struct output_case {
    std::vector<const char*> args;
    existing before;
};
const output_case outputs[8] = {
    {{}, existing::none},
    {{"-o", "page.1"}, existing::none},
    {{"-o", "page.1", "--depfile", "page.d"}, existing::none},
    {{"--output=page.1", "--depfile=page.d"}, existing::files},
    {{"-olink.1", "--depfile", "page.d"}, existing::link},
    {{"-o", "dir.1", "--depfile=page.d"}, existing::folder},
    {{"--output", "t.man", "--depfile", "page.d"}, existing::none},
    {{"-o", "-"}, existing::none},
};
const output_case refused[2] = {
    {{"--output", "doc.texi", "--depfile", "page.d"}, existing::none},
    {{"-o", "page.1", "--depfile=page.1"}, existing::none},
};
constexpr std::size_t max_flags = 16;

// The options a flag line may give: any other would name a file to write.
constexpr std::string_view page_options[] = {
    "--werror", "--page",   "--block",   "--print-template", "--section",
    "--date",   "--source", "--release", "--manual",
};

bool page_option(std::string_view line) {
    const std::string_view name = line.substr(0, line.find('='));
    for (std::string_view o : page_options) {
        if (name == o) return true;
    }
    return false;
}

std::string work_folder; // the private folder the program runs in
int work_fd = -1;        // open on it
int home_fd = -1;        // open on the folder the fuzzer was started in
int log_fd = 2;          // the fuzzer's log, which descriptor 2 stops being
bool trace = false;      // MANFILL_FUZZ_TRACE set: each run is shown on the log

void say(const std::string& text) {
    std::string line = "manfill_fuzz: " + text + "\n";
    if (::write(log_fd, line.data(), line.size()) < 0) return;
}

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

// A fault of the program that is not a crash: said on the fuzzer's log,
// then the input is saved as a crash.
[[noreturn]] void finding(const char* what, const char* name) {
    say(std::string(what) + ": " + name);
    std::abort();
}

void write_file(const char* name, std::string_view bytes, mode_t mode) {
    int fd = ::openat(work_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) fail(name);
    while (!bytes.empty()) {
        ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w <= 0) fail(name);
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    ::close(fd);
}

// Whether the regular file name holds exactly bytes.
bool file_holds(const char* name, std::string_view bytes) {
    int fd = ::openat(work_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buf[256];
    std::string text;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= bytes.size())
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text == bytes;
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

// Empties the folder of what a run may have left: known names only.
void clear_work_folder() {
    for (const char* name : known_files)
        ::unlinkat(work_fd, name, 0);
    ::unlinkat(work_fd, long_page.c_str(), 0);
    for (const char* name : known_folders)
        ::unlinkat(work_fd, name, AT_REMOVEDIR);
}

void remove_work_folder() {
    clear_work_folder();
    ::rmdir(work_folder.c_str());
}

// Any name in the folder that the harness does not know was made by the
// run and not removed: a temporary file left behind.
void check_nothing_left() {
    DIR* dir = ::opendir(work_folder.c_str());
    if (dir == nullptr) fail("manfill_fuzz: work folder");
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool known = name == long_page;
        for (const char* k : known_files)
            known = known || name == k;
        for (const char* k : known_folders)
            known = known || name == k;
        if (!known) finding("a file left behind", entry->d_name);
    }
    ::closedir(dir);
}

// Whether a failed run left every file it was given as it was.
void check_untouched(existing before, std::string_view source) {
    struct stat st;
    switch (before) {
    case existing::none: break;
    case existing::files:
        if (!file_holds("page.1", old_page)) finding("a failed run changed", "page.1");
        if (!file_holds("page.d", old_rule)) finding("a failed run changed", "page.d");
        break;
    case existing::link: {
        char target[32];
        const ssize_t n = ::readlinkat(work_fd, "link.1", target, sizeof target);
        if (n != 8 || std::string_view(target, 8) != "target.1") {
            finding("a failed run changed", "link.1");
        }
        if (!file_holds("target.1", old_page)) finding("a failed run changed", "target.1");
        break;
    }
    case existing::folder:
        if (::fstatat(work_fd, "dir.1", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            finding("a failed run changed", "dir.1");
        }
        break;
    }
    if (!file_holds("doc.texi", source)) finding("a failed run changed", "doc.texi");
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
// Standard input is /dev/null, so that a source naming it reads the same
// nothing in every run.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0) fail("manfill_fuzz: current folder");
    // libFuzzer points descriptor 2 at /dev/null only after this.
    log_fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (log_fd < 0) log_fd = 2;
    trace = std::getenv("MANFILL_FUZZ_TRACE") != nullptr;
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0) fail("manfill_fuzz: /dev/null");
    if (null_fd != 0) ::close(null_fd);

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
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    unsigned choice = 0;
    if (!rest.empty()) {
        choice = static_cast<unsigned char>(rest.front());
        rest.remove_prefix(1);
    }
    const bool extended = (choice & 1) != 0;
    const unsigned variant = (choice >> 6) & 3;
    const unsigned where = (choice >> 1) & 7;
    const output_case& output = variant == 1 && where >= 6 ? refused[where - 6] : outputs[where];
    const bool include_dir = (choice & 16) != 0;
    const bool missing_dir = (choice & 32) != 0;

    clear_work_folder();
    const std::string_view page_template = next_part(&rest);
    const std::string_view source = next_part(&rest);
    const std::string_view include = next_part(&rest);
    const std::string_view flags = rest;
    write_file("t.man", page_template, 0644);
    write_file("doc.texi", source, 0644);
    if (include_dir) {
        if (::mkdirat(work_fd, "idir", 0755) != 0) fail("manfill_fuzz: idir");
        write_file("idir/inc.texi", include, 0644);
    } else {
        write_file("inc.texi", include, 0644);
    }
    switch (output.before) {
    case existing::none: break;
    case existing::files:
        write_file("page.1", old_page, 0600);
        write_file("page.d", old_rule, 0600);
        break;
    case existing::link:
        write_file("target.1", old_page, 0644);
        if (::symlinkat("target.1", work_fd, "link.1") != 0) fail("manfill_fuzz: link.1");
        break;
    case existing::folder:
        if (::mkdirat(work_fd, "dir.1", 0755) != 0) fail("manfill_fuzz: dir.1");
        break;
    }

    std::vector<std::string> words = {"manfill"};
    if (extended) words.emplace_back("--extended");
    for (const char* a : output.args) {
        std::string word = a;
        if (variant == 2) {
            const std::size_t at = word.find("page.1");
            if (at != std::string::npos) word.replace(at, 6, long_page);
        }
        words.push_back(std::move(word));
    }
    if (missing_dir) words.insert(words.end(), {"-I", "nodir"});
    if (include_dir) words.insert(words.end(), {"-I", "idir"});
    std::string_view lines = flags;
    bool no_template = false;
    for (std::size_t n = 0; !lines.empty() && n < max_flags; ++n) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        if (line.starts_with('!')) {
            words.emplace_back("-U");
            words.emplace_back(line.substr(1));
        } else if (line == "--no-template") {
            no_template = true;
        } else if (line.starts_with("--")) {
            if (page_option(line)) words.emplace_back(line);
        } else {
            words.emplace_back("-D");
            words.emplace_back(line);
        }
    }
    if (variant == 1) words.emplace_back("--");
    if (!no_template) words.emplace_back("t.man");
    words.emplace_back(variant == 3 ? "-" : "doc.texi");
    if (variant == 3) {
        const int fd = ::openat(work_fd, "doc.texi", O_RDONLY);
        if (fd < 0 || ::dup2(fd, 0) < 0) fail("manfill_fuzz: doc.texi");
        ::close(fd);
    }
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    if (::fchdir(work_fd) != 0) fail("manfill_fuzz: fchdir");
    const int status = manfill::manfill_main(static_cast<int>(words.size()), argv.data());
    if (::fchdir(home_fd) != 0) fail("manfill_fuzz: fchdir");
    if (variant == 3) {
        const int fd = ::open("/dev/null", O_RDONLY);
        if (fd < 0 || ::dup2(fd, 0) < 0) fail("manfill_fuzz: /dev/null");
        ::close(fd);
    }
    if (trace) {
        std::string line;
        for (const std::string& w : words)
            line += w + ' ';
        say(line + "-> " + std::to_string(status));
    }

    // The files always exist and can be read.  Without options the only
    // statuses are 0 and 255 (a 257th block), and in the extended mode 1
    // too (a source error that stops the conversion, such as a macro that
    // expands without end).  Options add 1 (a file that cannot be written)
    // and 2 (a usage error).
    const bool plain = words.size() == (extended ? 4U : 3U) && variant != 3 && !no_template;
    const bool expected = status == 0 || status == 255 || (status == 1 && (extended || !plain)) ||
                          (status == 2 && !plain);
    if (!expected) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", status);
        finding("an exit status the program never gives", text);
    }
    check_nothing_left();
    if (status != 0) check_untouched(output.before, source);
    return 0;
}
