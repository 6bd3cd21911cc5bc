// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/output.h"

#include <cerrno>
#include <unistd.h>

namespace manfill {

namespace {
constexpr std::size_t buffer_size = 1 << 16;

// Writes n bytes to the capture string when one is set, otherwise to fd, looping over partial
// writes; once error is set, every later write is dropped.
void write_all(byte_sink& s, const char* p, std::size_t n) {
    if (s.error != 0) return;
    if (s.capture != nullptr) {
        s.capture->append(p, n);
        return;
    }
    while (n > 0) {
        ssize_t w = ::write(s.fd, p, n);
        if (w < 0) {
            // A write interrupted by a signal wrote nothing, so the same bytes are tried again.
            if (errno == EINTR) continue;
            s.error = errno;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}
} // namespace

owned_sink::owned_sink(int descriptor)
    : byte_sink{new char[buffer_size], 0, buffer_size, descriptor, nullptr, 0} {}

owned_sink::~owned_sink() {
    delete[] data;
}

void sink_flush(byte_sink& s) {
    write_all(s, s.data, s.len);
    s.len = 0;
}

void sink_write_long(byte_sink& s, const char* p, std::size_t n) {
    sink_flush(s);
    // After the flush, a piece at least as large as the buffer goes straight out; a smaller one
    // starts the emptied buffer.
    if (n >= s.cap) {
        write_all(s, p, n);
        return;
    }
    std::memcpy(s.data, p, n);
    s.len = n;
}

void sink_text(byte_sink& s, const char* text) {
    sink_write(s, text, std::strlen(text));
}

// Flushing first sends buffered bytes to the previous target, so only bytes written after this
// call are captured.
void sink_capture(byte_sink& s, std::string* capture) {
    sink_flush(s);
    s.capture = capture;
}

} // namespace manfill
