#include "manfill/blocks.h"
#include "manfill/byte_scan.h"
#include "manfill/output.h"
#include "source_file.h"

#include <cstring>

namespace manfill {

block_table_t block_table;
document_values_t document_values;
std::string source_name_storage;
std::string_view source_name;

namespace {

struct chain_link {
    dev_t dev;
    ino_t ino;
};
// The files being read, from the command-line source down to the current
// include: an include of any of them would never end.
std::vector<chain_link> include_chain;

bool starts_with(std::string_view line, std::string_view literal) {
    return line.size() >= literal.size() &&
           std::memcmp(line.data(), literal.data(), literal.size()) == 0;
}

void say_on_source(std::string_view what) {
    err_literal("manfill: ");
    err_bytes(source_name.data(), source_name.size());
    err_literal(": ");
    err_bytes(what.data(), what.size());
}

scan_status scan_file(const source_file& file);

// An @include whose file cannot be opened or read is passed over.
scan_status include_file(std::string_view name) {
    if (std::memchr(name.data(), '\0', name.size()) != nullptr) return SCAN_OK;
    std::string path(name);
    source_file file;
    const int error = load_source_file(path.c_str(), LOAD_REGULAR_ONLY, &file);
    if (error == not_regular_file) {
        // It could be opened, but reading a FIFO or a device may never end:
        // say so rather than lose its text without a word.
        say_on_source("@include ");
        err_bytes(name.data(), name.size());
        err_literal(" skipped: not a regular file\n");
        return SCAN_OK;
    }
    if (error != 0) return SCAN_OK;
    for (const chain_link& link : include_chain) {
        if (link.dev == file.dev && link.ino == file.ino) {
            say_on_source("@include cycle: ");
            err_bytes(name.data(), name.size());
            err_literal(" skipped\n");
            return SCAN_OK;
        }
    }
    include_chain.push_back({file.dev, file.ino});
    scan_status status = scan_file(file);
    include_chain.pop_back();
    return status;
}

void set_value(std::string_view rest) {
    struct value_row {
        std::string_view word;
        std::string_view* value;
    };
    const value_row rows[] = {
        {"UPDATED ", &document_values.UPDATED},
        {"EDITION ", &document_values.EDITION},
        {"VERSION ", &document_values.VERSION},
    };
    for (const value_row& row : rows) {
        if (starts_with(rest, row.word)) {
            *row.value = rest.substr(row.word.size());
            return;
        }
    }
}

scan_status too_many_blocks() {
    say_on_source("more than 256 blocks\n");
    return SCAN_TOO_MANY;
}

// One file.  Only lines that begin with "@" can include, set a value or
// mark a block.  The file collects its own open block; a block of an
// including file stays open, unharmed, while an included file is read.
scan_status scan_file(const source_file& file) {
    const char* const data = file.data;
    const std::size_t size = file.size;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
    bool block_open = false;
    block_record pending{};
    std::size_t text_start = 0;
    // Line numbers are counted only where a block needs one.
    std::size_t counted_to = 0;
    long lines_before = 0; // line ends in data[0..counted_to)
    std::size_t pos = find_line_starting_with(bytes, size, '@');
    while (pos < size) {
        // pos starts a line that begins with "@".
        const std::string_view rest(data + pos, size - pos);
        const bool include = starts_with(rest, "@include ");
        const bool set = starts_with(rest, "@set ");
        const bool begin = starts_with(rest, "@c !BEGIN ");
        const bool end = starts_with(rest, "@c !END");
        if (!(include || set || begin || end)) {
            pos += find_line_start_after(bytes + pos, size - pos, '@');
            continue;
        }
        const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
        const std::size_t content_end = nl != nullptr ? static_cast<std::size_t>(nl - data) : size;
        const std::size_t next = nl != nullptr ? content_end + 1 : size;
        const std::string_view line(data + pos, content_end - pos); // without its line end

        if (include) {
            scan_status status = include_file(line.substr(9));
            if (status != SCAN_OK) return status;
        } else if (set) {
            set_value(line.substr(5));
        } else if (begin) {
            if (block_table.block_count == max_blocks) return too_many_blocks();
            lines_before +=
                static_cast<long>(count_byte(bytes + counted_to, pos - counted_to, '\n'));
            counted_to = pos;
            std::string_view name = line.substr(10);
            std::size_t space = name.find(' ');
            if (space != std::string_view::npos) name = name.substr(0, space);
            // The text starts on the line after this one: its number is two
            // more than the line ends before this line.
            pending = block_record{name, lines_before + 2, {}};
            text_start = next;
            block_open = true;
        } else if (block_open) {
            // The last line end of the text belongs to the closing line.
            std::size_t text_end = pos;
            if (text_end > text_start && data[text_end - 1] == '\n') --text_end;
            if (block_table.block_count == max_blocks) return too_many_blocks();
            pending.text = std::string_view(data + text_start, text_end - text_start);
            block_table.records.push_back(pending);
            ++block_table.block_count;
            block_open = false;
        }
        pos = next + find_line_starting_with(bytes + next, size - next, '@');
    }
    return SCAN_OK;
}

} // namespace

scan_status scan_source(const char* path) {
    source_file file;
    int error = load_source_file(path, LOAD_ANY, &file);
    if (error != 0) {
        err_literal("manfill: ");
        err_text(path);
        err_literal(": ");
        err_text(std::strerror(error));
        err_literal("\n");
        return SCAN_UNREADABLE;
    }
    block_table.records.reserve(max_blocks);
    include_chain.push_back({file.dev, file.ino});
    scan_status status = scan_file(file);
    include_chain.clear();
    return status;
}

void reset_source() {
    block_table.records.clear();
    block_table.block_count = 0;
    document_values = document_values_t{};
    include_chain.clear();
    release_source_files();
}

} // namespace manfill
