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

# show FILE: the file's first lines, indented, after a failure.
show() {
    sed -n '1,20{s/^/    /;p}' "$1"
    local n
    n=$(wc -l <"$1")
    [ "$n" -le 20 ] || echo "    ... ($n lines)"
}

# Rendered-text checks; $1 is the renderer's name, $2 the plain text.
check_rendered() {
    local what=$1 text=$2
    # A command name with its brace: "@code{", or the name alone as a
    # converter that drops the @ leaves it ("dots{}", "url{http...").
    local commands='dots|url|uref|email|code|var|samp|emph|strong|option|file|env|command|kbd|key'
    commands+='|sc|minus|xref|pxref|ref|inforef|abbr|acronym|cite|dfn|footnote|value|copyright'
    commands+='|asis|math|verb|w|r|t|b|i|sansserif|slanted|indicateurl|result|expansion|error'
    commands+='|equiv|print|point|bullet|enddots|tie|comma|registeredsymbol|today|U|sub|sup|anchor'
    if grep -nE "@[[:alpha:]]+\{|(^|[^[:alnum:]_\$])($commands)\{" "$text" >"$scratch/hits"; then
        fail "$what shows a Texinfo command with its brace:"
        show "$scratch/hits"
    fi
    if grep -nE '^[[:space:]]*@(end|item|itemx|tab|headitem)([[:space:]]|$)' "$text" >"$scratch/hits"; then
        fail "$what shows an @end/@item line:"
        show "$scratch/hits"
    fi
    # Quotes beside their words: an opening quote glued to the word before
    # it and parted from the one after ("the\` -f'"), or a typographic
    # quote facing a space.
    if grep -nE "[[:alnum:]][\`‘][[:space:]]|‘[[:space:]]|[[:space:]]’|[[:alnum:]]“[[:space:]]|[[:space:]]”[[:alnum:]]" \
        "$text" >"$scratch/hits"; then
        fail "$what shows a quote pulled off its word:"
        show "$scratch/hits"
    fi
    if grep -nE '@[A-Za-z0-9_-]+@' "$text" >"$scratch/hits"; then
        fail "$what shows a block reference left unexpanded:"
        show "$scratch/hits"
    fi
}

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

    groff -K utf-8 -man -ww -z -Tutf8 "$page" >/dev/null 2>"$scratch/groff.lint"
    if [ -s "$scratch/groff.lint" ]; then
        fail "groff -ww warns:"
        show "$scratch/groff.lint"
    fi
    mandoc -Tlint -W warning "$page" 2>&1 |
        grep -vE "^mandoc: [^:]*:2:[0-9]+: WARNING: cannot parse date, using it verbatim: TH " \
            >"$scratch/mandoc.lint"
    if [ -s "$scratch/mandoc.lint" ]; then
        fail "mandoc -Tlint warns:"
        show "$scratch/mandoc.lint"
    fi

    groff -K utf-8 -man -Tutf8 -P-c "$page" 2>/dev/null | col -b -x >"$scratch/$name.groff.txt"
    mandoc -Tutf8 "$page" 2>/dev/null | col -b -x >"$scratch/$name.mandoc.txt"
    check_rendered "groff's rendering" "$scratch/$name.groff.txt"
    check_rendered "mandoc's rendering" "$scratch/$name.mandoc.txt"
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
