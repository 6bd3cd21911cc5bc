#!/usr/bin/env bash
# check-page.sh CHECK ARGS...: checks of manfill's own man page, one per
# CHECK, each run as a test of its own.
#
#   generate MANFILL TEMPLATE SOURCE WORKDIR PAGE
#       manfill makes the page in WORKDIR with status 0 and nothing on
#       stderr, the result is PAGE byte for byte (the built page is
#       current), and every block reference of TEMPLATE was replaced.
#       manfill runs with --extended when the manfill_add_page call in the
#       CMakeLists.txt beside TEMPLATE says EXTENDED, as the build does.
#   lint PAGE
#       groff formats PAGE with all warnings on and says nothing.
#   render PAGE VERSION
#       the formatted text has exactly the expected section headings, in
#       order, the option lines, the synopsis and VERSION in the footer.
#   install CMAKE BUILDDIR BUILD_TYPE INFO
#       "cmake --install" into a fresh prefix puts bin/manfill,
#       share/man/man1/manfill.1 and the licence there, and man(1) shows the
#       installed page; in a Release or MinSizeRel build the binary holds
#       no debug information; when INFO (the built Info manual) is not
#       empty, share/info/manfill.info is installed and is that manual.
#
# Exit status: 0 passed, 1 failed, 77 skipped (a tool it needs is missing).

set -u
prog=check-page

fail() {
    echo "$prog: FAIL: $*" >&2
    exit 1
}

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$prog: SKIP: $tool is not installed"
            exit 77
        fi
    done
}

tmp=$(mktemp -d -t check-page.XXXXXX) || exit 1
trap 'rm -rf "$tmp"' EXIT

check_generate() {
    local manfill=$1 template=$2 source=$3 workdir=$4 page=$5
    local status=0 mode=()
    if grep -q -x '[[:space:]]*EXTENDED[[:space:]]*' "$(dirname "$template")/CMakeLists.txt"; then
        mode=(--extended)
    fi
    (cd "$workdir" && "$manfill" "${mode[@]}" "$template" "$source") >"$tmp/page" 2>"$tmp/err" || status=$?
    [ "$status" -eq 0 ] || fail "manfill exited with status $status"
    if [ -s "$tmp/err" ]; then
        cat "$tmp/err" >&2
        fail "manfill wrote the lines above on stderr"
    fi
    cmp -s "$tmp/page" "$page" || fail "$page differs from a fresh run of manfill"

    # A reference that was not replaced (a misspelt name, a block lost in
    # the source) stays in the page below the same line as in the template.
    awk 'NR == FNR {
             if (FNR > 1 && $0 ~ /^@[A-Za-z0-9_]*@$/) pair[prev "\n" $0] = 1
             prev = $0
             next
         }
         FNR > 1 && (prev "\n" $0) in pair {
             print "check-page: the reference " $0 " was not replaced" > "/dev/stderr"
             bad = 1
         }
         { prev = $0 }
         END { exit bad }' "$template" "$tmp/page" || fail "unreplaced block references"
}

check_lint() {
    local page=$1
    need groff
    groff -man -Tutf8 -ww -z "$page" >"$tmp/lint" 2>&1
    if [ -s "$tmp/lint" ]; then
        cat "$tmp/lint" >&2
        fail "groff reported the lines above"
    fi
}

check_render() {
    local page=$1 version=$2
    need groff col
    groff -man -Tutf8 "$page" 2>/dev/null | col -b -x >"$tmp/text" || fail "groff failed"

    # Section headings are the lines that start in the first column and
    # hold only capitals and spaces.
    grep -E '^[A-Z][A-Z ]*$' "$tmp/text" >"$tmp/headings"
    printf '%s\n' NAME SYNOPSIS DESCRIPTION OPTIONS 'TEMPLATE SYNTAX' 'SOURCE SYNTAX' \
        CONVERSIONS 'EXTENDED MODE' DIAGNOSTICS 'EXIT STATUS' EXAMPLES NOTES 'SEE ALSO' >"$tmp/expected"
    if ! diff -u "$tmp/expected" "$tmp/headings" >&2; then
        fail "the section headings differ (expected, then found)"
    fi

    grep -q -E '^ +manfill - fill a man page template' "$tmp/text" || fail "no NAME line"
    grep -q -E '^ +manfill \[option\]\.\.\. template source$' "$tmp/text" || fail "no synopsis line"
    grep -q -E '^ +--extended$' "$tmp/text" || fail "no --extended option line"
    grep -q -E '^ +--help( |$)' "$tmp/text" || fail "no --help option line"
    grep -q -E '^ +--version$' "$tmp/text" || fail "no --version option line"
    tail -n 1 "$tmp/text" >"$tmp/footer"
    grep -q -F "manfill $version " "$tmp/footer" || fail "the footer does not show manfill $version"
    if grep -q @ "$tmp/footer"; then
        cat "$tmp/footer" >&2
        fail "the footer holds a reference that was not replaced"
    fi
}

check_install() {
    local cmake=$1 build=$2 build_type=$3 info=$4 prefix="$tmp/prefix"
    "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install" 2>&1 || {
        cat "$tmp/install" >&2
        fail "cmake --install failed"
    }
    [ -x "$prefix/bin/manfill" ] || fail "bin/manfill is not installed"
    [ -f "$prefix/share/man/man1/manfill.1" ] || fail "share/man/man1/manfill.1 is not installed"
    [ -f "$prefix/share/doc/manfill/LICENSE" ] || fail "share/doc/manfill/LICENSE is not installed"
    case $build_type in
    Release | MinSizeRel)
        need readelf
        if readelf -S "$prefix/bin/manfill" | grep -q '\.debug_'; then
            fail "the installed binary of a $build_type build holds debug information"
        fi
        ;;
    esac
    if [ -n "$info" ]; then
        [ -f "$prefix/share/info/manfill.info" ] || fail "share/info/manfill.info is not installed"
        cmp -s "$info" "$prefix/share/info/manfill.info" || fail "the installed Info manual is not the built one"
        grep -q -F 'File: manfill.info,  Node: Invoking manfill' "$prefix/share/info/manfill.info" ||
            fail "the Info manual has no node 'Invoking manfill'"
    fi

    need man col
    MANWIDTH=80 man -P cat -l "$prefix/share/man/man1/manfill.1" 2>/dev/null | col -b -x >"$tmp/shown"
    grep -q -x 'NAME' "$tmp/shown" || fail "man -l does not show the NAME section"
    grep -q -E '^ +manfill - fill a man page template' "$tmp/shown" || fail "man -l does not show the NAME line"
}

check=${1-}
case "$check" in
    generate) [ $# -eq 6 ] || fail "usage: $prog generate MANFILL TEMPLATE SOURCE WORKDIR PAGE"
              shift; check_generate "$@" ;;
    lint)     [ $# -eq 2 ] || fail "usage: $prog lint PAGE"
              shift; check_lint "$@" ;;
    render)   [ $# -eq 3 ] || fail "usage: $prog render PAGE VERSION"
              shift; check_render "$@" ;;
    install)  [ $# -eq 5 ] || fail "usage: $prog install CMAKE BUILDDIR BUILD_TYPE INFO"
              shift; check_install "$@" ;;
    *)        fail "usage: $prog generate|lint|render|install ARGS..." ;;
esac
echo "$prog: $check: ok"
