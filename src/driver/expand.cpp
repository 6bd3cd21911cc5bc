#include "expand.h"

#include "../prescan/source_file.h"
#include "manfill/blocks.h"
#include "manfill/output.h"
#include "manfill/translator.h"
#include "manfill/writer.h"
#include "reference_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace manfill {

namespace {

reference_index references;

// Copies whole template lines, replacing each block reference with the
// block's translation.  Text other than references goes out unchanged;
// an "@" that starts no reference goes through the writer.
void expand_lines(const unsigned char* text, std::size_t n, block_translator translate) {
    restart_text(references);
    std::size_t q = 0;
    while (q < n) {
        const void* at = std::memchr(text + q, '@', n - q);
        const std::size_t r =
            at != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - text)
                          : n;
        out_bytes(reinterpret_cast<const char*>(text + q), r - q);
        q = r;
        if (q == n) break;
        const std::uint16_t block = reference_at(references, text, n, q);
        if (block == reference_index::no_block) {
            emit_char('@');
            ++q;
            continue;
        }
        const block_record& record = block_table.records[block];
        const std::size_t end = q + record.name.size() + 2;
        forget_starts(references, q + 1, end);
        const bool line_start = q == 0 || text[q - 1] == '\n';
        const bool wrote = translate(record, line_start);
        q = end;
        // A reference alone on its line that made nothing leaves no empty
        // line behind (the default mode's translator always says it wrote).
        if (!wrote && line_start && q < n && text[q] == '\n') ++q;
    }
}

} // namespace

int expand_template(const char* path, block_translator translate) {
    build_reference_index(references, block_table);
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
            expand_lines(buf, len, translate);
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
        expand_lines(buf, whole, translate);
        std::memmove(buf, buf + whole, len - whole);
        len -= whole;
    }
    std::free(buf);
    if (!standard_input) ::close(fd);
    return error;
}

} // namespace manfill
