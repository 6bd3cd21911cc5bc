#include "manfill/diagnostics.h"

#include "manfill/output.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace manfill {

namespace {

// Messages go out at once when someone is watching the terminal; into a
// file or a pipe they are buffered like the page.
bool flush_each = false;
// The page goes to a terminal too: what it has so far goes out before a
// message, so that the message stands where it happened.
bool flush_page_first = false;
// Warnings written so far, for --werror.
long warnings = 0;

void put(std::string_view s) {
    err_bytes(s.data(), s.size());
}

// Called before the first byte of each message.
void begin_message() {
    if (flush_page_first) sink_flush(standard_output);
}

void end_message() {
    err_literal("\n");
    if (flush_each) sink_flush(standard_error);
}

// The decimal digits of n, into buf (at least 24 bytes); returns their count.
std::size_t decimal(long n, char* buf) {
    char digits[24];
    std::size_t len = 0;
    const bool negative = n < 0;
    unsigned long u =
        negative ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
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

void located(std::string_view file, long line, std::string_view kind, std::string_view text) {
    char number[24];
    begin_message();
    put(file);
    err_literal(":");
    err_bytes(number, decimal(line, number));
    err_literal(": ");
    put(kind);
    put(text);
    end_message();
}

} // namespace

void say(std::string_view text) {
    begin_message();
    err_literal("manfill: ");
    put(text);
    end_message();
}

void say_about(std::string_view file, std::string_view text) {
    begin_message();
    err_literal("manfill: ");
    put(file);
    err_literal(": ");
    put(text);
    end_message();
}

void say_warning_about(std::string_view file, std::string_view text) {
    ++warnings;
    say_about(file, text);
}

void say_file_error(std::string_view file, int error) {
    say_about(file, std::strerror(error));
}

void warn_unknown_command(std::string_view source, long line, std::string_view command) {
    // The line number is left-justified in three columns.
    ++warnings;
    char number[24];
    std::size_t digits = decimal(line, number);
    while (digits < 3)
        number[digits++] = ' ';
    begin_message();
    put(source);
    err_literal(" line ");
    err_bytes(number, digits);
    err_literal(": Unknown texinfo command ");
    put(command);
    end_message();
}

void warn_at(std::string_view file, long line, std::string_view text) {
    ++warnings;
    located(file, line, "warning: ", text);
}

void error_at(std::string_view file, long line, std::string_view text) {
    located(file, line, "error: ", text);
}

long warnings_written() {
    return warnings;
}

void reset_warnings() {
    warnings = 0;
}

void die_out_of_memory() {
    say("out of memory");
    sink_flush(standard_error);
    std::exit(1);
}

void diagnostics_follow_terminal() {
    flush_each = ::isatty(2) != 0;
    flush_page_first =
        flush_each && standard_output.capture == nullptr && ::isatty(standard_output.fd) != 0;
}

} // namespace manfill
