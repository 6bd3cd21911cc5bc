// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The manfill authors

#include "manfill/output.h"
#include "manfill/state.h"
#include "manfill/writer.h"

namespace manfill {

// The escape policy.  Every character of converted text reaches troff
// through emit_char, and nothing else in the program escapes text.
//
//  - Inside a table tag every space is dropped: the tag is one word.
//  - A period where troff would read it as the start of a control line is
//    guarded.  At the start of an italic or bold line (a font prefix is
//    owed there) it becomes ".I .\fI" or ".B .\fB": the macro takes the
//    period as its argument and the font switch after it keeps the rest of
//    the line in that font.  Anywhere else it becomes "\&.": the zero-width
//    "\&" is troff's own way to keep a period from starting a request.
//  - Inside @w{} and cross references, line ends become spaces and spaces
//    become "\ ", troff's unpaddable space, so the text is never broken.
//  - In headings and cross references, letters a-z are upper-cased; bytes
//    0x80-0xFF are left alone (no character set is assumed).
//  - Three characters mean something to troff and are replaced:
//      backslash    -> "\e"    the printable escape character; "\\" would be
//                              read twice on .SH, .B and .I lines
//      apostrophe   -> "\(aq"  the plain apostrophe; "\'" is an acute accent
//      grave accent -> "\`"    the grave accent, as written in man pages
//  - A line end puts the output at the start of a line; any other byte
//    takes it off.  A guarded period also leaves the line start behind, so
//    a second period or a request that follows is not glued onto it.
void emit_char(page_writer& w, unsigned char ch) {
    conversion_state_t& s = w.state;
    if (s.in_item_tag != 0 && ch == ' ') return;
    if (s.guard_period != 0 && ch == '.') {
        if (s.at_line_start != 0 && s.italic_depth != 0) {
            sink_literal(w.out, ".I .\\fI");
        } else if (s.at_line_start != 0 && s.bold_depth != 0) {
            sink_literal(w.out, ".B .\\fB");
        } else {
            sink_literal(w.out, "\\&.");
        }
        s.at_line_start = 0;
        s.guard_period = 0;
        return;
    }
    if (s.nobreak_depth != 0) {
        if (ch == '\n') ch = ' ';
        if (ch == ' ') sink_byte(w.out, '\\');
    }
    if (s.upper_case != 0 && ch >= 'a' && ch <= 'z')
        ch = static_cast<unsigned char>(ch - 'a' + 'A');
    switch (ch) {
    case '\\': sink_literal(w.out, "\\e"); break;
    case '\'': sink_literal(w.out, "\\(aq"); break;
    case '`': sink_literal(w.out, "\\`"); break;
    default: sink_byte(w.out, static_cast<char>(ch)); break;
    }
    const long at_start = ch == '\n' ? 1 : 0;
    s.at_line_start = at_start;
    s.guard_period = at_start;
}

void emit_plain_run(page_writer& w, const unsigned char* p, std::size_t n) {
    conversion_state_t& s = w.state;
    if (n == 0) return;
    if ((s.in_item_tag | s.nobreak_depth | s.upper_case) != 0) {
        // Tags, unbreakable text and upper case change bytes that are plain
        // elsewhere: emit_char's rules for bytes that are neither line ends
        // nor escaped, byte by byte.
        for (; n > 0; --n, ++p) {
            unsigned char ch = *p;
            if (s.in_item_tag != 0 && ch == ' ') continue;
            if (s.guard_period != 0 && ch == '.') {
                emit_char(w, ch);
                continue;
            }
            if (s.nobreak_depth != 0 && ch == ' ') sink_byte(w.out, '\\');
            if (s.upper_case != 0 && ch >= 'a' && ch <= 'z')
                ch = static_cast<unsigned char>(ch - 'a' + 'A');
            sink_byte(w.out, static_cast<char>(ch));
            s.at_line_start = 0;
            s.guard_period = 0;
        }
        return;
    }
    if (s.guard_period != 0 && *p == '.') {
        emit_char(w, *p++);
        if (--n == 0) return;
    }
    sink_write(w.out, reinterpret_cast<const char*>(p), n);
    s.at_line_start = 0;
    s.guard_period = 0;
}

void emit_run(page_writer& w, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const std::size_t k = plain_text_length(p, n);
        emit_plain_run(w, p, k);
        p += k;
        n -= k;
        if (n > 0) {
            emit_char(w, *p++);
            --n;
        }
    }
}

} // namespace manfill
