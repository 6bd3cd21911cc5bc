// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/output.h"

#include <cerrno>
#include <unistd.h>

namespace manfill {

namespace {
constexpr std::size_t buffer_size = 1 << 16;
char stdout_buffer[buffer_size];
char stderr_buffer[buffer_size];

void write_all(byte_sink& s, const char* p, std::size_t n) {
    if (s.error != 0) return;
    if (s.capture != nullptr) {
        s.capture->append(p, n);
        return;
    }
    while (n > 0) {
        ssize_t w = ::write(s.fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            s.error = errno;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}
} // namespace

byte_sink standard_output{stdout_buffer, 0, buffer_size, 1, nullptr, 0};
byte_sink standard_error{stderr_buffer, 0, buffer_size, 2, nullptr, 0};

void sink_flush(byte_sink& s) {
    write_all(s, s.data, s.len);
    s.len = 0;
}

void sink_write_long(byte_sink& s, const char* p, std::size_t n) {
    sink_flush(s);
    if (n >= s.cap) {
        write_all(s, p, n);
        return;
    }
    std::memcpy(s.data, p, n);
    s.len = n;
}

void err_text(const char* s) {
    err_bytes(s, std::strlen(s));
}

void sink_capture(byte_sink& s, std::string* capture) {
    sink_flush(s);
    s.capture = capture;
}

void reset_output() {
    for (byte_sink* s : {&standard_output, &standard_error}) {
        s->len = 0;
        s->capture = nullptr;
        s->error = 0;
    }
    standard_output.fd = 1;
    standard_error.fd = 2;
}

} // namespace manfill
