#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace manfill {

namespace {

// The temporary files that exist now, removed by the signal handler.  A
// run has at most two (the page and the dependency file).
constexpr int max_temporaries = 2;
char* volatile temporaries[max_temporaries];
constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previous[sizeof caught_signals / sizeof caught_signals[0]];
int temporaries_held = 0;

extern "C" void remove_temporaries(int sig) {
    for (int i = 0; i < max_temporaries; ++i) {
        char* path = temporaries[i];
        if (path != nullptr) ::unlink(path);
    }
    // Then die of the signal, as without the handler.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

int hold_temporary(const std::string& path) {
    int slot = 0;
    while (slot < max_temporaries && temporaries[slot] != nullptr)
        ++slot;
    if (slot == max_temporaries) return -1;
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) return -1;
    if (temporaries_held++ == 0) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = remove_temporaries;
        sigemptyset(&action.sa_mask);
        for (int sig : caught_signals)
            sigaddset(&action.sa_mask, sig);
        for (std::size_t i = 0; i < std::size(caught_signals); ++i) {
            // A signal the caller ignores stays ignored.
            ::sigaction(caught_signals[i], nullptr, &previous[i]);
            if (previous[i].sa_handler != SIG_IGN) ::sigaction(caught_signals[i], &action, nullptr);
        }
    }
    temporaries[slot] = copy;
    return slot;
}

void release_temporary(int slot) {
    if (slot < 0) return;
    char* path = temporaries[slot];
    temporaries[slot] = nullptr;
    std::free(path);
    if (--temporaries_held == 0) {
        for (std::size_t i = 0; i < std::size(caught_signals); ++i)
            ::sigaction(caught_signals[i], &previous[i], nullptr);
    }
}

// The mode a file created now gets: 0666 less the umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

int replacement_file::open(std::string_view path) {
    discard();
    path_ = std::string(path);
    const std::size_t slash = path_.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // ".NAME.XXXXXX" beside the file; a name too long for that gets a short one.
    temp_path_ = path_.substr(0, base);
    if (path_.size() - base <= 200) {
        temp_path_ += "." + path_.substr(base) + ".XXXXXX";
    } else {
        temp_path_ += ".manfill.XXXXXX";
    }
    // Held for the signal handler before it exists, so that no signal
    // between the two leaves it behind.
    slot_ = hold_temporary(temp_path_);
    if (slot_ < 0) return EMFILE;
    char* name = temporaries[slot_];
    fd_ = ::mkostemp(name, O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        release_temporary(slot_);
        slot_ = -1;
        return error;
    }
    temp_path_ = name;
    // mkostemp makes it readable by its owner only; a page is made like
    // any other file.
    if (::fchmod(fd_, new_file_mode()) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    finished_ = false;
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
    int error = 0;
    if (::fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error != 0) {
        discard();
        return error;
    }
    finished_ = true;
    return 0;
}

int replacement_file::commit() {
    if (!finished_) {
        const int error = finish();
        if (error != 0) return error;
    }
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    release_temporary(slot_);
    slot_ = -1;
    temp_path_.clear();
    finished_ = false;
    return 0;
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
    finished_ = false;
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
