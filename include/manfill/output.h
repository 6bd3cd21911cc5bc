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

// A sink on a file descriptor with a buffer of its own.  What is not
// flushed when it ends is dropped.
struct owned_sink : byte_sink {
    explicit owned_sink(int descriptor);
    ~owned_sink();
    owned_sink(const owned_sink&) = delete;
    owned_sink& operator=(const owned_sink&) = delete;
};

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

template <std::size_t N> inline void sink_literal(byte_sink& s, const char (&text)[N]) {
    sink_write(s, text, N - 1);
}

void sink_text(byte_sink& s, const char* text);

// Points a sink at a string (tests) or back at its descriptor (capture null).
void sink_capture(byte_sink& s, std::string* capture);

} // namespace manfill
