// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The pre-scan: the blocks, the document values and the include messages
// of the source and the files it includes, read before anything is written.
//
// What it finds is what reading the source line by line gives, following
// every "@include" where it stands: each file collects its own open block,
// a block is taken when its closing line is read, "@set" of a value
// replaces it, an include of a file being read (a cycle) or of a FIFO or
// device is passed over with a message, and the run stops when a 257th
// block would be opened or taken.  Followed literally, that reading takes
// as long as the number of paths through the includes, which grows
// exponentially in a fan-out (each file including the next twice), so it
// is worked out in four steps whose cost grows with the distinct files
// and their lines instead:
//
//  1. Each distinct file (by device and inode) is loaded once and its
//     lines that matter are read into a short list of operations.  An
//     "@include" name is looked up once.
//  2. The strongly connected components of the include graph are found.
//  3. The effect of reading a file -- its blocks, messages and values, in
//     order, with the files it includes -- is worked out once and reused.
//     What a file does depends on which files are being read above it only
//     through the cycle test, and a file above it that it can reach again
//     is in its own component.  So an effect is reused for the same file
//     under the same chain of including files of its own component (for a
//     file outside any cycle: always).  Effects are kept as events: a
//     check of the block count, a block, a message, and the effect of an
//     included file that takes blocks or writes messages; one that does
//     neither leaves only its values and perhaps a check.
//  4. The effects are replayed from the source's: the blocks go into the
//     table, the messages to stderr, and the 257th-block stop happens at
//     the check where it would have.  A replay descends only into effects
//     that take blocks or write messages, so its cost grows with what it
//     writes, not with the paths.
//
// Two things cannot be reused that way: messages that really multiply
// with the paths (a cycle at the bottom of a fan-out), and components
// whose files are reached by very many different chains.  Past
// include_bound messages, or effects beyond the first of each file, the
// run stops with a message instead.
#include "manfill/blocks.h"
#include "manfill/byte_scan.h"
#include "manfill/diagnostics.h"
#include "manfill/output.h"
#include "source_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill {

namespace {

// How many files an include may expand to where effects cannot be reused.
constexpr std::uint64_t include_bound = max_included_files;

constexpr std::uint32_t no_index = UINT32_MAX;

// ---- Step 1: the files and their lines that matter ----

enum op_kind : std::uint8_t {
    OP_CHECK,     // "@c !BEGIN": the run stops here if 256 blocks are taken
    OP_BLOCK,     // "@c !END" closing the file's open block: a check, then the block
    OP_SET,       // "@set" of a document value
    OP_INCLUDE,   // "@include" of a file that loaded
    OP_IRREGULAR, // "@include" of a FIFO or device: a message
};

struct line_op {
    std::uint64_t at;  // where the line starts in its file
    std::uint32_t arg; // OP_BLOCK: the record in block_pool; OP_SET: the value;
                       // OP_INCLUDE: the file's node
    std::uint8_t kind; // an op_kind
};

// The three document values, in the order of value_words.
constexpr std::size_t value_count = 3;
constexpr std::string_view value_words[value_count] = {"UPDATED ", "EDITION ", "VERSION "};
constexpr std::size_t value_word_size = 8;

struct node {
    source_file file;
    std::string path;         // the name it was first opened by
    std::string shown;        // the name in warnings: as its first @include wrote it
    std::vector<line_op> ops; // its lines that matter, in order
    std::uint32_t component;  // its strongly connected component
};

// What an include name opened to, so that a name included again (a
// thousand times in a file, or from every file of a folder) is looked up
// once: the result of open_include and the node.
struct include_result {
    int error;
    std::uint32_t node;
};

// The effects of step 3.
enum event_kind : std::uint8_t {
    EV_CHECK,     // the run stops here if 256 blocks are taken
    EV_BLOCK,     // a check, then block_pool[arg] is taken
    EV_CYCLE,     // the message for an include cycle: line at of nodes[arg]
    EV_IRREGULAR, // the message for an include of a FIFO or device: the same
    EV_EFFECT,    // the effect entries[arg]
};

struct event {
    std::uint64_t at;
    std::uint32_t arg;
    std::uint8_t kind; // an event_kind
};

struct effect {
    std::size_t first_event, end_event; // its events in events[]
    std::uint64_t messages;             // messages it writes, at most message_cap
    std::uint32_t node;
    std::uint32_t values;  // the values it sets last, in value_sets; or no_index
    std::uint32_t forward; // the effect that writes the same when no check can
                           // stop the run: itself, or the one effect it holds
                           // besides checks (a file that only includes another)
    std::uint64_t blocks;  // blocks it takes, at most block_limit + 1
    bool check_at_end;     // a check follows its last block
};

// For each value, the text an effect sets it to last (no data: not set).
using value_set = std::array<std::string_view, value_count>;

// Past block_limit blocks an effect surely stops the run: nothing after
// that matters.  Message counts stop growing at message_cap.
constexpr std::uint64_t message_cap = UINT64_MAX / 2;

struct line_warning;

enum replay_result { REPLAY_DONE, REPLAY_STOPPED, REPLAY_TOO_MANY_MESSAGES };

// One pre-scan: what it reads from and writes to, and its work, dropped
// when it is done.
struct scanner {
    scanner(scanned_source& source, source_files& files, diagnostics& diag, bool extended)
        : source(source), files(files), diag(diag), extended_scan(extended),
          block_limit(extended ? std::numeric_limits<std::uint64_t>::max() / 4 : max_blocks) {}

    scanned_source& source; // the blocks and values found go here
    source_files& files;    // every file read
    diagnostics& diag;
    // The extended mode: faults in the markers and includes are warned
    // about, and there is no limit on the number of blocks.
    const bool extended_scan;
    const std::uint64_t block_limit;

    std::vector<node> nodes; // [0] is the source
    std::unordered_map<file_id, std::uint32_t, file_id_hash> node_of_file;
    std::vector<block_record> block_pool;
    std::vector<std::uint32_t> block_node; // for each of block_pool, the node holding it
    std::vector<std::uint32_t>
        table_pool; // the extended mode: for each table record, its block_pool entry

    // What each include name opened to.  The key is the name, or in the
    // extended mode the including file's folder, a NUL and the name.
    std::unordered_map<std::string, include_result> include_results;
    std::string include_key; // reused for each lookup

    std::vector<effect> entries;
    std::vector<event> events;
    std::vector<value_set> value_sets;
    // An effect by file and chain: key (chain + 1) << 32 | node, where
    // chain is the effect of the including file when both are in one
    // component, else no_index (so chain + 1 == 0).
    std::unordered_map<std::uint64_t, std::uint32_t> effect_of;

    std::uint32_t node_for(const source_file& file, std::string path, std::string_view shown);
    void check_marker_lines(std::uint32_t index, std::vector<line_warning>& warnings);
    void read_lines(std::uint32_t index);
    template <class Lines>
    void read_lines_in(std::uint32_t index, Lines& lines, std::vector<line_warning>& warnings);
    void find_components();
    bool stops(const effect& e, std::size_t count) const;
    value_set& values_of(effect& e);
    void add_effect(std::uint32_t parent, std::uint32_t child, std::vector<event>& scratch);
    bool work_out_effects();
    void write_message(const event& ev);
    replay_result replay(bool emit);
    scan_status too_many_blocks();
    scan_status too_many_includes();
    void warn_duplicate_names();
    scan_status scan(const source_file& file, std::string_view path);
};

bool starts_with(std::string_view line, std::string_view literal) {
    return line.size() >= literal.size() &&
           std::memcmp(line.data(), literal.data(), literal.size()) == 0;
}

std::uint32_t scanner::node_for(const source_file& file, std::string path, std::string_view shown) {
    auto [it, fresh] = node_of_file.try_emplace(file.id, static_cast<std::uint32_t>(nodes.size()));
    if (fresh) nodes.push_back(node{file, std::move(path), std::string(shown), {}, 0});
    return it->second;
}

// The end of the line that starts at pos, without its line end.
std::size_t line_end(const source_file& file, std::size_t pos) {
    const void* nl = std::memchr(file.data + pos, '\n', file.size - pos);
    return nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - file.data)
                         : file.size;
}

// ---- The extended mode's checks of marker-like lines ----

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Text of the input shown in a message: a control character would garble
// the terminal, so it is shown as "?".
std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return shown;
}

// What comes before a line that looks like a block marker.
enum marker_place {
    AT_LINE_START, // the start of a line: the marker is read there
    AFTER_BOM,     // a byte-order mark at the start of the file
    AFTER_LONE_CR, // a carriage return that is not part of a CR LF
};

// Whether data[at..end) reads like a block marker: blanks, "@c" or
// "@comment", blanks, "!", blanks and BEGIN or END in any case.
bool looks_like_marker(const char* data, std::size_t at, std::size_t end) {
    std::size_t p = at;
    while (p < end && is_blank(data[p]))
        ++p;
    const std::string_view rest(data + p, end - p);
    if (starts_with(rest, "@comment")) {
        p += 8;
    } else if (starts_with(rest, "@c") &&
               (rest.size() == 2 || std::isalnum(static_cast<unsigned char>(rest[2])) == 0)) {
        p += 2;
    } else {
        return false;
    }
    while (p < end && is_blank(data[p]))
        ++p;
    if (p == end || data[p] != '!') return false;
    ++p;
    while (p < end && is_blank(data[p]))
        ++p;
    std::size_t word = p;
    while (word < end && std::isalpha(static_cast<unsigned char>(data[word])) != 0)
        ++word;
    std::string w(data + p, word - p);
    for (char& c : w)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w.starts_with("BEGIN") || w.starts_with("END");
}

// A warning about a line of the file being read, written once the whole
// file is read, in the order of its lines.
struct line_warning {
    long line;
    std::string text;
};

// Warns about the lines of nodes[index] that look like block markers but
// are not read as one, and about a marker that names no block.  A lone
// carriage return is warned about once per file.
void scanner::check_marker_lines(std::uint32_t index, std::vector<line_warning>& warnings) {
    const node& n = nodes[index];
    const char* const data = n.file.data;
    const std::size_t size = n.file.size;
    bool cr_warned = false;
    // The lines are counted only up to a line warned about: most lines
    // with a "!" are no marker of any kind.
    std::size_t line_start = 0, counted_to = 0;
    long lines_before = 0;
    auto note = [&](std::string text) {
        lines_before +=
            static_cast<long>(count_byte(reinterpret_cast<const unsigned char*>(data) + counted_to,
                                         line_start - counted_to, '\n'));
        counted_to = line_start;
        warnings.push_back({lines_before + 1, std::move(text)});
    };
    auto check = [&](std::size_t at, std::size_t end, marker_place place) {
        if (!looks_like_marker(data, at, end)) return;
        const std::string_view text(data + at, end - at);
        if (place == AT_LINE_START &&
            (starts_with(text, "@c !BEGIN ") || starts_with(text, "@c !END"))) {
            if (starts_with(text, "@c !BEGIN ") &&
                (text.size() == 10 || text[10] == ' ' || text[10] == '\r')) {
                note("'@c !BEGIN' names no block: write one space, then the name");
            }
            return;
        }
        if (place == AFTER_BOM) {
            note("a byte-order mark before the block marker hides it: save the file without "
                 "the mark");
        } else if (place == AFTER_LONE_CR) {
            if (cr_warned) return;
            cr_warned = true;
            note("a carriage return alone ends no line, so the block markers after one are "
                 "not seen: end lines with LF or CR LF");
        } else {
            std::string_view shown = text;
            while (!shown.empty() && (shown.back() == '\r' || is_blank(shown.back())))
                shown.remove_suffix(1);
            if (shown.size() > 60) shown = shown.substr(0, 60);
            note("'" + printable(shown) +
                 "' is not a block marker; markers are '@c !BEGIN NAME' and '@c !END' "
                 "at the start of a line");
        }
    };
    // Only a line holding a "!" can look like a marker: the lines are
    // found from their "!"s, and the lines between passed over.
    std::size_t pos = 0;
    while (pos < size) {
        const void* bang = std::memchr(data + pos, '!', size - pos);
        if (bang == nullptr) break;
        std::size_t from = static_cast<std::size_t>(static_cast<const char*>(bang) - data);
        while (from > pos && data[from - 1] != '\n')
            --from;
        pos = from;
        line_start = pos;
        const std::size_t end = line_end(n.file, pos);
        std::size_t start = pos;
        marker_place place = AT_LINE_START;
        if (pos == 0 && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
            start = 3;
            place = AFTER_BOM;
        }
        check(start, end, place);
        for (std::size_t cr = start; cr < end; ++cr) {
            const void* found = std::memchr(data + cr, '\r', end - cr);
            if (found == nullptr) break;
            cr = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            if (cr + 1 < end) check(cr + 1, end, AFTER_LONE_CR);
        }
        pos = end + 1;
    }
}

// The lines that begin with "@", found in the bytes: first(from) is the
// first at or after the line start from, after(pos) the first after pos.
struct every_line {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t first(std::size_t from) const {
        return from + find_line_starting_with(bytes + from, size - from, '@');
    }
    std::size_t after(std::size_t pos) const {
        return pos + find_line_start_after(bytes + pos, size - pos, '@');
    }
    // The line ends in p[0..n).
    static std::size_t line_ends(const unsigned char* p, std::size_t n) {
        return count_byte(p, n, '\n');
    }
};

// The same lines, taken from the file's line marks: those of the marked
// lines that begin with "@" itself, and of those only the lines that may
// be an "@include", "@set" or "@c " line (by the two bytes after "@").
struct marked_lines {
    const std::vector<std::uint32_t>& marks;
    const char* data;
    std::size_t size;
    std::size_t next = 0; // the first mark not passed yet
    std::size_t first(std::size_t from) {
        for (; next < marks.size(); ++next) {
            const std::uint32_t m = marks[next];
            if ((m & mark_anchor) != 0 || m < from || data[m] != '@' || size - m < 3) continue;
            const char c = data[m + 1], d = data[m + 2];
            if ((c == 'i' && d == 'n') || (c == 's' && d == 'e') || (c == 'c' && d == ' '))
                return m;
        }
        return size;
    }
    std::size_t after(std::size_t pos) { return first(pos + 1); }
    // The line ends in p[0..n), sixty-four bytes a round.
    static std::size_t line_ends(const unsigned char* p, std::size_t n) {
        std::size_t count = 0;
        const unsigned char* const whole_end = p + (n & ~std::size_t{63});
#if defined(__SSE2__)
        const __m128i nl = _mm_set1_epi8('\n');
        const __m128i zero = _mm_setzero_si128();
        while (p != whole_end) {
            // Each lane takes at most two a round: 127 rounds before the
            // lanes are summed.
            const std::size_t rounds =
                std::min<std::size_t>(127, static_cast<std::size_t>(whole_end - p) / 64);
            const unsigned char* const stop = p + rounds * 64;
            __m128i a = zero, b = zero;
            for (; p != stop; p += 64) {
                const auto* v = reinterpret_cast<const __m128i*>(p);
                a = _mm_sub_epi8(a, _mm_cmpeq_epi8(_mm_loadu_si128(v), nl));
                b = _mm_sub_epi8(b, _mm_cmpeq_epi8(_mm_loadu_si128(v + 1), nl));
                a = _mm_sub_epi8(a, _mm_cmpeq_epi8(_mm_loadu_si128(v + 2), nl));
                b = _mm_sub_epi8(b, _mm_cmpeq_epi8(_mm_loadu_si128(v + 3), nl));
            }
            const __m128i sums = _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero));
            count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                     static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        }
#else
        count = count_byte(p, static_cast<std::size_t>(whole_end - p), '\n');
        p = whole_end;
#endif
        return count + count_byte(p, n & 63, '\n');
    }
};

// Reads the lines of nodes[index] that begin with "@" into its ops, and
// loads the files it includes (new nodes, read in their turn).  Nothing
// after the file's own 257th block can matter in the default mode: the
// run stops there at the latest.  The extended mode warns about blocks
// that never end, end markers with no block open and includes that fail.
void scanner::read_lines(std::uint32_t index) {
    std::vector<line_warning> warnings;
    if (extended_scan) {
        check_marker_lines(index, warnings);
        // The lines the document pass reads are found here: those that
        // begin with "@" are among them.
        const source_file& file = nodes[index].file;
        auto [it, fresh] = files.line_marks.try_emplace(file.data);
        if (!fresh || mark_lines(file.data, file.size, &it->second)) {
            marked_lines lines{it->second, file.data, file.size};
            read_lines_in(index, lines, warnings);
            return;
        }
        files.line_marks.erase(it);
    }
    every_line lines{reinterpret_cast<const unsigned char*>(nodes[index].file.data),
                     nodes[index].file.size};
    read_lines_in(index, lines, warnings);
}

template <class Lines>
void scanner::read_lines_in(std::uint32_t index, Lines& lines,
                            std::vector<line_warning>& warnings) {
    const source_file file = nodes[index].file;
    const char* const data = file.data;
    const std::size_t size = file.size;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
    const bool search_including = files.search_including;
    auto note = [&](long at, std::string text) { warnings.push_back({at, std::move(text)}); };
    std::vector<line_op> ops;
    bool block_open = false, checked = false;
    block_record pending{};
    std::size_t text_start = 0, counted_to = 0;
    std::uint64_t blocks = 0;
    long lines_before = 0;
    // The number of the line that starts at at.
    auto line_of = [&](std::size_t at) {
        lines_before += static_cast<long>(Lines::line_ends(bytes + counted_to, at - counted_to));
        counted_to = at;
        return lines_before + 1;
    };
    auto never_ends = [&](std::string_view why) {
        note(pending.first_line - 1,
             "block '" + printable(pending.name) + "' has no '@c !END' " + std::string(why));
    };
    std::size_t pos = lines.first(0);
    while (pos < size) {
        const std::string_view rest(data + pos, size - pos);
        const bool include = starts_with(rest, "@include ");
        const bool set = starts_with(rest, "@set ");
        const bool begin = starts_with(rest, "@c !BEGIN ");
        const bool end = starts_with(rest, "@c !END");
        if (!(include || set || begin || end)) {
            pos = lines.after(pos);
            continue;
        }
        const std::size_t content_end = line_end(file, pos);
        const std::size_t next = content_end < size ? content_end + 1 : size;
        const std::string_view line(data + pos, content_end - pos);
        const std::size_t at = pos;
        pos = lines.first(next);

        if (include) {
            std::string_view name = line.substr(9);
            // The extended mode takes CR LF as a line end here too.
            if (search_including && !name.empty() && name.back() == '\r') name.remove_suffix(1);
            include_key.clear();
            if (search_including) {
                const std::string& path = nodes[index].path;
                const std::size_t slash = path.rfind('/');
                if (slash != std::string::npos) include_key.assign(path, 0, slash + 1);
                include_key += '\0';
            }
            include_key += name;
            auto known = include_results.find(include_key);
            if (known == include_results.end()) {
                source_file included;
                std::string opened;
                const int error = open_include(files, name, nodes[index].path, search_including,
                                               &included, &opened);
                const std::uint32_t target =
                    error == 0 ? node_for(included, std::move(opened), name) : no_index;
                known = include_results.emplace(include_key, include_result{error, target}).first;
            }
            const int error = known->second.error;
            if (error == not_regular_file) {
                ops.push_back({at, 0, OP_IRREGULAR});
            } else if (error == 0) {
                ops.push_back({at, known->second.node, OP_INCLUDE});
                checked = false; // the file may take blocks
            } else if (extended_scan) {
                note(line_of(at), "@include " + printable(name) + ": " + std::strerror(error));
                // As "gcc -MG" lists a missing header: the page is made
                // again once the file appears.
                if (error == ENOENT && name.find('\0') == std::string_view::npos) {
                    note_file_read(files, name);
                }
            }
        } else if (set) {
            const std::string_view name = line.substr(5);
            for (std::uint32_t v = 0; v < value_count; ++v) {
                if (starts_with(name, value_words[v])) {
                    ops.push_back({at, v, OP_SET});
                    break;
                }
            }
        } else if (begin) {
            if (block_open && extended_scan) {
                never_ends("before the '@c !BEGIN' at line " + std::to_string(line_of(at)));
            }
            // A second check at the same count can never stop the run.
            if (!checked) ops.push_back({at, 0, OP_CHECK});
            checked = true;
            std::string_view name = line.substr(10);
            // The extended mode ends a name at a carriage return too: CR LF
            // ends a line there, and a lone one is warned about.
            const std::size_t space = name.find_first_of(search_including ? " \r" : " ");
            if (space != std::string_view::npos) name = name.substr(0, space);
            // The text starts on the line after this one: its number is one
            // more than this line's.
            pending = block_record{name, line_of(at) + 1, {}};
            text_start = next;
            block_open = true;
        } else if (block_open) {
            // The last line end of the text belongs to the closing line.
            std::size_t text_end = at;
            if (text_end > text_start && data[text_end - 1] == '\n') --text_end;
            pending.text = std::string_view(data + text_start, text_end - text_start);
            ops.push_back({at, static_cast<std::uint32_t>(block_pool.size()), OP_BLOCK});
            block_pool.push_back(pending);
            block_node.push_back(index);
            block_open = false;
            checked = false;
            if (++blocks > block_limit) break;
        } else if (extended_scan) {
            note(line_of(at), "'@c !END' with no block open");
        }
    }
    if (block_open && extended_scan) never_ends("before the end of the file");
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const line_warning& a, const line_warning& b) { return a.line < b.line; });
    for (const line_warning& w : warnings)
        warn_at(diag, nodes[index].shown, w.line, w.text);
    ops.shrink_to_fit();
    nodes[index].ops = std::move(ops);
}

// ---- Step 2: strongly connected components (Tarjan's, without recursion) ----

void scanner::find_components() {
    const std::size_t n = nodes.size();
    std::vector<std::uint32_t> order(n, no_index), low(n, 0), stack;
    std::vector<char> on_stack(n, 0);
    struct visit {
        std::uint32_t node;
        std::size_t op;
    };
    std::vector<visit> visits;
    std::uint32_t counter = 0, components = 0;
    auto enter = [&](std::uint32_t v) {
        order[v] = low[v] = counter++;
        stack.push_back(v);
        on_stack[v] = 1;
        visits.push_back({v, 0});
    };
    for (std::uint32_t root = 0; root < n; ++root) {
        if (order[root] != no_index) continue;
        enter(root);
        while (!visits.empty()) {
            const std::uint32_t v = visits.back().node;
            const std::vector<line_op>& ops = nodes[v].ops;
            bool descended = false;
            while (visits.back().op < ops.size()) {
                const line_op& o = ops[visits.back().op++];
                if (o.kind != OP_INCLUDE) continue;
                const std::uint32_t w = o.arg;
                if (order[w] == no_index) {
                    enter(w);
                    descended = true;
                    break;
                }
                if (on_stack[w] != 0) low[v] = std::min(low[v], order[w]);
            }
            if (descended) continue;
            if (low[v] == order[v]) {
                std::uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = 0;
                    nodes[w].component = components;
                } while (w != v);
                ++components;
            }
            visits.pop_back();
            if (!visits.empty()) {
                const std::uint32_t parent = visits.back().node;
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }
}

// ---- Step 3: the effect of each file, worked out once ----

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return std::min(a + b, message_cap);
}

// Whether the effect e stops a run that has taken count blocks before it.
bool scanner::stops(const effect& e, std::size_t count) const {
    const std::uint64_t room = block_limit - count;
    return e.blocks > room || (e.blocks == room && e.check_at_end);
}

void add_check(effect& e, std::vector<event>& scratch) {
    if (e.check_at_end) return; // the same count was checked already
    scratch.push_back({0, 0, EV_CHECK});
    e.check_at_end = true;
}

value_set& scanner::values_of(effect& e) {
    if (e.values == no_index) {
        e.values = static_cast<std::uint32_t>(value_sets.size());
        value_sets.emplace_back();
    }
    return value_sets[e.values];
}

// Adds the finished effect child to the effect parent, whose events are
// at the end of scratch.
void scanner::add_effect(std::uint32_t parent, std::uint32_t child, std::vector<event>& scratch) {
    effect& p = entries[parent];
    const effect& c = entries[child];
    if (c.values != no_index) {
        value_set& set = values_of(p);
        for (std::size_t v = 0; v < value_count; ++v) {
            const std::string_view text = value_sets[c.values][v];
            if (text.data() != nullptr) set[v] = text;
        }
    }
    if (c.blocks == 0 && c.messages == 0) {
        if (c.check_at_end) add_check(p, scratch);
        return;
    }
    scratch.push_back({0, child, EV_EFFECT});
    p.blocks = std::min<std::uint64_t>(p.blocks + c.blocks, block_limit + 1);
    p.messages = saturated_sum(p.messages, c.messages);
    p.check_at_end = c.blocks > 0 ? c.check_at_end : (p.check_at_end || c.check_at_end);
}

std::string_view value_of(const source_file& file, const line_op& op) {
    const std::size_t start = op.at + 5 + value_word_size; // after "@set " and the word
    return std::string_view(file.data + start, line_end(file, start) - start);
}

// Works out the effect of the source, entries[0], and of every file it
// includes.  Returns false when more than include_bound effects are
// needed beyond the first of each file.
bool scanner::work_out_effects() {
    struct frame {
        std::uint32_t entry;     // the effect being worked out
        std::size_t op;          // the next op of its file
        std::size_t first_event; // where its events start in scratch
    };
    std::vector<frame> frames;
    std::vector<event> scratch;
    std::vector<char> being_read(nodes.size(), 0), worked_out(nodes.size(), 0);
    std::uint64_t repeats = 0;
    entries.reserve(nodes.size());
    auto start = [&](std::uint32_t node_index) {
        frames.push_back({static_cast<std::uint32_t>(entries.size()), 0, scratch.size()});
        entries.push_back(effect{0, 0, 0, node_index, no_index, 0, 0, false});
        being_read[node_index] = 1;
        if (worked_out[node_index] != 0) ++repeats;
        worked_out[node_index] = 1;
    };
    start(0);
    while (!frames.empty()) {
        frame& f = frames.back();
        effect& e = entries[f.entry];
        const node& n = nodes[e.node];
        if (f.op < n.ops.size() && e.blocks <= block_limit) {
            const line_op& o = n.ops[f.op++];
            switch (o.kind) {
            case OP_CHECK: add_check(e, scratch); break;
            case OP_BLOCK:
                scratch.push_back({0, o.arg, EV_BLOCK});
                ++e.blocks;
                e.check_at_end = false;
                break;
            case OP_SET: values_of(e)[o.arg] = value_of(n.file, o); break;
            case OP_IRREGULAR:
                scratch.push_back({o.at, e.node, EV_IRREGULAR});
                e.messages = saturated_sum(e.messages, 1);
                break;
            case OP_INCLUDE: {
                const std::uint32_t target = o.arg;
                if (being_read[target] != 0) {
                    scratch.push_back({o.at, e.node, EV_CYCLE});
                    e.messages = saturated_sum(e.messages, 1);
                    break;
                }
                const std::uint64_t chain =
                    nodes[target].component == n.component ? std::uint64_t{f.entry} + 1 : 0;
                const auto [it, fresh] = effect_of.try_emplace(
                    chain << 32 | target, static_cast<std::uint32_t>(entries.size()));
                if (!fresh) {
                    add_effect(f.entry, it->second, scratch);
                } else {
                    if (repeats >= include_bound) return false;
                    start(target); // f, e and n are not used after this
                }
                break;
            }
            }
            continue;
        }
        e.first_event = events.size();
        events.insert(events.end(), scratch.begin() + static_cast<std::ptrdiff_t>(f.first_event),
                      scratch.end());
        e.end_event = events.size();
        e.forward = f.entry;
        std::size_t held = 0, last = 0; // events other than checks
        for (std::size_t i = e.first_event; i < e.end_event; ++i) {
            if (events[i].kind != EV_CHECK) {
                ++held;
                last = i;
            }
        }
        if (held == 1 && events[last].kind == EV_EFFECT) {
            e.forward = entries[events[last].arg].forward;
        }
        scratch.resize(f.first_event);
        being_read[e.node] = 0;
        const std::uint32_t done = f.entry;
        frames.pop_back();
        if (!frames.empty()) add_effect(frames.back().entry, done, scratch);
    }
    return true;
}

// ---- Step 4: the replay ----

void scanner::write_message(const event& ev) {
    const source_file& file = nodes[ev.arg].file;
    const std::size_t start = ev.at + 9; // after "@include "
    std::string_view name(file.data + start, line_end(file, start) - start);
    // The name as it was looked up (see read_lines).
    if (files.search_including && !name.empty() && name.back() == '\r') {
        name.remove_suffix(1);
    }
    if (ev.kind == EV_CYCLE) {
        say_warning_about(diag, source.source_name,
                          "@include cycle: " + std::string(name) + " skipped");
    } else {
        say_warning_about(diag, source.source_name,
                          "@include " + std::string(name) + " skipped: not a regular file");
    }
}

// Replays the source's effect.  With emit, blocks go into the table and
// messages to stderr; without, only the messages that would be written
// before a stop are counted, and REPLAY_TOO_MANY_MESSAGES returned past
// include_bound of them.  An effect that cannot stop the run is replayed
// through its forward effect, without its checks; its own events are
// then all blocks, messages or effects that write some, so the replay
// costs no more than what it writes, whatever the depth of the includes.
replay_result scanner::replay(bool emit) {
    struct place {
        std::uint32_t entry;
        std::size_t next; // its next event
        bool sure;        // no check in it can stop the run
    };
    std::vector<place> places{{0, entries[0].first_event, false}};
    std::size_t count = 0;
    std::uint64_t written = 0;
    // The extended mode has no limit on blocks, so a block reached again
    // through another path is not taken again (the first of a name is the
    // one used, and the same block already stands before), an effect is
    // replayed once, and a message about an @include line is written once:
    // the replay stays linear however the includes fan out.
    const bool once = emit && extended_scan;
    std::vector<char> replayed(once ? entries.size() : 0, 0);
    std::vector<char> taken(once ? block_pool.size() : 0, 0);
    std::set<std::pair<std::uint64_t, std::uint32_t>> said;
    while (!places.empty()) {
        place& p = places.back();
        if (p.next == entries[p.entry].end_event) {
            places.pop_back();
            continue;
        }
        const event& ev = events[p.next++];
        switch (ev.kind) {
        case EV_CHECK:
            if (!p.sure && count == block_limit) return REPLAY_STOPPED;
            break;
        case EV_BLOCK:
            if (!p.sure && count == block_limit) return REPLAY_STOPPED;
            ++count;
            if (once) {
                if (taken[ev.arg] != 0) break;
                taken[ev.arg] = 1;
                table_pool.push_back(ev.arg);
            }
            if (emit) {
                source.block_table.records.push_back(block_pool[ev.arg]);
                ++source.block_table.block_count;
            }
            break;
        case EV_CYCLE:
        case EV_IRREGULAR:
            if (once && !said.emplace(ev.at, ev.arg).second) break;
            if (emit) {
                write_message(ev);
            } else if (++written > include_bound) {
                return REPLAY_TOO_MANY_MESSAGES;
            }
            break;
        case EV_EFFECT: {
            const effect& c = entries[ev.arg];
            if (!p.sure && stops(c, count)) {
                places.push_back({ev.arg, c.first_event, false}); // p is not used after this
                break;
            }
            if (!emit) {
                written = saturated_sum(written, c.messages);
                if (written > include_bound) return REPLAY_TOO_MANY_MESSAGES;
                count += c.blocks;
                break;
            }
            if (once) {
                if (replayed[c.forward] != 0) break;
                replayed[c.forward] = 1;
            }
            places.push_back({c.forward, entries[c.forward].first_event, true});
            break;
        }
        }
    }
    return REPLAY_DONE;
}

scan_status scanner::too_many_blocks() {
    say_about(diag, source.source_name, "more than 256 blocks");
    return SCAN_TOO_MANY;
}

scan_status scanner::too_many_includes() {
    say_about(diag, source.source_name, too_many_includes_message());
    return SCAN_TOO_MANY_INCLUDES;
}

// Warns about each block whose name a block before it in the table has
// already: a reference takes the first.  The same block reached twice
// (a file included twice) is taken once and not warned about.
void scanner::warn_duplicate_names() {
    std::unordered_map<std::string_view, std::uint32_t> first;
    for (const std::uint32_t b : table_pool) {
        const block_record& r = block_pool[b];
        const auto [it, fresh] = first.try_emplace(r.name, b);
        if (fresh) continue;
        const block_record& used = block_pool[it->second];
        warn_at(diag, nodes[block_node[b]].shown, r.first_line - 1,
                "block '" + printable(r.name) + "' is defined again: references take the one at " +
                    nodes[block_node[it->second]].shown + ":" +
                    std::to_string(used.first_line - 1));
    }
}

scan_status scanner::scan(const source_file& file, std::string_view path) {
    node_for(file, std::string(path), source.source_name);
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
        read_lines(i);
    find_components();
    if (!work_out_effects()) return too_many_includes();
    const effect& top = entries[0];
    if (top.messages > include_bound && replay(false) == REPLAY_TOO_MANY_MESSAGES) {
        return too_many_includes();
    }
    source.block_table.records.reserve(max_blocks);
    if (replay(true) == REPLAY_STOPPED) return too_many_blocks();
    if (extended_scan) warn_duplicate_names();
    if (top.values != no_index) {
        const value_set& set = value_sets[top.values];
        source.document_values.UPDATED = set[0];
        source.document_values.EDITION = set[1];
        source.document_values.VERSION = set[2];
    }
    return SCAN_OK;
}

} // namespace

namespace {

// Which of the 64 bytes at p are "@", as bits.
[[gnu::always_inline]] inline std::uint64_t at_bits64(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i at_byte = _mm_set1_epi8('@');
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const auto bits = [&](int k) {
        return std::uint64_t{static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + k), at_byte)))};
    };
    return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
#else
    std::uint64_t a = 0;
    for (unsigned k = 0; k < 64; ++k)
        a |= std::uint64_t{p[k] == '@'} << k;
    return a;
#endif
}

} // namespace

bool mark_lines(const char* data, std::size_t size, std::vector<std::uint32_t>* marks) {
    marks->clear();
    if (size >= mark_anchor) return false;
    // At most a mark for each 16 bytes on average, held without growing
    // the vector: past that (a file of short command lines) the marks
    // would take more memory than they save work, and there are none.
    // Each stretch of 1024 bytes adds at most two marks a byte.
    constexpr std::size_t stretch = 1024;
    const std::size_t limit = size / 16 + 16;
    marks->reserve(limit + 2 * stretch);
    // The "@"s sixty-four bytes at a time, in order; "@@" escapes the
    // second "@", also after a line's first "@".
    std::uint64_t escaped = 0; // 1: the first byte of the next chunk is an escaped "@"
    unsigned char tail[64];
    for (std::size_t from = 0; from < size; from += stretch) {
        if (marks->size() > limit) {
            std::vector<std::uint32_t>().swap(*marks);
            return false;
        }
        const std::size_t stop = std::min(size, from + stretch);
        for (std::size_t base = from; base < stop; base += 64) {
            std::uint64_t at;
            if (size - base >= 64) {
                at = at_bits64(reinterpret_cast<const unsigned char*>(data) + base);
            } else {
                std::memset(tail, 0, sizeof tail);
                std::memcpy(tail, data + base, size - base);
                at = at_bits64(tail);
            }
            at &= ~escaped;
            escaped = 0;
            while (at != 0) {
                const auto i = static_cast<unsigned>(__builtin_ctzll(at));
                at &= at - 1;
                const std::size_t pos = base + i;
                // Mostly a line end, a blank between words or a letter
                // stands before it.
                const char before = pos == 0 ? '\n' : data[pos - 1];
                if (before == '\n') {
                    marks->push_back(static_cast<std::uint32_t>(pos));
                } else if (is_blank(before) || before == '\r') {
                    std::size_t start = pos - 1;
                    while (start > 0 && (is_blank(data[start - 1]) || data[start - 1] == '\r'))
                        --start;
                    if (start == 0 || data[start - 1] == '\n')
                        marks->push_back(static_cast<std::uint32_t>(start));
                }
                const char c = pos + 1 < size ? data[pos + 1] : '\n';
                if (c == 'a' || c == 'n') {
                    marks->push_back(static_cast<std::uint32_t>(pos) | mark_anchor);
                } else if (c == '@') {
                    if (i == 63) {
                        escaped = 1;
                    } else {
                        at &= ~(std::uint64_t{2} << i);
                    }
                }
            }
        }
    }
    if (marks->size() > limit) {
        std::vector<std::uint32_t>().swap(*marks);
        return false;
    }
    return true;
}

scan_status scan_source(scanned_source& source, source_files& files, diagnostics& d,
                        const char* path, bool extended) {
    source_file file;
    int error = load_main_source(files, path, &file);
    if (error != 0) {
        say_file_error(d, path, error);
        return SCAN_UNREADABLE;
    }
    return scanner(source, files, d, extended).scan(file, path);
}

} // namespace manfill
