#!/usr/bin/env bash
# Converts every manual of the real-world corpus and checks the result:
#
#   check_corpus.sh MANFILL CORPUS_DIR extended|default
#
# Each manual is a folder NAME/ holding NAME.man.in and NAME.texi; manfill
# runs inside it (the manuals include files by relative names) and writes
# to a scratch folder, since the corpus is read-only.
#
# extended: `manfill --extended` must exit 0 with nothing on standard
#   error; the page must lint silent under groff -ww and mandoc -W warning,
#   but for mandoc's "cannot parse date" on line 2, after the generated-by
#   comment (the templates' .TH lines
#   carry dates such as "15 August 2026"); and the page as groff and mandoc
#   render it must show no Texinfo left over: no command name followed by a
#   brace, no line beginning with @end or @item, no quote pulled off its
#   word, no block reference left unexpanded.
# default: manfill must exit 0 and write a page (its warnings are expected).
set -u

if [ $# -ne 3 ]; then
    echo "usage: check_corpus.sh MANFILL CORPUS_DIR extended|default" >&2
    exit 2
fi
manfill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
corpus=$2
mode=$3

if [ ! -d "$corpus" ]; then
    echo "FAIL: no corpus at $corpus: these tests need the real manuals of" \
        "tests/corpus/manuals" >&2
    exit 1
fi
case "$mode" in
    extended) mode_args=(--extended) ;;
    default) mode_args=() ;;
    *) echo "unknown mode '$mode'" >&2; exit 2 ;;
esac
if [ "$mode" = extended ]; then
    missing=0
    for tool in groff:groff mandoc:mandoc col:bsdextrautils; do
        if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
            echo "FAIL: ${tool%%:*} is not installed; install it with:" \
                "apt-get install -y ${tool#*:}" >&2
            missing=1
        fi
    done
    [ "$missing" -eq 0 ] || exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
manuals=0
fail() {
    echo "FAIL: $name: $*"
    failures=$((failures + 1))
}

source "$(dirname "${BASH_SOURCE[0]}")/page_checks.sh"

for dir in "$corpus"/*/; do
    name=$(basename "$dir")
    [ -f "$dir/$name.man.in" ] && [ -f "$dir/$name.texi" ] || continue
    manuals=$((manuals + 1))
    page=$scratch/$name.1
    err=$scratch/$name.err
    (cd "$dir" && "$manfill" "${mode_args[@]}" "$name.man.in" "$name.texi") \
        >"$page" 2>"$err" </dev/null
    status=$?
    if [ "$status" -ne 0 ]; then
        fail "exit status $status"
        show "$err"
        continue
    fi
    if [ ! -s "$page" ]; then
        fail "empty page"
        continue
    fi
    [ "$mode" = extended ] || continue

    if [ -s "$err" ]; then
        fail "standard error is not empty:"
        show "$err"
    fi

    check_page "$name" "$page"
done

if [ "$manuals" -eq 0 ]; then
    echo "FAIL: no manual (NAME/NAME.man.in and NAME/NAME.texi) in $corpus"
    exit 1
fi
if [ "$failures" -ne 0 ]; then
    echo "$failures failures in $manuals manuals ($mode mode)"
    exit 1
fi
echo "$manuals manuals pass ($mode mode)"
