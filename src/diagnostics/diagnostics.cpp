// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/diagnostics.h"

#include "manfill/output.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace manfill {

namespace {

void put(diagnostics& d, std::string_view s) {
    sink_write(d.messages, s.data(), s.size());
}

// Called before the first byte of each message.
void begin_message(diagnostics& d) {
    // flush_page_first is only ever true while page is non-null, so the dereference holds; the
    // page text so far reaches the shared terminal before the message that follows it.
    if (d.flush_page_first) sink_flush(*d.page);
}

void end_message(diagnostics& d) {
    sink_literal(d.messages, "\n");
    // Set only when standard error is a terminal; otherwise messages stay buffered until a later
    // flush.
    if (d.flush_each) sink_flush(d.messages);
}

// The decimal digits of n, into buf (at least 24 bytes); returns their count.
std::size_t decimal(long n, char* buf) {
    char digits[24];
    std::size_t len = 0;
    const bool negative = n < 0;
    // Negating in unsigned arithmetic also gives the magnitude of the most negative long without
    // overflow: n = -42 gives u = 42, digits "24", output "-42".
    unsigned long u =
        negative ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    // A do-while, so zero still writes one digit, "0".
    do {
        digits[len++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    std::size_t out = 0;
    if (negative) buf[out++] = '-';
    while (len > 0)
        buf[out++] = digits[--len];
    return out;
}

// kind carries its own trailing space, so 5, "warning: ", "x" yields "FILE:5: warning: x".
void located(diagnostics& d, std::string_view file, long line, std::string_view kind,
             std::string_view text) {
    char number[24];
    begin_message(d);
    put(d, file);
    sink_literal(d.messages, ":");
    sink_write(d.messages, number, decimal(line, number));
    sink_literal(d.messages, ": ");
    put(d, kind);
    put(d, text);
    end_message(d);
}

} // namespace

void say(diagnostics& d, std::string_view text) {
    begin_message(d);
    sink_literal(d.messages, "manfill: ");
    put(d, text);
    end_message(d);
}

void say_about(diagnostics& d, std::string_view file, std::string_view text) {
    begin_message(d);
    sink_literal(d.messages, "manfill: ");
    put(d, file);
    sink_literal(d.messages, ": ");
    put(d, text);
    end_message(d);
}

void say_warning_about(diagnostics& d, std::string_view file, std::string_view text) {
    // Counted before writing, so the --werror check in the driver sees every warning.
    ++d.warnings;
    say_about(d, file, text);
}

void say_file_error(diagnostics& d, std::string_view file, int error) {
    say_about(d, file, std::strerror(error));
}

void warn_unknown_command(diagnostics& d, std::string_view source, long line,
                          std::string_view command) {
    // The line number is left-justified in three columns.
    ++d.warnings;
    char number[24];
    std::size_t digits = decimal(line, number);
    while (digits < 3)
        number[digits++] = ' ';
    begin_message(d);
    put(d, source);
    sink_literal(d.messages, " line ");
    sink_write(d.messages, number, digits);
    sink_literal(d.messages, ": Unknown texinfo command ");
    put(d, command);
    end_message(d);
}

void warn_at(diagnostics& d, std::string_view file, long line, std::string_view text) {
    ++d.warnings;
    located(d, file, line, "warning: ", text);
}

void error_at(diagnostics& d, std::string_view file, long line, std::string_view text) {
    located(d, file, line, "error: ", text);
}

void die_out_of_memory(diagnostics& d) {
    say(d, "out of memory");
    // std::exit skips the destructors of automatic objects, so the buffered message would
    // otherwise be lost.
    sink_flush(d.messages);
    std::exit(1);
}

void diagnostics_follow_terminal(diagnostics& d) {
    d.flush_each = ::isatty(2) != 0;
    // A page captured into a string has no terminal to reach, so it is never flushed ahead of
    // messages.
    d.flush_page_first = d.flush_each && d.page != nullptr && d.page->capture == nullptr &&
                         ::isatty(d.page->fd) != 0;
}

} // namespace manfill
