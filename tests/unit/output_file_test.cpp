// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The temporary file of -o: unnamed where the file system allows, and the
// named one that other file systems get removed whatever ends the run.
// (tests/files/check_files.sh tries the built binary on links, FIFOs,
// folders, signals and file-size limits.)
#include "driver/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using manfill::replacement_file;
using manfill::temporary_kind;

// A scratch folder of its own for each test.
class OutputFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "manfill-output-XXXXXX";
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        for (const std::string& name : entries())
            ::unlink((dir_ + "/" + name).c_str());
        ::rmdir(dir_.c_str());
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        DIR* d = ::opendir(dir_.c_str());
        if (d == nullptr) return names;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
        return names;
    }
    std::string read(const std::string& name) const {
        std::string text;
        const int fd = ::open((dir_ + "/" + name).c_str(), O_RDONLY);
        char buf[256];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
        return text;
    }
    std::string page() const { return dir_ + "/page.1"; }
    std::string dir_;
};

TEST_F(OutputFile, UnnamedUntilCommitThenInPlaceWithTheOldMode) {
    const std::string old = "OLD\n";
    {
        const int fd = ::open(page().c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
        ::close(fd);
        ::chmod(page().c_str(), 0640);
    }
    replacement_file f;
    ASSERT_EQ(f.open(page()), 0);
    EXPECT_TRUE(f.temporary_name().empty());
    EXPECT_EQ(entries(), std::vector<std::string>{"page.1"});
    ASSERT_EQ(f.write("NEW\n"), 0);
    EXPECT_EQ(read("page.1"), old);
    ASSERT_EQ(f.commit(), 0);
    EXPECT_EQ(read("page.1"), "NEW\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"page.1"});
    struct stat st;
    ASSERT_EQ(::stat(page().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(OutputFile, NamedTemporaryIsRenamedOrRemoved) {
    replacement_file f;
    ASSERT_EQ(f.open(page(), temporary_kind::named), 0);
    ASSERT_FALSE(f.temporary_name().empty());
    EXPECT_EQ(f.temporary_name().rfind(dir_ + "/.page.1.", 0), 0u) << f.temporary_name();
    ASSERT_EQ(f.write("NEW\n"), 0);
    ASSERT_EQ(f.commit(), 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"page.1"});
    EXPECT_EQ(read("page.1"), "NEW\n");

    ASSERT_EQ(f.open(page(), temporary_kind::named), 0);
    ASSERT_EQ(f.write("LOST\n"), 0);
    f.discard();
    EXPECT_EQ(entries(), std::vector<std::string>{"page.1"});
    EXPECT_EQ(read("page.1"), "NEW\n");
}

// How a child with a named temporary file ends.
enum class ending { signal, exit, stack_overflow };

// Recurses until the stack runs out (the bound is never reached).
volatile int depth_sink;
volatile int depth_bound = 1 << 30;
int recurse(int n) {
    char big[4096];
    big[n % sizeof big] = static_cast<char>(n);
    depth_sink = big[(n * 7) % sizeof big];
    if (n == depth_bound) return 0;
    return recurse(n + 1) + depth_sink;
}

struct child_case {
    ending how;
    int sig; // the signal raised, or the one the child dies of
};

class NamedTemporaryEnding : public OutputFile, public ::testing::WithParamInterface<child_case> {};

// The child opens the named temporary file, says its name through a pipe,
// then ends; the name is gone afterwards, and the child ended as it would
// have without the handler.
TEST_P(NamedTemporaryEnding, LeavesNoFileBehind) {
    const child_case c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.how == ending::stack_overflow) GTEST_SKIP() << "the sanitizer handles stack overflows";
#endif
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipe_fds[0]);
        replacement_file f;
        if (f.open(page(), temporary_kind::named) != 0) ::_exit(90);
        const std::string& name = f.temporary_name();
        if (::write(pipe_fds[1], name.data(), name.size()) < 0) ::_exit(91);
        ::close(pipe_fds[1]);
        switch (c.how) {
        case ending::signal: ::raise(c.sig); break;
        case ending::exit: std::exit(3);
        case ending::stack_overflow: recurse(0); break;
        }
        ::_exit(92);
    }
    ::close(pipe_fds[1]);
    std::string name;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
        name.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.how == ending::exit) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    } else {
        bool as_without_handler = WIFSIGNALED(status) && WTERMSIG(status) == c.sig;
#if defined(__SANITIZE_ADDRESS__)
        // The file is removed, then the crash goes on to the sanitizer,
        // which reports it and aborts (or exits with status 1).
        if (c.sig == SIGSEGV)
            as_without_handler = as_without_handler ||
                                 (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                                 (WIFEXITED(status) && WEXITSTATUS(status) == 1);
#endif
        EXPECT_TRUE(as_without_handler) << status;
    }
    EXPECT_EQ(name.rfind(dir_ + "/.page.1.", 0), 0u) << name;
    EXPECT_TRUE(entries().empty()) << entries().front();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, NamedTemporaryEnding,
    ::testing::Values(child_case{ending::signal, SIGTERM}, child_case{ending::signal, SIGINT},
                      child_case{ending::signal, SIGHUP}, child_case{ending::signal, SIGQUIT},
                      child_case{ending::signal, SIGPIPE}, child_case{ending::signal, SIGUSR1},
                      child_case{ending::signal, SIGALRM}, child_case{ending::signal, SIGXCPU},
                      child_case{ending::signal, SIGXFSZ}, child_case{ending::signal, SIGABRT},
                      child_case{ending::signal, SIGSEGV}, child_case{ending::exit, 0},
                      child_case{ending::stack_overflow, SIGSEGV}));

TEST_F(OutputFile, SignalsAreHandedBackWhenNoNamedFileIsLeft) {
    struct sigaction before, after;
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        replacement_file f;
        ASSERT_EQ(f.open(page(), temporary_kind::named), 0);
        ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
        EXPECT_NE(after.sa_handler, before.sa_handler);
    }
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A program that embeds the writer (a fuzzing harness) may run a timer of
// its own: its SIGALRM comes while the named file is held, and must reach
// the harness's handler and leave the file alone.
volatile sig_atomic_t alarms = 0;
extern "C" void count_alarm(int) {
    alarms = alarms + 1;
}

TEST_F(OutputFile, ACallersOwnHandlerKeepsItsSignal) {
    struct sigaction mine, before;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = count_alarm;
    ASSERT_EQ(::sigaction(SIGALRM, &mine, &before), 0);
    {
        replacement_file f;
        ASSERT_EQ(f.open(page(), temporary_kind::named), 0);
        ASSERT_EQ(::raise(SIGALRM), 0);
        EXPECT_EQ(alarms, 1);
        EXPECT_EQ(::access(f.temporary_name().c_str(), F_OK), 0);
        ASSERT_EQ(f.write("page\n"), 0);
        ASSERT_EQ(f.finish(), 0);
        EXPECT_EQ(f.commit(), 0);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"page.1"});
    ::sigaction(SIGALRM, &before, nullptr);
}

} // namespace
