// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The man writer's prose in bulk.

#include "man_writer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace manfill::extended {

// Prose in bulk.  Words are copied a stretch at a time; each separator
// is noted as it is written, with what ending the line there would add,
// so that a line is broken once, where it first grows too long, without
// looking back along it.

namespace {

// The bytes of a word that put_prose copies as they are: printable ASCII
// but for the backslash and the sentence stops.  (The quotes, which put()
// turns into escapes or guards, are not in its text: prose_end stops
// before them.)
struct word_table {
    bool t[256] = {};
    constexpr word_table() {
        for (int c = 0x21; c < 0x7F; ++c)
            t[c] = true;
        for (unsigned char c : std::string_view("\\.?!"))
            t[c] = false;
    }
};
constexpr word_table word_bytes;

bool is_prose_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
bool is_closing(char c) {
    return c == ')' || c == ']' || c == '"';
}

// Sixteen bytes of prose at p, as bit masks: the bytes that end a
// stretch put_prose copies at once (bytes no word holds, but for a space
// or line end before a word byte, and those at or past end), and the
// line ends.
struct prose_block {
    unsigned stops;
    unsigned blanks; // the blanks copied with the words
    unsigned line_ends;
};
#if defined(__SSE2__)
// The bytes of v no word holds, its spaces and line ends, and its line ends.
inline void classify16(__m128i v, unsigned* not_word, unsigned* blanks, unsigned* line_ends) {
    // Up to "!" (just past the space) and from DEL on: v + 1, as a
    // signed byte, below 0x23.
    const __m128i control = _mm_cmpgt_epi8(_mm_set1_epi8(0x23), _mm_add_epi8(v, _mm_set1_epi8(1)));
    const __m128i other = _mm_or_si128(
        _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?'))));
    const __m128i nl = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    *not_word = static_cast<unsigned>(_mm_movemask_epi8(other));
    *blanks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), nl)));
    *line_ends = static_cast<unsigned>(_mm_movemask_epi8(nl));
}
#endif
// The text holds sixteen bytes or more, the last of them at end.
prose_block classify(const char* p, const char* end) {
    const auto left = static_cast<std::size_t>(end - p);
    unsigned not_word = 0, blanks = 0, line_ends = 0;
    bool next_word = false; // the byte after the sixteen is a word byte
#if defined(__SSE2__)
    if (left >= 16) {
        classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), &not_word, &blanks,
                   &line_ends);
        // Looked at only when the sixteenth byte is a blank.
        next_word =
            (blanks & 0x8000u) != 0 && left > 16 && word_bytes.t[static_cast<unsigned char>(p[16])];
    } else {
        // The last sixteen bytes of the text (there are as many), moved
        // down to p.
        const unsigned shift = static_cast<unsigned>(16 - left);
        classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), &not_word, &blanks,
                   &line_ends);
        not_word = (not_word >> shift) | (0xFFFFu << left);
        blanks >>= shift;
        line_ends >>= shift;
    }
#else
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = i < left ? p[i] : '\0';
        if (!word_bytes.t[static_cast<unsigned char>(c)]) not_word |= 1u << i;
        if (c == ' ' || c == '\n') blanks |= 1u << i;
        if (c == '\n') line_ends |= 1u << i;
    }
    next_word = left > 16 && word_bytes.t[static_cast<unsigned char>(p[16])];
#endif
    not_word &= 0xFFFFu;
    const unsigned next_not_word = (not_word >> 1) | (next_word ? 0u : 1u << 15);
    const unsigned copied = blanks & ~next_not_word;
    return {not_word & ~copied, copied, line_ends};
}

} // namespace

// Brings the noted breaks up to date with line_: what was written since
// by other means is noted as one stretch, whose separators are looked
// for only if the line must break there.
void man_writer::sync_breaks() {
    if (breaks_serial_ != line_serial_) {
        break_count_ = 0;
        breaks_serial_ = line_serial_;
        breaks_seen_ = 0;
    }
    const std::size_t from = std::max<std::size_t>(breaks_seen_, 1);
    if (from < line_.size()) {
        make_room_for_breaks(1);
        breaks_[break_count_++] = {static_cast<std::uint32_t>(from),
                                   static_cast<std::uint32_t>(line_.size()),
                                   0,
                                   false,
                                   false,
                                   font::roman,
                                   false};
    }
    breaks_seen_ = line_.size();
}

void man_writer::make_room_for_breaks(std::size_t n) {
    if (break_count_ + n <= max_breaks) return;
    // Only the last ones can matter: the line breaks long before.
    const std::size_t keep = max_breaks / 2 - n;
    std::copy(breaks_ + break_count_ - keep, breaks_ + break_count_, breaks_);
    break_count_ = keep;
}

// Breaks the line, as wrap_if_needed would, at the last separator that
// leaves it within the limit.
void man_writer::wrap_prose() {
    while (line_.size() > wrap_at) {
        const std::size_t font_extra = written_font_ != font::roman ? 3 : 0;
        if (line_.size() + font_extra <= max_line) return;
        // The line breaks where it first grew too long: at the end of the
        // first word (a separator noted here) past the limit.
        const std::size_t past = max_line - font_extra;
        std::size_t size = line_.size();
        for (std::size_t i = 0; i < break_count_; ++i) {
            const break_point& b = breaks_[i];
            if (b.to == 0) {
                if (b.at > past) {
                    size = b.at;
                    break;
                }
            } else if (b.uniform && b.to > past + 1) {
                // A word or two along: looked for a byte at a time.
                std::size_t i = std::max<std::size_t>(b.at, past + 1);
                while (i < b.to && line_[i] != ' ')
                    ++i;
                if (i < b.to) {
                    size = i;
                    break;
                }
            }
        }
        const std::size_t limit = std::min(max_line, size - 1);
        std::size_t k = break_count_;
        std::size_t at = 0;
        bool stop = false;
        font written = font::roman;
        for (; k > 0 && at == 0; --k) {
            break_point& b = breaks_[k - 1];
            if (b.to != 0 && b.at > limit) continue;
            if (b.to != 0 && b.uniform) {
                // Prose: its spaces, the last first, all adding the same.
                for (std::size_t i = std::min<std::size_t>(b.to - 1, limit) + 1; i-- > b.at;) {
                    if (line_[i] != ' ') continue;
                    if (!b.known) {
                        b.extra = static_cast<std::uint8_t>(closing_extra(i, &b.stop, &b.written));
                        b.known = true;
                    }
                    if (i + b.extra <= max_line) {
                        at = i;
                        stop = b.stop;
                        written = b.written;
                        break;
                    }
                }
                if (at != 0) break;
                continue;
            }
            if (b.to != 0) {
                // Written by other means: its separators, the last first.
                for (std::size_t i = std::min<std::size_t>(b.to - 1, limit) + 1; i-- > b.at;) {
                    if (line_[i] == ' ' && line_[i - 1] != '\\' &&
                        i + closing_extra(i, &stop, &written) <= max_line) {
                        at = i;
                        break;
                    }
                }
                if (at != 0) break;
                continue;
            }
            if (b.at > limit) continue;
            if (!b.known) {
                b.extra = static_cast<std::uint8_t>(closing_extra(b.at, &b.stop, &b.written));
                b.known = true;
            }
            if (b.at + b.extra <= max_line) {
                at = b.at;
                stop = b.stop;
                written = b.written;
                break;
            }
        }
        if (at == 0) {
            // One long word: it is broken after, once a separator follows it.
            wrap_if_needed();
            sync_breaks();
            return;
        }
        // k - 1 is where at was found.
        const break_point found = breaks_[k - 1];
        const std::size_t rest = line_.size() - at - 1;
        break_line(at, stop, written);
        // What follows the separator moves to the new line, after what
        // starts it.
        const auto shift = static_cast<std::uint32_t>(at + 1 - (line_.size() - rest));
        std::size_t n = 0;
        if (found.to != 0 && found.to > at + 1) {
            // The rest of a stretch: what was known of it still holds.
            breaks_[n] = found;
            breaks_[n].at = static_cast<std::uint32_t>(at + 1);
            if (!found.uniform) breaks_[n].known = false;
            ++n;
        }
        for (std::size_t i = k; i < break_count_; ++i)
            breaks_[n++] = breaks_[i];
        for (std::size_t i = 0; i < n; ++i) {
            breaks_[i].at -= shift;
            if (breaks_[i].to != 0) breaks_[i].to -= shift;
        }
        break_count_ = n;
        breaks_serial_ = line_serial_;
        breaks_seen_ = line_.size();
    }
}

void man_writer::put_prose(std::string_view text, char next) {
    if (text.empty()) return;
    const char* p = text.data();
    const char* const end = p + text.size();
    before_content();
    // Whether the word being written began here: the separator after a
    // word that goes on one written before may follow a stop, and what
    // ending the line there adds is worked out when needed.
    bool word_here = !line_open_ || line_.empty() || separator_owed_;
    bool word_stop = false;    // the word so far ends in a stop (and closers)
    bool candidate = false;    // and that stop may end a sentence
    bool abbreviation = false; // which is the one of "e.g." or "i.e."
    auto open = [&] {
        open_text();
        sync_font();
        sync_breaks();
    };
    open();
    const std::uint8_t font_extra = written_font_ != font::roman ? 3 : 0;
    while (p < end) {
        const char c = *p;
        if (word_bytes.t[static_cast<unsigned char>(c)]) {
            // Words and single spaces (blanks between two word bytes):
            // every blank the stretch holds is a separator.
            if (!is_closing(c)) word_stop = false;
            const char* const from = p;
            const std::size_t base = line_.size();
            // The first and last line ends the stretch holds.
            const char* first_nl = nullptr;
            const char* last_nl = nullptr;
            // Just past the stretch's last separator, noted as it is
            // passed (the stretch's start while it holds none).
            const char* last = from;
            if (text.size() < 16) {
                // A short text, a byte at a time.
                while (p < end) {
                    if (word_bytes.t[static_cast<unsigned char>(*p)]) {
                        ++p;
                    } else if ((*p == ' ' || *p == '\n') && p + 1 < end &&
                               word_bytes.t[static_cast<unsigned char>(p[1])]) {
                        if (*p == '\n') {
                            if (first_nl == nullptr) first_nl = p;
                            last_nl = p;
                        }
                        last = p + 1;
                        p += 2;
                    } else {
                        break;
                    }
                }
            } else {
                for (;;) {
                    const prose_block b = classify(p, end);
                    const unsigned n =
                        b.stops != 0 ? static_cast<unsigned>(__builtin_ctz(b.stops)) : 16;
                    const unsigned nls = b.line_ends & ((1u << n) - 1);
                    if (nls != 0) {
                        if (first_nl == nullptr) first_nl = p + __builtin_ctz(nls);
                        last_nl = p + (31 - __builtin_clz(nls));
                    }
                    // A few lines' worth at a time: each line broken off
                    // moves what follows it, so a paragraph with no stop
                    // copied whole would cost its length squared.
                    if (n < 16 || p + n - from >= 256) {
                        const unsigned blanks = b.blanks & ((1u << n) - 1);
                        if (blanks != 0) last = p + (32 - __builtin_clz(blanks));
                        p += n;
                        break;
                    }
                    if (b.blanks != 0) last = p + (32 - __builtin_clz(b.blanks));
                    p += n;
                }
            }
            const auto length = static_cast<std::size_t>(p - from);
            line_.append(from, length);
            // Line ends between words are separators, like spaces.
            if (first_nl != nullptr) {
                char* const copied = line_.data() + base;
                char* const last_copied = copied + (last_nl - from);
                *last_copied = ' ';
                // Those between the two, if any, looked for.
                for (char* nl = copied + (first_nl - from); nl < last_copied;) {
                    *nl++ = ' ';
                    const auto left = static_cast<std::size_t>(last_copied - nl);
                    nl = left == 0 ? nullptr : static_cast<char*>(std::memchr(nl, '\n', left));
                    if (nl == nullptr) break;
                }
            }
            if (last > from) {
                // A word begun after a separator has no \% of its own yet.
                word_protected_ = false;
                // The stretch's separators, noted as one (from its start:
                // its first word holds none); but the first follows a
                // word begun before, which may end in a stop.
                make_room_for_breaks(2);
                std::size_t from_at = base;
                if (!word_here || word_stop) {
                    const char* first = from;
                    while (static_cast<unsigned char>(*first) > ' ')
                        ++first;
                    from_at += static_cast<std::size_t>(first - from);
                    breaks_[break_count_++] = {
                        static_cast<std::uint32_t>(from_at),
                        0,
                        static_cast<std::uint8_t>(font_extra + (word_stop ? 2 : 0)),
                        word_here && !markup_in_line_,
                        word_stop,
                        written_font_,
                        false};
                    ++from_at;
                    word_here = true;
                    word_stop = false;
                }
                const std::size_t to = base + static_cast<std::size_t>(last - from);
                if (to > from_at) {
                    breaks_[break_count_++] = {static_cast<std::uint32_t>(from_at),
                                               static_cast<std::uint32_t>(to),
                                               font_extra,
                                               !markup_in_line_,
                                               false,
                                               written_font_,
                                               true};
                }
            }
            // Closers alone keep a stop before them a stop.
            if (!is_closing(c)) {
                stop_ = word_stop = false;
            } else {
                const char* q = p;
                while (q > from && (is_closing(q[-1]) || q[-1] == ' ' || q[-1] == '\n'))
                    --q;
                if (q > from) stop_ = word_stop = false;
            }
            candidate = false;
            if (line_.size() > wrap_at) wrap_prose();
            breaks_seen_ = line_.size();
            if (end - p == 1 && (*p == ' ' || *p == '\n')) {
                // The text ends in one blank, as most do: it is owed.
                if (line_open_ && !line_.empty()) separator_owed_ = true;
                break;
            }
            continue;
        }
        if (c == '.' || c == '?' || c == '!') {
            // A sentence end unless a capital letter comes right before.
            const char before = p > text.data() ? p[-1] : ' ';
            candidate = !(before >= 'A' && before <= 'Z');
            if (c == '.' && line_.empty() && at_start_) line_.append("\\&");
            line_.push_back(c);
            stop_ = word_stop = true;
            if (line_.size() > wrap_at) wrap_prose();
            // "e.g." and "i.e." end no sentence before a lower-case word.
            // (Looked for only after a "g" or an "e", as few stops are.)
            abbreviation = candidate && c == '.' && line_.size() >= 4 &&
                           (line_[line_.size() - 2] == 'g' || line_[line_.size() - 2] == 'e') &&
                           ends_in_abbreviation();
            const char* q = ++p;
            while (q < end && is_closing(*q))
                ++q;
            if (q > p) {
                line_.append(p, static_cast<std::size_t>(q - p));
                p = q;
                if (line_.size() > wrap_at) wrap_prose();
            }
            breaks_seen_ = line_.size();
            continue;
        }
        if (is_prose_blank(c) || c == '\n') {
            // A separator: blanks, a line end and the blanks after it.
            const char* const run = p;
            while (p < end && (is_prose_blank(*p) || *p == '\n'))
                ++p;
            bool ends = candidate;
            if (candidate && abbreviation) {
                // What follows the first line end, else the blanks.
                const char* nl = run;
                while (nl < p && *nl != '\n')
                    ++nl;
                const char* const at = nl < p ? nl + 1 : p;
                const char after = at < end ? *at : next;
                ends = !(after >= 'a' && after <= 'z');
            }
            candidate = abbreviation = false;
            if (ends) {
                stop_ = false;
                close_line();
                if (p < end) open();
            } else if (p == end) {
                if (line_open_ && !line_.empty()) separator_owed_ = true;
            } else if (!line_.empty()) {
                make_room_for_breaks(1);
                breaks_[break_count_++] = {
                    static_cast<std::uint32_t>(line_.size()),
                    0,
                    static_cast<std::uint8_t>(font_extra + (word_stop ? 2 : 0)),
                    word_here && !markup_in_line_,
                    word_stop,
                    written_font_,
                    false};
                line_.push_back(' ');
                breaks_seen_ = line_.size();
                word_protected_ = false;
            }
            word_here = true;
            word_stop = false;
            continue;
        }
        // Anything else goes on the word: a backslash, or what put() has
        // to look at.
        candidate = false;
        word_stop = false;
        if (c == '\\') {
            line_.append("\\e");
            stop_ = false;
            if (line_.size() > wrap_at) wrap_prose();
            breaks_seen_ = line_.size();
        } else {
            put(std::string_view(p, 1), text_context::prose);
            open();
        }
        ++p;
    }
    breaks_seen_ = line_.size();
}

} // namespace manfill::extended
