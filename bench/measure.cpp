// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Runs a command and reports its wall time and peak memory:
//
//   measure [-u] [-t SECONDS] OUTPUT COMMAND [ARG...]
//
// The command's standard output goes to the file OUTPUT, its standard
// error to /dev/null.  Prints one line: the wall time and the CPU time
// (user and system) in seconds, the peak resident set size in kB (from the
// kernel's accounting of the child), and the exit status.  With -u, the
// CPU time is the user time alone: the system time is mostly the kernel
// clearing fresh pages, which on a newly booted virtual machine costs more
// for memory never touched before, so it does not grow with the input
// alone.  With -t, a command still running after SECONDS of wall time is
// killed (its status is then 137, 128 + SIGKILL).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t child = 0;

void on_alarm(int) {
    if (child > 0) ::kill(child, SIGKILL);
}

} // namespace

int main(int argc, char** argv) {
    unsigned limit = 0;
    bool user_only = false;
    if (argc > 1 && std::strcmp(argv[1], "-u") == 0) {
        user_only = true;
        --argc;
        ++argv;
    }
    if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
        limit = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure [-u] [-t SECONDS] OUTPUT COMMAND [ARG...]\n");
        return 2;
    }
    timespec start{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0) _exit(127);
        ::execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (limit > 0) {
        child = pid;
        struct sigaction sa {};
        sa.sa_handler = on_alarm;
        ::sigemptyset(&sa.sa_mask);
        ::sigaction(SIGALRM, &sa, nullptr);
        ::alarm(limit);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno == EINTR) continue;
        std::perror("wait4");
        return 2;
    }
    ::alarm(0);
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double user = static_cast<double>(usage.ru_utime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    const double system = static_cast<double>(usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    const double cpu = user_only ? user : user + system;
    std::printf("%.6f %.6f %ld %d\n", seconds, cpu, usage.ru_maxrss, code);
    return 0;
}
