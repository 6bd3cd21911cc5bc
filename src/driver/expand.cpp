// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "expand.h"

#include "../prescan/source_file.h"
#include "manfill/blocks.h"
#include "manfill/byte_scan.h"
#include "manfill/diagnostics.h"
#include "manfill/output.h"
#include "manfill/translator.h"
#include "manfill/writer.h"
#include "reference_index.h"
#include "run_context.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace manfill {

namespace {

// Where the expansion is in the template, for the line numbers of warnings.
struct template_place {
    long lines = 0;             // line ends before the current text
    std::size_t counted_to = 0; // of the current text, counted into lines
};

// One expansion of a template.
struct expansion {
    run_context& run;
    const template_expansion& how;
    reference_index references; // the run's block names
    template_place place;
};

bool name_byte(unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c == '-';
}

// The number of the line holding text[q].
long line_at(template_place& place, const unsigned char* text, std::size_t q) {
    place.lines +=
        static_cast<long>(count_byte(text + place.counted_to, q - place.counted_to, '\n'));
    place.counted_to = q;
    return place.lines + 1;
}

// At text[q], just after a reference: when the block ended on a request
// line (such as .RE) and the template's line goes on with text, that text
// would become the request's arguments and vanish.  It goes on a line of
// its own instead, without the blanks before it and guarded where it
// begins with a period or a quote.  Returns where the template goes on,
// and sets *fresh when the page is then at the start of a line.
std::size_t after_request(expansion& x, const unsigned char* text, std::size_t n, std::size_t q,
                          bool* fresh) {
    if (x.how.ended_on_request == nullptr || !x.how.ended_on_request(x.run)) return q;
    std::size_t p = q;
    while (p < n && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    // Nothing but the line end, or a comment, may stay on the request line
    // (a comment alone on a line of its own would be an empty line).
    if (p == n || text[p] == '\n' || (text[p] == '\r' && (p + 1 == n || text[p + 1] == '\n')))
        return q;
    if (text[p] == '\\' && p + 1 < n && (text[p + 1] == '"' || text[p + 1] == '#')) return q;
    byte_sink& page = x.run.page();
    sink_byte(page, '\n');
    if (text[p] == '.' || text[p] == '\'') {
        sink_literal(page, "\\&");
    } else {
        *fresh = true;
    }
    return p;
}

// At text[q] an "@" that starts no block reference.  When it reads "@NAME@"
// with a name of letters, digits, "_" and "-", that reference is replaced
// by the flag NAME's value, or warned about.  Returns the position after
// the reference replaced, or q when nothing was replaced.
std::size_t other_reference(expansion& x, const unsigned char* text, std::size_t n, std::size_t q,
                            bool* fresh) {
    const template_expansion& how = x.how;
    std::size_t end = q + 1;
    while (end < n && name_byte(text[end]))
        ++end;
    if (end == q + 1 || end == n || text[end] != '@') return q;
    const std::string_view name(reinterpret_cast<const char*>(text + q + 1), end - q - 1);
    const bool line_start = q == 0 || text[q - 1] == '\n' || *fresh;
    bool wrote = false;
    const long line = line_at(x.place, text, q);
    if (!how.translate_value(x.run, name, how.template_name, line, line_start, &wrote)) {
        warn_at(x.run.diag, how.template_name, line,
                "no block or flag named '" + std::string(name) + "': '@" + std::string(name) +
                    "@' is left as it stands");
        return q;
    }
    forget_starts(x.references, q + 1, end + 1);
    q = end + 1;
    *fresh = false;
    if (!wrote && line_start && q < n && text[q] == '\n') ++q;
    return after_request(x, text, n, q, fresh);
}

// Copies whole template lines, replacing each block reference with the
// block's translation.  Text other than references goes out unchanged;
// an "@" that starts no reference goes through the writer.
void expand_lines(expansion& x, const unsigned char* text, std::size_t n) {
    const template_expansion& how = x.how;
    byte_sink& page = x.run.page();
    restart_text(x.references);
    x.place.counted_to = 0;
    std::size_t q = 0;
    bool fresh = false; // the page is at a line start that the template has not made
    while (q < n) {
        const void* at = std::memchr(text + q, '@', n - q);
        const std::size_t r =
            at != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - text)
                          : n;
        // The extended mode holds back the blanks before a block reference:
        // a block that begins with a request would leave them trailing the
        // template's text (or another block's), or make a line of blanks
        // alone (an empty line to troff).
        std::size_t text_end = r;
        bool blanks_open_line = false; // only blanks before it on its line
        if (how.translate_value != nullptr && r < n) {
            while (text_end > q && (text[text_end - 1] == ' ' || text[text_end - 1] == '\t'))
                --text_end;
            blanks_open_line = text_end < r && (text_end == 0 || text[text_end - 1] == '\n');
        }
        if (text_end != q) {
            sink_write(page, reinterpret_cast<const char*>(text + q), text_end - q);
            fresh = false;
        }
        const std::string_view blanks(reinterpret_cast<const char*>(text + text_end), r - text_end);
        q = r;
        if (q == n) break;
        const std::uint32_t block = reference_at(x.references, text, n, q);
        if (block == reference_index::no_block) {
            sink_write(page, blanks.data(), blanks.size());
            if (how.translate_value != nullptr) {
                const std::size_t after = other_reference(x, text, n, q, &fresh);
                if (after != q) {
                    q = after;
                    continue;
                }
            }
            emit_char(x.run.conversion.writer, '@');
            fresh = false;
            ++q;
            continue;
        }
        const block_record& record = x.run.source.block_table.records[block];
        const std::size_t end = q + record.name.size() + 2;
        forget_starts(x.references, q + 1, end);
        // (Blanks alone before it leave the page at the start of a line.)
        const bool line_start = q == 0 || text[q - 1] == '\n' || fresh || blanks_open_line;
        const bool wrote = how.translate(x.run, record, line_start, blanks);
        q = end;
        fresh = false;
        // A reference alone on its line that made nothing leaves no empty
        // line behind (the default mode's translator always says it wrote),
        // nor a line of blanks.
        const bool alone = line_start && (q == n || text[q] == '\n');
        if (!wrote && !(alone && blanks_open_line)) sink_write(page, blanks.data(), blanks.size());
        if (!wrote && alone && q < n) ++q;
        q = after_request(x, text, n, q, &fresh);
    }
    if (how.translate_value != nullptr) line_at(x.place, text, n);
}

// Expands the first lines of the template, with the header: after the
// first line when that line names the page's preprocessors ('\" t), else
// before it.
void expand_first(expansion& x, const unsigned char* text, std::size_t n) {
    byte_sink& page = x.run.page();
    std::size_t first = 0;
    if (n >= 3 && std::memcmp(text, "'\\\"", 3) == 0) {
        const void* nl = std::memchr(text, '\n', n);
        first = nl != nullptr
                    ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - text) + 1
                    : n;
        expand_lines(x, text, first);
        if (first == n && text[n - 1] != '\n') sink_byte(page, '\n');
    }
    sink_write(page, x.how.header.data(), x.how.header.size());
    expand_lines(x, text + first, n - first);
}

} // namespace

int expand_template(run_context& run, const char* path, const template_expansion& how) {
    expansion x{run, how, {}, {}};
    build_reference_index(x.references, run.source.block_table);
    // "-" is standard input, read like any file but left open.
    const bool standard_input = std::strcmp(path, "-") == 0;
    int fd = standard_input ? 0 : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::size_t cap = 1 << 16, len = 0;
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(cap));
    if (buf == nullptr) {
        if (!standard_input) ::close(fd);
        return ENOMEM;
    }
    int error = 0;
    // One byte past the bound may be read: then the template is too large
    // (a device that never ends, such as /dev/zero or /dev/urandom).
    std::size_t left = max_input_bytes + 1;
    bool header_due = !how.header.empty();
    auto expand = [&](const unsigned char* text, std::size_t n) {
        if (header_due) {
            header_due = false;
            expand_first(x, text, n);
        } else {
            expand_lines(x, text, n);
        }
    };
    for (;;) {
        if (len == cap) {
            // A line longer than the buffer: read it whole.
            unsigned char* bigger = static_cast<unsigned char*>(std::realloc(buf, cap * 2));
            if (bigger == nullptr) {
                error = ENOMEM;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
        ssize_t got = ::read(fd, buf + len, std::min(cap - len, left));
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        left -= static_cast<std::size_t>(got);
        if (left == 0) {
            error = EFBIG;
            break;
        }
        if (got == 0) {
            expand(buf, len);
            break;
        }
        const std::size_t old = len;
        len += static_cast<std::size_t>(got);
        // Only whole lines are expanded: a reference never spans a line end,
        // but it may span two reads.
        const void* last = ::memrchr(buf + old, '\n', len - old);
        if (last == nullptr) continue;
        const std::size_t whole =
            static_cast<std::size_t>(static_cast<const unsigned char*>(last) - buf) + 1;
        expand(buf, whole);
        std::memmove(buf, buf + whole, len - whole);
        len -= whole;
    }
    std::free(buf);
    if (!standard_input) ::close(fd);
    return error;
}

} // namespace manfill
