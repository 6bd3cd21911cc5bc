// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "run_context.h"

#include <cstdio>
#include <cstdlib>

namespace manfill {

namespace {

// The run in progress, for the calls of the extended mode that are not
// given one.  Not state of its own: it points at the run's, only while
// the run is bound.
run_context* bound = nullptr;

run_context& bound_run() {
    if (bound == nullptr) {
        // A call made outside any run: a fault of the program itself.
        std::fputs("manfill: internal error: no run in progress\n", stderr);
        std::abort();
    }
    return *bound;
}

} // namespace

run_binding::run_binding(run_context& run) : previous_(bound) {
    bound = &run;
}

run_binding::~run_binding() {
    bound = previous_;
}

void out_bytes(const char* p, std::size_t n) {
    sink_write(bound_run().page(), p, n);
}

void out_byte(char c) {
    sink_byte(bound_run().page(), c);
}

void say(std::string_view text) {
    say(bound_run().diag, text);
}

void say_about(std::string_view file, std::string_view text) {
    say_about(bound_run().diag, file, text);
}

void warn_at(std::string_view file, long line, std::string_view text) {
    warn_at(bound_run().diag, file, line, text);
}

void error_at(std::string_view file, long line, std::string_view text) {
    error_at(bound_run().diag, file, line, text);
}

int load_main_source(std::string_view path, source_file* out) {
    return load_main_source(bound_run().files, path, out);
}

int open_include(std::string_view name, std::string_view including_file_path,
                 bool search_including_folder, source_file* out, std::string* opened_path) {
    return open_include(bound_run().files, name, including_file_path, search_including_folder, out,
                        opened_path);
}

} // namespace manfill
