// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

// The extended mode's converter: reads one block's Texinfo text (a lexer
// over a stack of inputs: the block, included files, macro and value
// expansions, collected arguments), keeps the open environments and brace
// commands on explicit stacks, and renders each construct through the
// man writer.
#pragma once

#include "../prescan/source_file.h"
#include "commands.h"
#include "converter_util.h"
#include "document.h"
#include "man_writer.h"
#include "manfill/diagnostics.h"
#include "read_files.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace manfill::extended {

// A short word of code, "--level=@var{n}": letters, digits and
// - = _ , / + : and @var groups of one plain word, shorter than
// long_code_word, as the argument reader writes it word by word (a
// table's tag, a code argument).  Its pieces, the words of @var groups
// in italic.
struct code_tag {
    // (Each @var group takes seven bytes or more, each other piece one,
    // and no two of those are neighbours.)
    man_writer::code_piece pieces[long_code_word / 4 + 2];
    std::size_t count = 0;
    bool words = false; // a @var group, or (once checked) a byte other than a hyphen
};
std::size_t split_code_prefix(std::string_view text, code_tag* out);

// What lives across the blocks of one page.
struct page_state {
    long footnotes = 0; // footnotes numbered so far on the page
    int status = 0;     // non-zero once an error has stopped the run
    // Files already warned about for bad UTF-8, and for control characters
    // (sets: a chain of thousands of files may each earn the warning).
    std::unordered_set<std::string> warned_files;
    std::unordered_set<std::string> control_warned_files;
};

// The rows of a multitable: every cell's troff text one after the
// other, so that a long table costs little more than its text.
struct multitable_rows {
    std::string text;                     // the cells' text
    std::vector<std::uint32_t> cell_end;  // where each cell ends in text
    std::vector<std::uint16_t> width;     // each cell's visible width (at most 65535)
    std::vector<std::uint32_t> row_first; // each row's first cell
    std::vector<bool> header;             // each row is a @headitem row
    // Forgets the rows kept (they have been written).
    void clear_rows() {
        text.clear();
        cell_end.clear();
        width.clear();
        row_first.clear();
        header.clear();
    }
};
// What a multitable is, beside its rows (which a table inside a cell
// writes and frees: a hundred thousand such tables may wait at once).
struct multitable_shape {
    std::uint32_t columns = 0;
    bool streaming = false; // rows are written as .TP rows as they end
    bool nested = false;    // the table stands in an entry: its rows go in an .RS
    bool inset = false;     // that .RS was pushed
    bool cut = false;       // a table inside a cell ended the row: a @tab starts the next
};
// What only some environments need.
struct environment_extra {
    std::string formatter; // a table's item formatter that is not a built-in command
    std::string mark;      // an itemize mark of the author's own, as troff
    std::string label;     // @float's type and label, @quotation's label
    std::string caption;   // @float's caption
    std::string author;    // @quotation's author
    // The files caption and author were read in: they are written at
    // the end, maybe after the block, where an @include in them is
    // checked against these.
    const read_link* files = nullptr;
    std::string_view text_file; // and where caption or author stands: the file
    long text_line = 0;         // and the line
};
// The mark of an @itemize list's items.
enum class item_mark : std::uint8_t {
    bullet,
    minus,
    none,
    custom, // the author's own (environment_extra::mark)
};

// An open environment, conditional region or definition list.
struct environment {
    const command_row* row = nullptr;       // its opener: the name @end must give
    const command_row* formatter = nullptr; // tables: the item formatter (null: as is)
    std::unique_ptr<environment_extra> extra;
    std::unique_ptr<multitable_rows> rows; // a multitable's kept rows
    // (Packed: environments may nest a million deep, and a deque holds
    // six of 80 bytes in a block where it holds five of 88.)
    std::string_view file;              // where it was opened: the file
    long counter = 1;                   // enumerate: the next number
    std::int32_t line = 0;              // and the line (of a file of at most 256 MiB)
    int code_before = 0;                // the code-context depth before it
    int mark_width = 3;                 // itemize: the .IP width
    multitable_shape shape;             // multitable
    std::uint8_t insets = 0;            // .RS written for it
    char enum_style = '1';              // '1', 'a' or 'A'
    item_mark mark = item_mark::bullet; // itemize
    bool nofill_before : 1 = false;
    bool had_item : 1 = false;
    bool capturing : 1 = false; // multitable: a cell is being captured
    bool around : 1 = false;    // opened before the text began: its @end lies outside
    std::string_view name() const { return row != nullptr ? row->name : std::string_view(); }
    env_class cls() const { return row != nullptr ? row->env : env_class::none; }
    environment_extra& more() {
        if (!extra) extra = std::make_unique<environment_extra>();
        return *extra;
    }
    multitable_rows& table() {
        if (!rows) rows = std::make_unique<multitable_rows>();
        return *rows;
    }
};

class converter {
  public:
    // Writes through w; warnings go to diag, and included files are read
    // through files.
    converter(const document_facts& facts, const block_start& start, page_state& page,
              man_writer& w, diagnostics& diag, source_files& files);
    // Converts text, whose first line is line first_line of file.
    void convert(std::string_view text, long first_line);
    // Converts texts one after the other as one text: an environment
    // opened in one may be closed in a later one.  Each begins a new
    // paragraph, with the definitions in force where it begins and inside
    // the environments that were open there.
    void convert_spans(const std::vector<const text_span*>& spans);

  private:
    struct input {
        const char* p;
        const char* end;
        std::string_view file; // the name in warnings (empty: a macro's text)
        std::string_view path; // the name the file was opened by
        long line;
        std::unique_ptr<std::string> owned; // the text, when it is not the source's
        bool at_line_start;
        bool macro_text;       // an expansion: its line ends count nowhere
        bool argument = false; // a copy of text read elsewhere (not a file)
        // The end of the run of words last found from run_from: from any
        // place up to it, the run ends there too.
        const char* run_from = nullptr;
        const char* run_end = nullptr;
        // Once url_known, the first "://" of that run not yet passed (null:
        // none).
        bool url_known = false;
        const char* url_at = nullptr;
        // The files it is read in (those of the input below, and its own
        // when reads_file).
        const read_link* files = nullptr;
        bool reads_file = false; // a file's text, or the copying text
    };
    // An open brace command: what its closing brace undoes.
    struct frame {
        int saved_code;   // the code-context depth before it
        style st;         // what it did
        bool font_pushed; // it opened a font
    };

    // ---- reading
    // Every input is pushed and popped through these, which keep the
    // files being read.  reads_file: in is a file's text (or a piece of
    // one), or the copying text, not a copy or an argument.
    void push_input(input in, bool reads_file);
    void pop_input();
    // Pushes an input that only names where text read in files stood
    // (a footnote's or caption's text, read after it); files are those
    // of the footnote or caption being read from now on.
    void push_place(const read_link* files, std::string_view file, std::string_view path,
                    long line);
    void push_text(std::string text, bool macro_text);
    bool code_words(std::string_view text);
    bool code_display_run(input& in);
    void run(std::size_t floor);
    // at_line: the line the text stands on, when it is not the one being
    // read (a line command's argument: its line end has been read).
    void render(std::string_view text, bool counts_lines = false, long at_line = 0);
    // Why an argument of size bytes would be written as text, or null.
    const char* argument_bound(std::size_t size) const;
    std::string_view rest_of_line();
    // The same for a line that is dropped: nothing of it is looked at.
    void skip_rest_of_line();
    std::string_view collect_braced(bool* closed);
    // Past the blanks here and the line end after them: inline, since
    // every space of the text comes here.
    void skip_blanks_and_line_end() {
        input& in = inputs_.back();
        while (in.p < in.end && is_blank(*in.p))
            ++in.p;
        if (in.p < in.end && *in.p == '\n') {
            ++in.p;
            in.at_line_start = true;
            if (!in.macro_text) ++in.line;
        }
    }
    long line() const;
    std::string_view file() const;
    void warn(std::string_view text);
    // The writer has dropped a control character (at_line: where, when
    // not the line being read).
    void control_dropped(long at_line = 0);

    // ---- text
    void text_byte(char c);
    void text_run();
    // (lines: the line ends in it; last_line: where the last one begun in
    // it begins, or unchanged)
    const char* prose_end(const input& in, long* lines, const char** last_line) const;
    void hyphens();
    void quote(char c);
    void non_ascii();
    void whitespace();
    text_context ctx() const { return code_ > 0 ? text_context::code : text_context::prose; }

    // ---- commands
    // The command table's rows name the handlers below.
    friend struct command_table;
    void command();
    void line_start();
    // Whether @NAME, first on a line, is an index of the document's own.
    bool line_index(std::string_view name);
    // Calls row's line handler for @NAME, the input just after NAME.
    void line_command(std::string_view name, const command_row& row, const char* after);
    // Definitions made in the block (@set, @macro, ...): whether name is one.
    bool definition_command(std::string_view name);
    // Whether the region of the conditional @NAME REST is read.
    bool condition_included(std::string_view name, std::string_view rest) const;
    // @include and @verbatiminclude.
    void include_command(std::string_view name);
    frame style_frame(style st);
    void push_frame(const frame& f, std::string_view name);
    // Closes the brace commands open above floor, with a warning.
    void close_frames(std::size_t floor);
    void close_brace();
    void close_frame(const frame& f);
    bool plain_argument(const frame& f);
    bool argument_in_one_step(style st);
    std::string_view plain_words_here(bool one_word) const;
    std::string_view code_word_here(bool* stops, bool* words) const;
    void code_word_written(std::string_view text, bool stops, bool words);
    void heading(const command_row& row, std::string_view title);
    void item(item_kind which);
    // Writes a table entry's tag with the table's item formatter (split:
    // the tag's pieces where it is a short code word, if known).
    void item_tag(const environment& e, std::string_view tag, long item_line,
                  const code_tag* split);
    // Whether tag, read inside the brace command formatter, reads the same
    // when the command's frame is opened around it directly.
    bool tag_reads_alone(std::string_view formatter, std::string_view tag) const;
    void end_environment(std::string_view name);
    void open_environment(const command_row& row, std::string_view rest);
    void close_environment(environment& e);
    void close_block(environment& e, bool paragraph);
    void open_nofill(environment& e, bool indented, std::string_view request);
    void close_nofill(environment& e, std::string_view request);
    void definition(std::string_view name, const command_row& row, std::string_view rest);
    // Reads the braced argument of a command read whole; false (warned)
    // when there is none.
    bool braced_argument(const command_row& row, std::string_view* raw, long* line);

    // ---- the handlers of the command table (see commands.h)
    // In running text.
    void brace_command(const command_row& row);
    void glyph(const command_row& row);
    void today(const command_row& row);
    void accent(const command_row& row);
    void collected(const command_row& row);
    void value_command(const command_row& row);
    void verb_command(const command_row& row);
    void literal_symbol(const command_row& row);
    void glyph_symbol(const command_row& row);
    void sentence_symbol(const command_row& row);
    void colon_symbol(const command_row& row);
    void nothing(const command_row& row);
    void forced_break(const command_row& row);
    void space_symbol(const command_row& row);
    void item_in_text(const command_row& row);
    void comment_in_text(const command_row& row);
    // Arguments read whole.
    void reference(const command_row& row, std::string_view raw, std::string_view lead);
    void reference_lead(std::string_view lead);
    bool quoted_reference(std::string_view lead, std::string_view label, bool label_plain,
                          std::string_view manual);
    void put_pieces(const prose_piece* pieces, std::size_t count);
    void xref_arg(const command_row& row, std::string_view raw, long line);
    void pxref_arg(const command_row& row, std::string_view raw, long line);
    void ref_arg(const command_row& row, std::string_view raw, long line);
    void inforef_arg(const command_row& row, std::string_view raw, long line);
    void link_arg(const command_row& row, std::string_view raw, long line);
    void url_arg(const command_row& row, std::string_view raw, long line);
    void email_arg(const command_row& row, std::string_view raw, long line);
    void anchor_arg(const command_row& row, std::string_view raw, long line);
    void abbreviation_arg(const command_row& row, std::string_view raw, long line);
    void footnote_arg(const command_row& row, std::string_view raw, long line);
    void image_arg(const command_row& row, std::string_view raw, long line);
    void code_point_arg(const command_row& row, std::string_view raw, long line);
    void dotless_arg(const command_row& row, std::string_view raw, long line);
    void caption_arg(const command_row& row, std::string_view raw, long line);
    void inlinefmt_arg(const command_row& row, std::string_view raw, long line);
    void inlinefmtifelse_arg(const command_row& row, std::string_view raw, long line);
    void inlineifset_arg(const command_row& row, std::string_view raw, long line);
    void inlineifclear_arg(const command_row& row, std::string_view raw, long line);
    // First on a line.
    void drop_line(const command_row& row, std::string_view name);
    void skip_line(const command_row& row, std::string_view name);
    void heading_line(const command_row& row, std::string_view name);
    void definition_line(const command_row& row, std::string_view name);
    void environment_line(const command_row& row, std::string_view name);
    void conditional_line(const command_row& row, std::string_view name);
    void item_line(const command_row& row, std::string_view name);
    void end_line(const command_row& row, std::string_view name);
    void center_line(const command_row& row, std::string_view name);
    void exdent_line(const command_row& row, std::string_view name);
    void sp_line(const command_row& row, std::string_view name);
    void noindent_line(const command_row& row, std::string_view name);
    void raise_sections_line(const command_row& row, std::string_view name);
    void lower_sections_line(const command_row& row, std::string_view name);
    void definitions_line(const command_row& row, std::string_view name);
    void insertcopying_line(const command_row& row, std::string_view name);
    void author_line(const command_row& row, std::string_view name);
    void include_line(const command_row& row, std::string_view name);
    // Environments.
    bool open_table(environment& e, std::string_view rest);
    bool open_itemize(environment& e, std::string_view rest);
    bool open_enumerate(environment& e, std::string_view rest);
    bool open_multitable(environment& e, std::string_view rest);
    bool open_verbatim(environment& e, std::string_view rest);
    bool open_example(environment& e, std::string_view rest);
    bool open_display_block(environment& e, std::string_view rest);
    bool open_format(environment& e, std::string_view rest);
    bool open_quotation(environment& e, std::string_view rest);
    bool open_indented(environment& e, std::string_view rest);
    bool open_plain(environment& e, std::string_view rest);
    bool open_cartouche(environment& e, std::string_view rest);
    bool open_float(environment& e, std::string_view rest);
    void close_list(environment& e);
    void close_multitable(environment& e);
    void close_example(environment& e);
    void close_nofill_display(environment& e);
    void close_quotation(environment& e);
    void close_indented(environment& e);
    void close_plain(environment& e);
    void close_float(environment& e);

    void skip_region(std::string_view name);
    void verbatim_lines(std::string_view end_name);
    int open_display(bool indented);
    void close_display(int insets);
    void multitable_cell_end(environment& e);
    void multitable_row_end(environment& e);
    void write_tp_row(const multitable_rows& t, std::size_t row);
    void write_multitable(environment& e);
    void cut_multitable(environment& outer);
    // The punctuation right after a link, read with it.
    std::string_view take_link_punctuation();
    void url_text(std::string_view url, bool breaks = true);
    bool expand_macro(std::string_view name, const char* after);
    bool line_macro_args(const macro_definition& def, const char* call,
                         std::vector<std::string>* args);
    const std::string_view* value(std::string_view name) const;
    const macro_definition* macro(std::string_view name) const;
    std::size_t expansion_budget() const;
    std::string expansion_too_large() const;
    const std::string* alias(std::string_view name) const;
    const std::pair<std::string, std::string>* enclosure(std::string_view name) const;
    // Whether any macro, alias or enclosure is defined, here or in the
    // document: without one, a command's name needs no look-up of them.
    bool user_commands() const { return user_commands_; }
    bool is_index_command(std::string_view name) const;
    bool is_defined_index(std::string_view name) const;
    int heading_level_floor(std::string_view text) const;

    const document_facts& facts_;
    block_start start_;
    page_state& page_;
    man_writer& w_;
    diagnostics& diag_;
    source_files& files_;
    std::vector<input> inputs_;
    std::deque<frame> frames_; // a deque: deep nesting never copies it whole
    // The brace opened first of those still open above frame_floor_ (the
    // frames the block or the argument being read started with).
    struct opener {
        std::string name; // the command, or "{"
        std::string_view file;
        long line = 0;
    };
    opener first_open_;
    std::size_t frame_floor_ = 0;
    std::deque<environment> envs_;    // a deque: deep nesting never copies it whole
    int code_ = 0;                    // depth of code contexts
    int no_sentence_ = 0;             // inside @var, @abbr or @acronym: no sentence ends
    bool candidate_ = false;          // the last text may end a sentence
    bool option_word_ = false;        // inside a word that started with a hyphen run
    bool url_word_ = false;           // inside a URL written as plain text
    bool abbreviation_ = false;       // the sentence end candidate is "e.g." or "i.e."
    const char* brace_end_ = nullptr; // just after the last closing brace of a command
    char prev_ = ' ';                 // the last source character of text
    long command_line_ = 0;           // the line of the line command being read
    int shallowest_ = 1;              // the heading level written as .SS
    int section_shift_ = 0;           // @raisesections / @lowersections
    bool last_was_center_ = false;    // the previous line was @center
    int fragment_depth_ = 0;          // nesting of rendered arguments
    std::size_t env_floor_ = 0;       // environments below this were opened outside the argument
    std::size_t fragment_bytes_ = 0;  // bytes of their texts held now
    std::size_t rendered_bytes_ = 0;  // bytes of argument text read so far, in all
    bool in_title_ = false;           // the document's title is being written
    signed char title_plain_ = -1;    // the title is plain words (-1: not known yet)
    void write_title();
    bool warned_depth_ = false; // the too-deep warning has been given
    // This block's footnotes, read after the block.  Their texts lie one
    // after the other in footnote_text_; where each stood (the file for
    // warnings, and the files being read, since an @include of one of
    // them in the text is a cycle) is shared by the footnotes that stood
    // in the same place.
    struct footnote_place {
        std::string_view file, path;
        const read_link* files = nullptr;
        bool operator==(const footnote_place&) const = default;
    };
    struct footnote {
        std::size_t start; // in footnote_text_
        std::size_t length;
        long line;         // of its opening brace
        std::size_t place; // in footnote_places_
    };
    std::string footnote_text_;
    std::vector<footnote_place> footnote_places_;
    std::vector<footnote> footnotes_;
    // The files of the footnote, caption or author being read (null: none).
    const read_link* footnote_files_ = nullptr;
    // The files being read and those each input was read in.
    read_files read_;
    // The files the text here is read in: those of the inputs above the
    // footnote or caption being read, and that one's.
    const read_link* files_here() const {
        return inputs_.empty() ? footnote_files_ : inputs_.back().files;
    }
    // Whether in reads the copying text; whether the copying text is being
    // read here (also by a footnote, caption or author written in it).
    bool is_copying_text(const input& in) const;
    bool in_copying_text();
    // Renders text that was read in files, away from them (after the
    // block, its warnings name file and line).
    void render_from(std::string_view text, const read_link* files, std::string_view file,
                     long line);
    long first_footnote_ = 0;
    std::size_t footnotes_done_ = 0; // footnotes_ written so far
    bool writing_footnotes_ = false;
    void footnotes_here();
    void write_footnotes(bool after_block);
    // Definitions made inside the block.
    // (A name absent from these falls back to the document's definitions;
    // a name present with no value was cleared here.)
    template <class T>
    using local_map = std::unordered_map<std::string, std::optional<T>, name_hash, std::equal_to<>>;
    local_table<std::string_view> set_here_;
    local_table<bool> indices_here_;
    local_map<macro_definition> macros_here_;
    local_map<std::string> aliases_here_;
    local_map<std::pair<std::string, std::string>> enclosures_here_;
    // What user_commands() answers: the document's definitions are all
    // read before a block is, and the block's only ever grow.
    bool user_commands_ =
        !facts_.macros.empty() || !facts_.aliases.empty() || !facts_.enclosures.empty();
    std::size_t expanded_bytes_ = 0;
    std::vector<std::string> macro_stack_;
    // The name line_index last found to be an index of the document's
    // own, where the block defines none (entries come in runs), and the
    // point of the document where it was looked up.
    struct index_seen {
        char name[16];
        std::size_t size = 0;
        std::uint64_t point = 0;
    } index_seen_;
    const char* line_begin_ = nullptr; // the first non-blank byte of the line being read
    const char* stop_ = nullptr;       // reading ends at this line (see text_span::stop)
};

} // namespace manfill::extended
