// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace manfill {

namespace {

// Named temporary files, where the file system cannot make unnamed ones.
// The files that exist now are removed by the signal handler and at exit.
// A run has at most two (the page and the dependency file).
constexpr int max_temporaries = 2;
char* volatile temporaries[max_temporaries];
int temporaries_held = 0;
struct sigaction previous[NSIG];
bool handled[NSIG];
// The handler runs on a stack of its own, so that a crash by a stack
// overflow still removes the files.
alignas(16) char handler_stack[1 << 16];
stack_t previous_stack;
bool exit_hook = false;

// Whether sig ends the process when nothing handles it, and can be caught.
bool ends_process(int sig) {
    switch (sig) {
    case SIGKILL:
    case SIGSTOP: // cannot be caught
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH: // ignored
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: // stop the process
        return false;
    default: return true;
    }
}

void unlink_temporaries() {
    for (int i = 0; i < max_temporaries; ++i) {
        char* path = temporaries[i];
        if (path != nullptr) ::unlink(path);
    }
}

bool is_default(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

bool is_crash(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
}

extern "C" void remove_temporaries(int sig) {
    unlink_temporaries();
    // Then the signal goes where it went without this handler (the process
    // dies of it, or the caller's crash handler gets it): raised again, it
    // comes when this handler returns.
    ::sigaction(sig, &previous[sig], nullptr);
    ::raise(sig);
}

// std::exit (out of memory) leaves the stack, and its destructors, behind.
extern "C" void remove_temporaries_at_exit() {
    unlink_temporaries();
}

void catch_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporaries;
    action.sa_flags = SA_ONSTACK;
    sigfillset(&action.sa_mask);
    stack_t stack;
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, &previous_stack);
    for (int sig = 1; sig < NSIG; ++sig) {
        handled[sig] = false;
        // A signal the caller ignores stays ignored, and one the caller
        // handles (a test harness's timer) stays the caller's: it may come
        // and go while the run carries on.  A crash is caught whoever
        // handles it, and passed on (a sanitizer's report).  Some real-time
        // signals belong to the C library: sigaction refuses them.
        if (!ends_process(sig) || ::sigaction(sig, nullptr, &previous[sig]) != 0 ||
            previous[sig].sa_handler == SIG_IGN || (!is_default(previous[sig]) && !is_crash(sig))) {
            continue;
        }
        handled[sig] = ::sigaction(sig, &action, nullptr) == 0;
    }
    if (!exit_hook) exit_hook = std::atexit(remove_temporaries_at_exit) == 0;
}

void restore_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (handled[sig]) ::sigaction(sig, &previous[sig], nullptr);
        handled[sig] = false;
    }
    ::sigaltstack(&previous_stack, nullptr);
}

int hold_temporary(const std::string& path) {
    int slot = 0;
    while (slot < max_temporaries && temporaries[slot] != nullptr)
        ++slot;
    if (slot == max_temporaries) return -1;
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) return -1;
    if (temporaries_held++ == 0) catch_signals();
    temporaries[slot] = copy;
    return slot;
}

void release_temporary(int slot) {
    if (slot < 0) return;
    char* path = temporaries[slot];
    temporaries[slot] = nullptr;
    std::free(path);
    if (--temporaries_held == 0) restore_signals();
}

// Holds every signal that can be held while the unnamed file is given a
// temporary name and renamed: no signal leaves that name behind.
class signals_held {
  public:
    signals_held() {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &old_);
    }
    ~signals_held() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
    sigset_t old_;
};

// The mode a file created now gets: 0666 less the umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The folder part of a path, with its final slash ("" for none).
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder to open or look at: "." for the working folder.
std::string folder_to_open(const std::string& path) {
    const std::string folder = folder_of(path);
    return folder.empty() ? std::string(".") : folder;
}

// "FOLDER/.NAME.XXXXXX" beside path; a name too long for that gets a
// short one.
std::string temporary_pattern(const std::string& path) {
    const std::string base = base_of(path);
    return folder_of(path) + (base.size() <= 200 ? "." + base : std::string(".manfill")) +
           ".XXXXXX";
}

// The descriptor N that a name of the form /proc/self/fd/N or /dev/fd/N
// stands for, else -1.
int descriptor_of(const std::string& name) {
    for (std::string_view prefix : {"/proc/self/fd/", "/proc/thread-self/fd/", "/dev/fd/"}) {
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
            name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        int n = 0;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            n = n * 10 + (name[i] - '0');
        }
        return n;
    }
    return -1;
}

// Follows symbolic links from path while they lead somewhere: *target is
// the file they end at, or the name a new file would get where the last
// one leads nowhere (a shell's "> link" creates that file too).  *exists
// and *st say what is there.  With descriptor, stops at a name of one of
// this process's descriptors (/dev/stdout leads to /proc/self/fd/1): then
// *descriptor is its number, else -1.  Returns 0 or an errno value.
int follow_links(const std::string& path, std::string* target, struct stat* st, bool* exists,
                 int* descriptor = nullptr) {
    std::string name = path;
    std::string link;
    if (descriptor != nullptr) *descriptor = -1;
    for (int hops = 0;; ++hops) {
        if (descriptor != nullptr && (*descriptor = descriptor_of(name)) >= 0) return 0;
        if (::lstat(name.c_str(), st) != 0) {
            if (errno != ENOENT) return errno;
            *target = name;
            *exists = false;
            return 0;
        }
        if (!S_ISLNK(st->st_mode)) {
            *target = name;
            *exists = true;
            return 0;
        }
        if (hops == 40) return ELOOP;
        link.resize(st->st_size > 0 ? static_cast<std::size_t>(st->st_size) + 1 : 256);
        for (;;) {
            const ssize_t n = ::readlink(name.c_str(), link.data(), link.size());
            if (n < 0) return errno;
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        name = !link.empty() && link[0] == '/' ? link : folder_of(name) + link;
    }
}

// Gives a new file the owner (where the system allows) and the mode of
// the file it replaces.  Returns 0 or an errno value.
int keep_owner_and_mode(int fd, const struct stat& old) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Only the superuser may give a file away; the group alone may
        // still be kept.  Not an error either way: the page is written.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        }
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// A name for the next try at a temporary name: random enough that two
// runs seldom meet, and a meeting only costs another try.
void fill_random(std::string& pattern, unsigned attempt) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 32) ^ attempt;
    for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        pattern[i] = letters[(x >> 33) % (sizeof letters - 1)];
    }
}

} // namespace

int replacement_file::open(std::string_view path, temporary_kind kind) {
    discard();
    const std::string given(path);
    if (given.empty()) return ENOENT;
    std::string target;
    struct stat old;
    bool exists = false;
    int descriptor = -1;
    int error = follow_links(given, &target, &old, &exists, &descriptor);
    if (error != 0) return error;
    if (descriptor >= 0) {
        // /dev/stdout and the like: written through the descriptor itself,
        // as standard output is (appending where it appends).
        fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) return errno;
        path_ = given;
        way_ = way::in_place;
        return 0;
    }
    struct stat st;
    const bool found = ::stat(given.c_str(), &st) == 0;
    if (!found && errno != ENOENT) return errno;
    if ((found && S_ISDIR(st.st_mode)) || (exists && S_ISDIR(old.st_mode))) return EISDIR;
    if (found &&
        (!S_ISREG(st.st_mode) || !exists || old.st_dev != st.st_dev || old.st_ino != st.st_ino)) {
        // A FIFO or a device is written as it is.  So is a file that its
        // links lead to by no name (/proc/PID/fd/N of a deleted file).
        const int flags = S_ISREG(st.st_mode) ? O_TRUNC : 0;
        fd_ = ::open(given.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | flags);
        if (fd_ < 0) return errno;
        path_ = given;
        way_ = way::in_place;
        return 0;
    }
    if (exists && !S_ISREG(old.st_mode)) return EEXIST; // a FIFO made meanwhile
    if (target.back() == '/') return EISDIR;
    path_ = target;
#ifdef O_TMPFILE
    if (kind == temporary_kind::unnamed) {
        fd_ = ::open(folder_to_open(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            way_ = way::unnamed;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = errno;
            path_.clear();
            return error;
        }
    }
#endif
    if (fd_ < 0) {
        error = open_named();
        if (error != 0) return error;
    }
    // A page made again keeps the mode of the old one; a new page is made
    // like any other file (mkostemp makes it readable by its owner only).
    if (exists) {
        error = keep_owner_and_mode(fd_, old);
    } else if (way_ == way::named && ::fchmod(fd_, new_file_mode()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        return error;
    }
    finished_ = false;
    return 0;
}

int replacement_file::open_named() {
    // Held for the signal handler before it exists, so that no signal
    // between the two leaves it behind.
    slot_ = hold_temporary(temporary_pattern(path_));
    if (slot_ < 0) return EMFILE;
    char* name = temporaries[slot_];
    fd_ = ::mkostemp(name, O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        release_temporary(slot_);
        slot_ = -1;
        path_.clear();
        return error;
    }
    temp_path_ = name;
    way_ = way::named;
    return 0;
}

int replacement_file::write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

int replacement_file::finish() {
    if (way_ == way::in_place) {
        finished_ = true;
        return 0;
    }
    int error = 0;
    if (::fsync(fd_) != 0) error = errno;
    if (way_ == way::named) {
        // Closed now: some file systems report write errors only here.
        if (::close(fd_) != 0 && error == 0) error = errno;
        fd_ = -1;
    }
    if (error != 0) {
        discard();
        return error;
    }
    finished_ = true;
    return 0;
}

int replacement_file::link_into_place() {
    char proc_name[48];
    std::snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", fd_);
    auto link_as = [&](const std::string& name) {
        if (::linkat(AT_FDCWD, proc_name, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        const int error = errno;
        if (error == EEXIST) return error;
        // Without /proc: the descriptor itself, where the system allows.
        if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        return error;
    };
    // A new page is linked under its name at once.
    int error = link_as(path_);
    if (error != EEXIST) return error;
    // An old one is replaced by a rename, from a name of its own.
    signals_held held;
    std::string name = temporary_pattern(path_);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        fill_random(name, attempt);
        error = link_as(name);
        if (error != EEXIST) break;
    }
    if (error != 0) return error;
    if (::rename(name.c_str(), path_.c_str()) != 0) {
        error = errno;
        ::unlink(name.c_str());
    }
    return error;
}

int replacement_file::commit() {
    if (!finished_) {
        const int error = finish();
        if (error != 0) return error;
    }
    int error = 0;
    switch (way_) {
    case way::in_place:
        if (::close(fd_) != 0) error = errno;
        fd_ = -1;
        break;
    case way::unnamed: error = link_into_place(); break;
    case way::named:
        if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
            error = errno;
        } else {
            release_temporary(slot_);
            slot_ = -1;
        }
        break;
    case way::none: error = EBADF; break;
    }
    discard();
    return error;
}

void replacement_file::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (slot_ >= 0) {
        ::unlink(temp_path_.c_str());
        release_temporary(slot_);
        slot_ = -1;
    }
    temp_path_.clear();
    path_.clear();
    way_ = way::none;
    finished_ = false;
}

bool would_replace(std::string_view output, std::string_view input) {
    struct stat in, out;
    if (input == "-" ? ::fstat(0, &in) != 0 : ::stat(std::string(input).c_str(), &in) != 0) {
        return false;
    }
    if (!S_ISREG(in.st_mode) || ::stat(std::string(output).c_str(), &out) != 0) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool same_output(std::string_view a, std::string_view b) {
    const std::string name_a(a), name_b(b);
    struct stat sa, sb;
    const bool found_a = ::stat(name_a.c_str(), &sa) == 0;
    const bool found_b = ::stat(name_b.c_str(), &sb) == 0;
    if (found_a != found_b) return false;
    if (found_a) return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Neither is made yet: the same name in the same folder, links followed.
    std::string target_a, target_b;
    bool exists = false;
    if (follow_links(name_a, &target_a, &sa, &exists) != 0 ||
        follow_links(name_b, &target_b, &sb, &exists) != 0 ||
        base_of(target_a) != base_of(target_b)) {
        return false;
    }
    return ::stat(folder_to_open(target_a).c_str(), &sa) == 0 &&
           ::stat(folder_to_open(target_b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

namespace {

// Appends name as make reads it in a rule.
void append_for_make(std::string& out, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        switch (c) {
        case ' ':
        case '\t':
            // make reads 2N+1 backslashes before a blank as N backslashes
            // and the blank: double those already there, then add one.
            for (std::size_t j = i; j > 0 && name[j - 1] == '\\'; --j)
                out += '\\';
            out += '\\';
            break;
        case '#':
        case ':': out += '\\'; break;
        case '$': out += '$'; break;
        default: break;
        }
        out += c;
    }
}

} // namespace

bool make_dependency_rule(std::string_view target, const std::vector<std::string>& prerequisites,
                          std::string* rule, std::string* bad) {
    if (target.find_first_of("\r\n") != std::string_view::npos) {
        *bad = std::string(target);
        return false;
    }
    for (const std::string& name : prerequisites) {
        if (name.find_first_of("\r\n") != std::string::npos) {
            *bad = name;
            return false;
        }
    }
    std::string& out = *rule;
    out.clear();
    append_for_make(out, target);
    out += ':';
    for (const std::string& name : prerequisites) {
        out += " \\\n ";
        append_for_make(out, name);
    }
    out += '\n';
    for (const std::string& name : prerequisites) {
        out += '\n';
        append_for_make(out, name);
        out += ":\n";
    }
    return true;
}

} // namespace manfill
