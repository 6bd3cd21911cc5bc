// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// Every message the program writes to standard error, in both modes, is
// formatted here, so that all of them have the same shapes:
//
//   manfill: FILE: reason          a file that cannot be used, a stop
//   manfill: reason                a bad command line, a write error
//   FILE:LINE: warning: TEXT       a fault in the extended mode's input
//   FILE:LINE: error: TEXT         a fault that stops the extended mode
//   SOURCE line N  : Unknown ...   the default mode's unknown-command line
//
// Exit statuses are chosen by the driver alone; these functions only write.
#pragma once

#include "manfill/output.h"

#include <string_view>

namespace manfill {

// Where the messages of one run go, how they are flushed, and how many
// warnings it has written.
struct diagnostics {
    explicit diagnostics(byte_sink& messages) : messages(messages) {}

    byte_sink& messages;       // standard error
    byte_sink* page = nullptr; // flushed before a message when it goes to a terminal too
    // Messages go out at once when someone is watching the terminal; into
    // a file or a pipe they are buffered like the page.
    bool flush_each = false;
    // The page goes to a terminal too: what it has so far goes out before
    // a message, so that the message stands where it happened.
    bool flush_page_first = false;
    // Every warn_at, warn_unknown_command and say_warning_about (--werror).
    long warnings = 0;
};

// "manfill: TEXT" and a line end.
void say(diagnostics& d, std::string_view text);
// "manfill: FILE: TEXT" and a line end.
void say_about(diagnostics& d, std::string_view file, std::string_view text);
// say_about for a fault in the input that does not stop the run: it counts
// as a warning.
void say_warning_about(diagnostics& d, std::string_view file, std::string_view text);
// "manfill: FILE: " and the system's text for errno value error.
void say_file_error(diagnostics& d, std::string_view file, int error);
// The default mode's one warning, byte for byte as it has always been.
void warn_unknown_command(diagnostics& d, std::string_view source, long line,
                          std::string_view command);
// "FILE:LINE: warning: TEXT" (the extended mode).
void warn_at(diagnostics& d, std::string_view file, long line, std::string_view text);
// "FILE:LINE: error: TEXT" (the extended mode).
void error_at(diagnostics& d, std::string_view file, long line, std::string_view text);
// Writes "manfill: out of memory" and ends the process with status 1.
[[noreturn]] void die_out_of_memory(diagnostics& d);
// Makes messages appear as they happen when standard error is a terminal,
// and the page written so far go out before each message when the page
// goes to a terminal too (called by the driver at start, and again when
// the page is sent to a file instead).
void diagnostics_follow_terminal(diagnostics& d);

} // namespace manfill
