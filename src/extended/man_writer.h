// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's man writer.  It owns everything about the output
// line: whether one is open, its text, where it may break, the fonts, the
// owed paragraph and line breaks and the stack of .RS insets.  Command
// handlers say what they want ("a tagged paragraph", "this text in code",
// "a paragraph break is owed") and never write markup of their own.
#pragma once

#include "manfill/output.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace manfill::extended {

// The open output line: the bytes of a std::string, but its appends are
// copied inline (most are a few bytes: a word, an escape, a space), and
// it keeps its storage from line to line.
class line_buffer {
  public:
    line_buffer() : data_(new char[256]), cap_(256) {}
    ~line_buffer() { delete[] data_; }
    line_buffer(const line_buffer&) = delete;
    line_buffer& operator=(const line_buffer&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char* data() { return data_; }
    const char* data() const { return data_; }
    char& operator[](std::size_t i) { return data_[i]; }
    char operator[](std::size_t i) const { return data_[i]; }
    char back() const { return data_[size_ - 1]; }
    operator std::string_view() const { return {data_, size_}; }
    // As std::string's: 0 when the n bytes at pos are s.
    int compare(std::size_t pos, std::size_t n, std::string_view s) const {
        return std::string_view(data_, size_).compare(pos, n, s);
    }

    void clear() { size_ = 0; }
    void pop_back() { --size_; }
    // Keeps the first n bytes (n no more than size()).
    void truncate(std::size_t n) { size_ = n; }
    void push_back(char c) {
        if (size_ == cap_) grow(1);
        data_[size_++] = c;
    }
    void append(const char* p, std::size_t n) {
        if (n > cap_ - size_) grow(n);
        copy(data_ + size_, p, n);
        size_ += n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    // A literal: a copy of a known size.
    template <std::size_t N> void append(const char (&text)[N]) {
        if (N - 1 > cap_ - size_) grow(N - 1);
        std::memcpy(data_ + size_, text, N - 1);
        size_ += N - 1;
    }
    // Room for n more bytes, which the caller writes at the pointer.
    char* extend(std::size_t n) {
        if (n > cap_ - size_) grow(n);
        char* const at = data_ + size_;
        size_ += n;
        return at;
    }
    void assign(std::string_view s) {
        size_ = 0;
        append(s);
    }
    void insert(std::size_t at, std::string_view s) { replace(at, 0, s); }
    // The n bytes at pos become s.
    void replace(std::size_t pos, std::size_t n, std::string_view s) {
        if (s.size() > n && s.size() - n > cap_ - size_) grow(s.size() - n);
        std::memmove(data_ + pos + s.size(), data_ + pos + n, size_ - pos - n);
        std::memcpy(data_ + pos, s.data(), s.size());
        size_ = size_ - n + s.size();
    }

    // n bytes from p to d, inline when short: copies of a fixed size that
    // may overlap, as memcpy makes them, without the call.
    static void copy(char* d, const char* p, std::size_t n) {
        if (n > 16) {
            if (n > 64) {
                std::memcpy(d, p, n);
                return;
            }
            struct block {
                char b[16];
            };
            block a, b;
            if (n > 32) {
                block c, e;
                std::memcpy(&a, p, 16);
                std::memcpy(&b, p + 16, 16);
                std::memcpy(&c, p + n - 32, 16);
                std::memcpy(&e, p + n - 16, 16);
                std::memcpy(d, &a, 16);
                std::memcpy(d + 16, &b, 16);
                std::memcpy(d + n - 32, &c, 16);
                std::memcpy(d + n - 16, &e, 16);
                return;
            }
            std::memcpy(&a, p, 16);
            std::memcpy(&b, p + n - 16, 16);
            std::memcpy(d, &a, 16);
            std::memcpy(d + n - 16, &b, 16);
        } else if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else if (n > 0) {
            d[0] = p[0];
            d[n / 2] = p[n / 2];
            d[n - 1] = p[n - 1];
        }
    }

  private:
    void grow(std::size_t more);

    char* data_;
    std::size_t size_ = 0;
    std::size_t cap_;
};

// How a byte of source text is escaped (see man_writer::put).
enum class text_context {
    prose,    // running text
    code,     // a code context: - ' ` ^ ~ are the literal ASCII characters
    argument, // a macro argument in double quotes, or a request line: " is \(dq
};

enum class font : unsigned char { roman, bold, italic };

// What a link (.UR/.UE or .MT/.ME) points at.
enum class link_kind : unsigned char { url, mail };

// What a level of the page is: where an owed paragraph break is written
// as .PP (top level, an .RS inset) or as .IP (an entry of a list or table,
// a definition body, a footnote).
enum class level_kind : unsigned char { top, inset, entry };

// A piece of a short stretch of filled prose (see man_writer::put_fitting).
struct prose_piece {
    enum class kind : unsigned char {
        word,          // put(text, prose): one word
        words,         // put_words(text, prose)
        glyph,         // put_glyph(text)
        closing_glyph, // put_glyph(text, true)
        space,         // space()
        font_on,       // push_font(f)
        font_off,      // pop_font()
        protect,       // no_hyphenation()
        code,          // put(text, code): a word of code, no blank in it
        words_in_font, // push_font(f), put_words(text, prose), pop_font()
        quoted,        // put_glyph("\\(lq"), put_words(text, prose),
                       // put_glyph("\\(rq", true)
    };
    kind k;
    std::string_view text{}; // the text, or the glyph's troff
    font f = font::roman;
};

class man_writer {
  public:
    // Writes to out, the page.  at_line_start: the page is at the start of
    // a line where the block begins (its reference stands first on its
    // template line).
    man_writer(byte_sink& out, bool at_line_start);
    // Blanks of the template's line before the block, not written yet:
    // written before the block's first text where it goes on that line,
    // dropped where the block begins with a request.
    void hold_blanks(std::string_view blanks) { held_blanks_ = blanks; }

    // ---- text ----
    // Source bytes, escaped for ctx: \ as \e, a leading . or ' guarded,
    // " as \(dq in arguments, and in code - ' ` ^ ~ as \- \(aq \(ga \(ha \(ti.
    // Spaces in filled text must come through space(), not here.
    void put(std::string_view text, text_context ctx);
    // The same as put, faster for words separated by single spaces.
    void put_words(std::string_view text, text_context ctx);
    // What the calls pieces name write, one after the other, taken in one
    // step while they fit on the open line of filled prose (where none can
    // need a line break).  Returns how many were written: the caller makes
    // the calls of the rest.  Words are letters and digits with single
    // spaces between them (one word for put).
    std::size_t put_fitting(const prose_piece* pieces, std::size_t count);
    // A period, question or exclamation mark of source text: what
    // put(std::string_view(&c, 1), ctx) writes, without its loop.
    void put_stop(char c, text_context ctx);
    // Code in a display (no-fill text): what put(text, code) writes, for
    // text with no line end, control character or byte at or above 0x7F.
    void put_display_code(std::string_view text);
    // Whether put_prose may be used now: filled text, outside tags,
    // headings, captures, @w and @sc.
    bool takes_prose() const {
        return !nofill_ && !no_wrap_ && !in_tag_ && !in_heading_ && capture_depth_ == 0 &&
               unbreakable_ == 0 && upper_ == 0;
    }
    // Running prose in bulk (only where takes_prose()): words, and the
    // blanks and line ends between them, each run of which is one
    // separator.  A period, question or exclamation mark that ends a word
    // (closing ) ] " may follow it) and does not follow a capital letter
    // ends a sentence: the output line ends there, except after "e.g." or
    // "i.e." when a lower-case letter comes next.  next is the byte after
    // text (0: none), which decides that when the text ends in a
    // separator.  A separator at the end is owed, as space() owes it.
    // The text must hold no ` or ' (they would be copied as they are), and
    // should hold no @ { } - and no byte at or above 0x80; a control
    // character or one of those is written as put() would.
    void put_prose(std::string_view text, char next);
    // The word being written (or the next one) is not to be hyphenated.
    // Every word that holds code text gets this by itself.
    void no_hyphenation();
    // Ready-made troff text (an escape such as \(em): written as is.  A
    // closing quote keeps a preceding period a sentence end.
    void put_glyph(std::string_view troff, bool closes = false);
    // A place where the line may break without a hyphen (\:).
    void allow_break();
    // A URL or mail address as code text; with breaks, the line may break
    // after a slash that another slash does not follow (the text's last
    // included).
    void put_url(std::string_view url, bool breaks);
    // Troff text made earlier (a captured cell): its spaces are separators.
    void put_markup(std::string_view troff);
    // A separator between words in filled text (any run of blanks).
    void space() {
        if (nofill_ && capture_depth_ == 0) {
            put(" ", text_context::prose);
            return;
        }
        if (!line_open_ || line_.empty()) return; // no blank at the start of a line
        if (unbreakable_ > 0) {
            hard_space();
            return;
        }
        separator_owed_ = true;
    }
    // A space that never breaks: "\ ".
    void hard_space();
    // Ends the output line after a sentence end (filled text).
    void end_sentence();
    // The end of a source line in a no-fill block.
    void nofill_newline();

    // ---- fonts ----
    void push_font(font f) {
        fonts_.push_back(f);
        font_ = f;
    }
    void pop_font() {
        if (!fonts_.empty()) fonts_.pop_back();
        refresh_font();
    }

    // ---- breaks ----
    void owe_paragraph();
    void owe_line_break();
    // A paragraph break written even though nothing precedes it in the
    // level (the space before a display in an entry), unless a paragraph
    // macro comes first.
    void owe_inset_paragraph() {
        owe_paragraph();
        forced_paragraph_ = capture_depth_ == 0;
    }
    // Drops an owed paragraph break (a heading makes the next text start
    // a paragraph of its own anyway).
    void forget_owed() { owed_paragraph_ = owed_line_ = forced_paragraph_ = false; }

    // ---- structure ----
    // A request line such as ".EX" or ".ta 12n 24n": owed breaks are
    // written first (as text would), then the line.
    void request(std::string_view line);
    // A paragraph macro (.PP .TP .TQ .IP ...): owed breaks are dropped.
    void paragraph_macro(std::string_view line);
    // .TP for a table entry: ".TP 7" when the level holds a list of
    // another width.  Starts an entry.
    void start_tp();
    void start_tq();
    // .IP MARK WIDTH for a list item (mark already troff text).  Starts an entry.
    void start_ip(std::string_view mark, int width);
    // The tag line of .TP/.TQ: text written between these goes on one line.
    void begin_tag_line();
    void end_tag_line();
    // A tag line's text that is one short word of code, such as
    // "--level=" in bold then "n" in italic: what push_font(base),
    // no_hyphenation(), put(piece, code) for each piece of text in its
    // own font (base, or italic), and pop_font() write, in one go.  The
    // pieces are not empty and hold letters, digits and - = _ , / + : only.
    struct code_piece {
        std::uint16_t from, to; // the piece's bytes in text
        bool italic;
    };
    void put_code_tag(std::string_view text, font base, std::span<const code_piece> pieces);
    // A list, table or definition has ended at this level.
    void end_list();
    // An .RS inset.  It is written only once something is written inside,
    // so that no empty .RS/.RE pair is ever written.
    void push_inset();
    void pop_inset();
    // The current level: entry or not, and whether it has text.
    level_kind kind() const { return top_->kind; }
    // .SS "title": text written between these is the quoted title.
    void begin_heading();
    void end_heading();
    // No-fill regions (.EX/.nf): spaces and line ends are kept.
    // Tabs are expanded from the start of the display's own line,
    // whatever filled text came before it.
    void set_nofill(bool on) {
        if (on && !nofill_) nofill_column_ = 0;
        nofill_ = on;
    }
    bool nofill() const { return nofill_; }
    // Text without any line breaks of its own (a tag, a cell).
    void set_no_wrap(bool on) { no_wrap_ = on; }
    // Unbreakable text (@w): spaces become "\ ".
    void set_unbreakable(bool on) { unbreakable_ += on ? 1 : -1; }
    bool unbreakable() const { return unbreakable_ > 0; }
    // Upper-case letters (@sc).
    void set_upper(bool on) { upper_ += on ? 1 : -1; }
    // Inside a tag line, a heading or another macro argument: requests
    // such as .UR cannot be used there.
    bool in_line_argument() const { return in_tag_ || in_heading_ || capture_depth_ > 0; }

    // ---- links ----
    // A link around the text written until link_end: .UR with the URL
    // (escaped, its spaces as %20, break points after its slashes) or .MT
    // with the address as it is.
    void link_begin(link_kind kind, std::string_view target);
    // .UE or .ME, with the punctuation that follows the link.
    void link_end(link_kind kind, std::string_view punctuation);

    // ---- tables on tab stops ----
    // No-fill rows with a tab stop after each column but the last, two
    // ens past the widest cell of its column (widths in ens).
    void begin_tab_table(const std::vector<std::size_t>& widths);
    // A row: its cells' troff text, a tab between each two.
    void tab_row(const std::vector<std::string_view>& cells);
    void end_tab_table();

    // ---- capture: the text of a cell or a mark, as troff text ----
    // Text written between these goes into *into (null: nowhere) instead
    // of the page, on one line; end_capture returns its visible width.
    void begin_capture();
    std::size_t end_capture(std::string* into);

    // Closes everything at the end of a block: the line, fonts, insets.
    void finish_block();
    // Ends the current output line, if one is open.
    void end_line();
    // Whether the open line ends in the word "e.g." or "i.e.".
    bool ends_in_abbreviation() const {
        const std::size_t n = line_.size();
        return n >= 4 &&
               (line_.compare(n - 4, 4, "e.g.") == 0 || line_.compare(n - 4, 4, "i.e.") == 0) &&
               (n == 4 || line_[n - 5] == ' ' || line_[n - 5] == '(');
    }
    // The first control character dropped from the text since the last
    // call (-1: none), and forgets it.
    bool dropped_control() const { return dropped_ >= 0; }
    int take_dropped_control() {
        const int c = dropped_;
        dropped_ = -1;
        return c;
    }
    // Whether any text has been written since the block started.
    bool wrote_text() const { return wrote_any_; }
    // Whether the block's last line is a request or macro line (such as
    // .RE): text after the reference cannot go on that line.
    bool ends_on_request() const { return last_request_; }
    std::size_t open_insets() const;

  private:
    // Longest output line of filled text, in bytes: longer lines are broken
    // at a separator (mandoc's style check asks for lines under 80 bytes).
    static constexpr std::size_t max_line = 79;
    // Past this length a line may not fit once a closing \fR and \& are added.
    static constexpr std::size_t wrap_at = max_line - 5;

    byte_sink& out_;               // the page
    std::string_view held_blanks_; // see hold_blanks

    struct level {
        level_kind kind = level_kind::top; // what an owed break is written as
        level_kind base = level_kind::top; // what the level is outside its entries
        bool has_text = false;             // something written since it (or its entry) began
        bool pending = false;              // an .RS not yet written
        bool par_before = false;           // with a .PP to write before it
        short width = 0;                   // of its last .TP/.IP; 0: the default
    };
    struct font_entry {
        font f;
    };

    // Writes what is owed before text; cheap when nothing is.
    void before_content() {
        const level& l = *top_;
        if (owed_paragraph_ || owed_line_ || l.pending || !l.has_text || capture_depth_ > 0) {
            before_content_slow();
        }
        wrote_any_ = true;
    }
    void before_content_slow();
    void materialize(); // writes pending .RS lines
    void write_line_raw(std::string_view line, bool text = false);
    [[gnu::noinline]] void write_line_slow(std::string_view line, bool text);
    void write_bytes(std::string_view bytes);
    // Makes sure a text line is open, with the owed separator written.
    void open_text() {
        if (!line_open_) {
            open_text_slow();
        } else if (separator_owed_) {
            separator_owed_ = false;
            // A font that ends before the space ends before it on the page too.
            if (font_ == font::roman) sync_font();
            if (!line_.empty()) line_.push_back(' ');
            word_protected_ = false;
        }
    }
    void open_text_slow();
    void sync_font() {
        if (font_ != written_font_) sync_font_slow();
    }
    // \fR, \fB or \fI, for the font in force.
    void sync_font_slow() {
        char* const at = line_.extend(3);
        at[0] = '\\';
        at[1] = 'f';
        at[2] = "RBI"[static_cast<int>(font_)];
        written_font_ = font_;
    }
    void wrap_if_needed();
    inline void wrote_byte(char c); // (used in man_writer.cpp only)
    // Ends the line at the separator at, and goes on with what follows it
    // (stop and written: as closing_extra gives them for at).
    void break_line(std::size_t at, bool stop, font written);
    // A place where the line may break, and what ending the line there
    // adds (known: worked out as it was written, else by closing_extra
    // when needed); or, when to is not 0, the bytes [at, to) of the line:
    // when uniform, prose whose every space is a separator adding the
    // same (extra, stop and written hold for all of them), else written
    // by other means, whose separators are looked for when needed.
    struct break_point {
        std::uint32_t at;
        std::uint32_t to;
        std::uint8_t extra;
        bool known;
        bool stop;
        font written;
        bool uniform;
    };
    void make_room_for_breaks(std::size_t n);
    void sync_breaks();
    void wrap_prose();
    std::size_t closing_extra(std::size_t end, bool* stop, font* written) const;
    void close_line();
    struct fitting; // put_fitting's state and steps (man_writer.cpp)
    font current_font() const { return font_; }
    void refresh_font() { font_ = fonts_.empty() ? base_font_ : fonts_.back(); }

    bool at_start_;                   // the page is at the start of a line
    bool held_newline_ = false;       // a finished line's line end is not yet written
    bool last_request_ = false;       // the last line written is a request or macro line
    line_buffer line_;                // the open output line
    bool line_open_ = false;          // line_ holds a text line being built
    std::string rest_;                // scratch: a row of a tab table
    std::size_t scan_from_ = 0;       // no separator in line_ after wrap_at before this
    bool separator_owed_ = false;     // a space is owed before the next word
    bool word_protected_ = false;     // the word being written has its \% (never hyphenated)
    bool stop_ = false;               // the line's last visible character is . ? or !
    std::deque<level> levels_;        // the top level, then one per .RS
    level* top_ = nullptr;            // levels_.back()
    std::vector<font> fonts_;         // open fonts, innermost last
    font base_font_ = font::roman;    // the font with no font open
    font font_ = font::roman;         // the innermost open font, else base_font_
    font written_font_ = font::roman; // the font the page is in now
    bool owed_paragraph_ = false;     // a paragraph break is owed
    bool owed_line_ = false;          // a line break is owed
    bool forced_paragraph_ = false;   // the owed break is written even at a level\'s start
    bool nofill_ = false;             // inside .EX or .nf
    bool no_wrap_ = false;            // never break the line
    int unbreakable_ = 0;             // nesting of @w
    int upper_ = 0;                   // nesting of @sc
    bool in_tag_ = false;             // writing a .TP/.TQ tag line
    bool in_heading_ = false;         // writing an .SS title
    bool macro_line_ = false;         // line_ is a macro line (the .SS title), not text
    bool wrote_any_ = false;          // text written in this block
    std::size_t nofill_column_ = 0;   // source column in a no-fill line
    int capture_depth_ = 0;           // nesting of captures (see begin_capture)
    int dropped_ = -1;                // a control character dropped, not yet told
    // The places where the open line may break, noted by put_prose as it
    // writes: the last separators of line_, in order.  They hold while
    // line_serial_ is breaks_serial_ (it changes whenever line_ is emptied
    // or changed other than at its end); bytes after breaks_seen_ were
    // written by other means and are looked at when put_prose comes back.
    static constexpr std::size_t max_breaks = 64;
    break_point breaks_[max_breaks];
    std::size_t break_count_ = 0;
    std::size_t breaks_seen_ = 0;
    std::uint32_t line_serial_ = 0;
    // Where no_hyphenation last found the word to begin: the line (by its
    // serial), its size then, and the start.
    struct word_seen {
        std::uint32_t serial = UINT32_MAX;
        std::size_t size = 0;
        std::size_t start = 0;
    } word_seen_;
    std::uint32_t breaks_serial_ = ~std::uint32_t{0};
    bool markup_in_line_ = false; // put_markup wrote font escapes written_font_ does not know
    struct saved_capture {
        std::string line;
        bool line_open;
        bool separator_owed;
        std::vector<font> fonts;
        font base;
        font written;
        bool no_wrap;
        bool word_protected;
    };
    std::vector<saved_capture> captures_;
};

} // namespace manfill::extended
