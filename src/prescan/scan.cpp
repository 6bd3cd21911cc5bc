#include "manfill/blocks.h"
#include "manfill/byte_scan.h"
#include "manfill/diagnostics.h"
#include "manfill/output.h"
#include "source_file.h"

#include <cstring>
#include <unordered_set>

namespace manfill {

block_table_t block_table;
document_values_t document_values;
std::string source_name_storage;
std::string_view source_name;

namespace {

// A file being read, with what it has collected so far.  Includes nest as
// a stack of these, not as recursion, so no depth of includes can
// overflow the call stack.
struct open_file {
    source_file file;
    std::size_t pos;        // the next line that begins with "@", or the size
    bool block_open;        // this file has a block open
    block_record pending;   // that block
    std::size_t text_start; // where its text starts
    std::size_t counted_to; // line ends are counted up to here
    long lines_before;      // line ends in data[0..counted_to)
};

// The files being read, from the command-line source down to the current
// include, and their identities: including any of them would never end.
std::vector<open_file> open_files;
std::unordered_set<file_id, file_id_hash> files_in_chain;

bool starts_with(std::string_view line, std::string_view literal) {
    return line.size() >= literal.size() &&
           std::memcmp(line.data(), literal.data(), literal.size()) == 0;
}

// Starts reading a file: its first line that begins with "@".
void open(const source_file& file) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data);
    open_files.push_back(
        {file, find_line_starting_with(bytes, file.size, '@'), false, {}, 0, 0, 0});
    files_in_chain.insert(file.id);
}

// An @include whose file cannot be opened or read is passed over; one that
// would include a file being read is passed over with a message.
void include_file(std::string_view name) {
    if (std::memchr(name.data(), '\0', name.size()) != nullptr) return;
    std::string path(name);
    source_file file;
    const int error = load_source_file(path.c_str(), LOAD_REGULAR_ONLY, &file);
    if (error == not_regular_file) {
        // It could be opened, but reading a FIFO or a device may never end:
        // say so rather than lose its text without a word.
        say_about(source_name, "@include " + std::string(name) + " skipped: not a regular file");
        return;
    }
    if (error != 0) return;
    if (files_in_chain.count(file.id) != 0) {
        say_about(source_name, "@include cycle: " + std::string(name) + " skipped");
        return;
    }
    open(file);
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
    say_about(source_name, "more than 256 blocks");
    return SCAN_TOO_MANY;
}

// Handles the line at f.pos, which begins with "@", and moves f.pos on to
// the next such line.  Only these lines can include, set a value or mark
// a block.  Each file collects its own open block: a block of an
// including file stays open, unharmed, while an included file is read.
scan_status handle_line(open_file& f) {
    const char* const data = f.file.data;
    const std::size_t size = f.file.size;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
    const std::size_t pos = f.pos;
    const std::string_view rest(data + pos, size - pos);
    const bool include = starts_with(rest, "@include ");
    const bool set = starts_with(rest, "@set ");
    const bool begin = starts_with(rest, "@c !BEGIN ");
    const bool end = starts_with(rest, "@c !END");
    if (!(include || set || begin || end)) {
        f.pos += find_line_start_after(bytes + pos, size - pos, '@');
        return SCAN_OK;
    }
    const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
    const std::size_t content_end = nl != nullptr ? static_cast<std::size_t>(nl - data) : size;
    const std::size_t next = nl != nullptr ? content_end + 1 : size;
    const std::string_view line(data + pos, content_end - pos); // without its line end
    f.pos = next + find_line_starting_with(bytes + next, size - next, '@');

    if (include) {
        include_file(line.substr(9)); // may move f: it is not used after this
    } else if (set) {
        set_value(line.substr(5));
    } else if (begin) {
        if (block_table.block_count == max_blocks) return too_many_blocks();
        f.lines_before +=
            static_cast<long>(count_byte(bytes + f.counted_to, pos - f.counted_to, '\n'));
        f.counted_to = pos;
        std::string_view name = line.substr(10);
        std::size_t space = name.find(' ');
        if (space != std::string_view::npos) name = name.substr(0, space);
        // The text starts on the line after this one: its number is two
        // more than the line ends before this line.
        f.pending = block_record{name, f.lines_before + 2, {}};
        f.text_start = next;
        f.block_open = true;
    } else if (f.block_open) {
        // The last line end of the text belongs to the closing line.
        std::size_t text_end = pos;
        if (text_end > f.text_start && data[text_end - 1] == '\n') --text_end;
        if (block_table.block_count == max_blocks) return too_many_blocks();
        f.pending.text = std::string_view(data + f.text_start, text_end - f.text_start);
        block_table.records.push_back(f.pending);
        ++block_table.block_count;
        f.block_open = false;
    }
    return SCAN_OK;
}

} // namespace

scan_status scan_source(const char* path) {
    source_file file;
    int error = load_source_file(path, LOAD_ANY, &file);
    if (error != 0) {
        say_file_error(path, error);
        return SCAN_UNREADABLE;
    }
    block_table.records.reserve(max_blocks);
    open(file);
    scan_status status = SCAN_OK;
    while (!open_files.empty() && status == SCAN_OK) {
        open_file& f = open_files.back();
        if (f.pos < f.file.size) {
            status = handle_line(f);
        } else {
            // A block still open here is never finished.
            files_in_chain.erase(f.file.id);
            open_files.pop_back();
        }
    }
    open_files.clear();
    files_in_chain.clear();
    return status;
}

void reset_source() {
    block_table.records.clear();
    block_table.block_count = 0;
    document_values = document_values_t{};
    open_files.clear();
    files_in_chain.clear();
    release_source_files();
}

} // namespace manfill
