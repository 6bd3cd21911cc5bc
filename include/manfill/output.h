// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The two output streams.  Everything the program writes goes through one
// of these buffers, so a test can point them at a string instead of a file
// descriptor and see the exact bytes a function wrote.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace manfill {

struct byte_sink {
    char* data;           // the buffer
    std::size_t len;      // bytes waiting in it
    std::size_t cap;      // its size
    int fd;               // where a flush writes, when capture is null
    std::string* capture; // where a flush appends instead, for tests
    int error;            // errno of the first failed write, else 0
};

extern byte_sink standard_output;
extern byte_sink standard_error;

// Writes what is buffered.  After a failed write the sink keeps its error
// and drops everything else it is given.
void sink_flush(byte_sink& s);
// The slow path of sink_write: flushes, then writes or buffers the bytes.
void sink_write_long(byte_sink& s, const char* p, std::size_t n);

inline void sink_write(byte_sink& s, const char* p, std::size_t n) {
    if (n > s.cap - s.len) {
        sink_write_long(s, p, n);
        return;
    }
    std::memcpy(s.data + s.len, p, n);
    s.len += n;
}

inline void sink_byte(byte_sink& s, char c) {
    if (s.len == s.cap) sink_flush(s);
    s.data[s.len++] = c;
}

// Plain output: bytes written unchanged, the conversion state untouched.
inline void out_bytes(const char* p, std::size_t n) {
    sink_write(standard_output, p, n);
}
inline void out_byte(char c) {
    sink_byte(standard_output, c);
}
template <std::size_t N> inline void out_literal(const char (&s)[N]) {
    out_bytes(s, N - 1);
}

inline void err_bytes(const char* p, std::size_t n) {
    sink_write(standard_error, p, n);
}
template <std::size_t N> inline void err_literal(const char (&s)[N]) {
    err_bytes(s, N - 1);
}
void err_text(const char* s);

// Points a sink at a string (tests) or back at its descriptor (capture null).
void sink_capture(byte_sink& s, std::string* capture);
// Empties both buffers and forgets errors; the descriptors become 1 and 2.
void reset_output();

} // namespace manfill
