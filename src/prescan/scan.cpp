#include "manfill/blocks.h"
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
    return line.size() >= literal.size() && std::memcmp(line.data(), literal.data(), literal.size()) == 0;
}

void say_on_source(std::string_view what) {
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
    if (load_source_file(path.c_str(), LOAD_REGULAR_ONLY, &file) != 0) return SCAN_OK;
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

// One file: every line is tested for an include, a value and a block
// marker.  The file collects its own open block; a block of an including
// file stays open, unharmed, while an included file is read.
scan_status scan_file(const source_file& file) {
    const char* const data = file.data;
    const std::size_t size = file.size;
    bool block_open = false;
    block_record pending{};
    std::size_t text_start = 0;
    long line_number = 1;
    std::size_t pos = 0;
    while (pos < size) {
        const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
        const std::size_t content_end = nl != nullptr ? static_cast<std::size_t>(nl - data) : size;
        const std::size_t next = nl != nullptr ? content_end + 1 : size;
        const std::string_view line(data + pos, content_end - pos); // without its line end

        if (data[pos] == '@') {
            if (starts_with(line, "@include ")) {
                scan_status status = include_file(line.substr(9));
                if (status != SCAN_OK) return status;
            } else if (starts_with(line, "@set ")) {
                set_value(line.substr(5));
            }
            if (starts_with(line, "@c !BEGIN ")) {
                if (block_table.block_count == max_blocks) return too_many_blocks();
                std::string_view name = line.substr(10);
                std::size_t space = name.find(' ');
                if (space != std::string_view::npos) name = name.substr(0, space);
                pending = block_record{name, line_number + 1, {}};
                text_start = next;
                block_open = true;
            } else if (starts_with(line, "@c !END") && block_open) {
                // The last line end of the text belongs to the closing line.
                std::size_t text_end = pos;
                if (text_end > text_start && data[text_end - 1] == '\n') --text_end;
                if (block_table.block_count == max_blocks) return too_many_blocks();
                pending.text = std::string_view(data + text_start, text_end - text_start);
                block_table.records.push_back(pending);
                ++block_table.block_count;
                block_open = false;
            }
        }
        pos = next;
        ++line_number;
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
