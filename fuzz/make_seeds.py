#!/usr/bin/env python3
"""Cuts the blocks of the corpus manuals into fuzzer seeds.

    fuzz/make_seeds.py [--out fuzz/corpus]

Each block of each manual in tests/corpus/manuals becomes one seed, or
several when it is too long for the fuzzer's -max_len: it is cut at blank
lines outside environments where it can be, at any blank line where it
cannot.  A seed is an input of the fuzz target (see manfill_fuzz.cpp):

    MODE-BYTE  template %%%%  source %%%%  inc.texi [%%%% flags]

The template names the block and the document values; the source is the
manual's header (its @set, @clear, index and macro lines, with its
@include lines pointing at inc.texi) and the block; inc.texi holds the
files the manual includes (its version.texi, and config.texi for sed),
which also hold the blocks UPDATED and VERSION.  Comment lines are left out
to keep seeds small.  The mode byte takes turns over the extended mode's
ways of writing the page and searching includes; every fourth seed runs
the default mode, and every third has -D and -U flags.

Seeds are written as manual-BLOCK-N; older seeds of that form are removed
first, other files in the folder stay.
"""

import argparse
import pathlib
import re

MAX_SEED = 4000  # under the -max_len=4096 of CI and of long runs
SEP = b"%%%%\n"

ROOT = pathlib.Path(__file__).resolve().parent.parent
MANUALS = ROOT / "tests" / "corpus" / "manuals"

# Environments: a cut inside one would leave it open in one seed and its
# @end alone in the next.  Used only to prefer cut points.
ENVIRONMENTS = set(
    """example smallexample display smalldisplay format smallformat lisp
    smalllisp quotation smallquotation indentedblock smallindentedblock
    cartouche group flushleft flushright raggedright itemize enumerate table
    ftable vtable multitable verbatim ignore iftex ifinfo ifnottex ifhtml
    ifnothtml ifplaintext ifnotplaintext ifdocbook ifxml iflatex ifset
    ifclear ifcommanddefined ifcommandnotdefined tex html menu detailmenu
    direntry copying titlepage float macro rmacro linemacro deffn deffnx
    deftypefn defvr deftypevr deftp defun defmac defspec defvar defopt
    deftypefun deftypevar defop deftypeop defmethod deftypemethod defivar
    deftypeivar defcv deftypecv displaymath documentdescription""".split()
)
HEADER_COMMANDS = re.compile(
    rb"@(set|clear|syncodeindex|synindex|defcodeindex|defindex|alias|definfoenclose)\b"
)


def strip_comments(lines):
    return [l for l in lines if not re.match(rb"@(c|comment)(\s|$)", l)]


def header(lines):
    """The manual's lines before its first block that set what blocks read."""
    out, in_macro, included = [], False, False
    for line in lines:
        if line.startswith(b"@c !BEGIN"):
            break
        if re.match(rb"@(r|line)?macro\b", line):
            in_macro = True
        if in_macro:
            out.append(line)
            in_macro = not line.startswith(b"@end ")
        elif line.startswith(b"@include "):
            if not included:
                out.append(b"@include inc.texi\n")
            included = True
        elif HEADER_COMMANDS.match(line):
            out.append(line)
    return out


def blocks(lines):
    """(name, lines) of each block."""
    name, body = None, []
    for line in lines:
        m = re.match(rb"@c !BEGIN (\S+)", line)
        if m:
            name, body = m.group(1).decode(), []
        elif line.startswith(b"@c !END"):
            if name is not None:
                yield name, body
            name = None
        elif name is not None:
            body.append(line)


def chunks(lines, budget):
    """Cuts lines into pieces of at most budget bytes (a longer single line
    is a piece of its own), preferring blank lines outside environments."""
    pieces, piece, size, depth, last_cut, last_any = [], [], 0, 0, None, None
    for line in lines:
        m = re.match(rb"@(end )?([a-z]+)", line)
        if m and m.group(2).decode() in ENVIRONMENTS:
            depth += -1 if m.group(1) else 1
            depth = max(depth, 0)
        piece.append(line)
        size += len(line)
        if line.strip() == b"":
            last_any = len(piece)
            if depth == 0:
                last_cut = len(piece)
        if size > budget:
            cut = last_cut or last_any or len(piece) - 1 or 1
            pieces.append(piece[:cut])
            piece = piece[cut:]
            size = sum(map(len, piece))
            last_cut = last_any = None
    if piece:
        pieces.append(piece)
    return pieces


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=str(ROOT / "fuzz" / "corpus"))
    out = pathlib.Path(parser.parse_args().out)
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("manual-*"):
        old.unlink()
    turn = 0
    for folder in sorted(p for p in MANUALS.iterdir() if p.is_dir()):
        main_file = folder / (folder.name + ".texi")
        lines = main_file.read_bytes().splitlines(keepends=True)
        inc = b""
        for name in ("version.texi", "config.texi"):
            if (folder / name).exists():
                inc += b"".join(strip_comments((folder / name).read_bytes().splitlines(True)))
        head = b"".join(header(lines))
        for name, body in blocks(lines):
            template = (
                '.TH T 1 "@UPDATED@" "v@VERSION@"\n.SH %s\n@%s@\n' % (name, name)
            ).encode()
            begin, end = ("@c !BEGIN %s\n" % name).encode(), b"@c !END\n"
            fixed = 1 + len(template) + len(head) + len(begin) + len(end) + len(inc)
            fixed += 3 * len(SEP) + 40
            for n, piece in enumerate(chunks(strip_comments(body), MAX_SEED - fixed)):
                turn += 1
                # Bits 1-5 step through the ways of writing the page and
                # searching includes.
                mode = ((turn * 7) % 32) << 1
                mode |= 0 if turn % 4 == 0 else 1
                seed = bytes([mode]) + template + SEP + head + begin + b"".join(piece)
                seed += end + SEP + inc
                if turn % 3 == 0:
                    seed += SEP + b"VERSION 9.9-fuzz\n!EDITION\ntxicodequoteundirected\n"
                path = out / ("manual-%s-%s-%d" % (folder.name, name, n + 1))
                if len(seed) > 4096:
                    print("%s: %d bytes, over -max_len" % (path.name, len(seed)))
                path.write_bytes(seed)


if __name__ == "__main__":
    main()
