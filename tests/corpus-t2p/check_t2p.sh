#!/usr/bin/env bash
# Pages from manuals as the projects ship them, with no manfill markers:
#
#   check_t2p.sh MANFILL CORPUS_T2P_DIR CORPUS_DIR
#
# pages: every page of binutils/ and gprof/ (texi2pod's "@c man" regions,
#   see README.md) made with --page alone, as the project's build would:
#   exit 0, nothing on standard error, lint silent, no Texinfo left over
#   (the checks of tests/corpus/page_checks.sh), and the sections the
#   shipped page has.  groff's "cannot adjust line" is accepted: objdump's
#   and readelf's --dwarf=... option is one word longer than a line, which
#   breaks after its commas but has no space to adjust.
# nodes: sed's manual from the corpus with its block marker lines deleted
#   (the project's manual as it is), a page made with --block NAME=NODE:
#   the same checks, and each node's text is there without its heading.
set -u
if [ $# -ne 3 ]; then
    echo "usage: check_t2p.sh MANFILL CORPUS_T2P_DIR CORPUS_DIR" >&2
    exit 2
fi
manfill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
t2p=$(cd "$2" && pwd)
corpus=$(cd "$3" && pwd)
for tool in groff:groff mandoc:mandoc col:bsdextrautils; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        echo "FAIL: ${tool%%:*} is not installed; install it with: apt-get install -y ${tool#*:}" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $name: $*"
    failures=$((failures + 1))
}
source "$(dirname "${BASH_SOURCE[0]}")/../corpus/page_checks.sh"
LINT_ALLOW='cannot adjust line'

# make NAME DIR ARGS...: runs manfill in DIR; the page is $scratch/NAME.1.
make_page() {
    name=$1
    local dir=$2
    shift 2
    page=$scratch/$name.1
    (cd "$dir" && "$manfill" --extended "$@") >"$page" 2>"$scratch/$name.err" </dev/null
    local status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
    if [ -s "$scratch/$name.err" ]; then
        fail "standard error is not empty:"
        show "$scratch/$name.err"
    fi
    check_page "$name" "$page"
}

pages=0
for entry in binutils:addr2line binutils:ar binutils:dlltool binutils:nm binutils:objcopy \
    binutils:objdump binutils:ranlib binutils:readelf binutils:size binutils:strings \
    binutils:strip binutils:elfedit binutils:windres binutils:windmc binutils:cxxfilt gprof:gprof; do
    folder=${entry%%:*}
    make_page "${entry#*:}" "$t2p/$folder" --page="${entry#*:}" --source=binutils-2.40 \
        --manual="GNU Development Tools" "$folder.texi"
    pages=$((pages + 1))
    # The layout: NAME first, then what the regions make, SEE ALSO and
    # COPYRIGHT (in binutils.texi every page has both) last.
    want='NAME SYNOPSIS DESCRIPTION OPTIONS SEE ALSO COPYRIGHT'
    [ "$folder" = gprof ] && want='NAME SYNOPSIS DESCRIPTION OPTIONS FILES BUGS SEE ALSO COPYRIGHT'
    got=$(sed -n 's/^\.SH //p' "$page" | tr -d '"' | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || fail "sections are '$got', not '$want'"
    grep -q "^${name//+/\\+} \\\\- " "$page" || [ "$name" = cxxfilt ] ||
        fail "no NAME line '$name \\- ...'"
done

# Nodes of an unmarked manual.
mkdir "$scratch/sed"
cp "$corpus/sed/"*.texi "$scratch/sed/"
grep -v '^@c !\(BEGIN\|END\)' "$corpus/sed/sed.texi" >"$scratch/sed/sed.texi"
printf '%s\n' '.TH SED 1 2026-01-01 "sed 4.9"' '.SH NAME' 'sed \- stream editor' \
    '.SH DESCRIPTION' '@DESCRIPTION@' '.SH OPTIONS' '@OPTIONS@' '.SH "EXIT STATUS"' '@EXIT@' \
    >"$scratch/sed/sed.man"
make_page sed "$scratch/sed" --block DESCRIPTION=Overview --block 'OPTIONS=Command-Line Options' \
    --block 'EXIT=Exit status' sed.man sed.texi
for text in 'Normally sed is invoked like this' 'The full format for invoking sed is' \
    'An exit status of zero indicates success'; do
    grep -q "$text" "$scratch/sed.groff.txt" || fail "the page lacks '$text'"
done
# The nodes' own headings are not written; the page has the template's three.
if [ "$(grep -c '^\.S[HS]' "$page")" -ne 4 ]; then
    fail "headings other than the template's:"
    grep -n '^\.S[HS]' "$page" | head -5
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "$pages pages from man regions and a page from nodes pass"
