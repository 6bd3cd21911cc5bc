#!/usr/bin/env bash
# Compares manfill's pages made from texi2pod's "@c man" regions with the
# pages the projects ship and with the texi2pod.pl + pod2man chain:
#
#   bench/t2p_compare.sh MANFILL CORPUS_T2P_DIR [TEXI2POD_PL]
#
# For every page of binutils/ and gprof/ (see the corpus' README) it prints
# one table row: manfill's warnings, lint messages (groff -ww and mandoc
# -W warning), the words of the shipped page (man -w PAGE) that manfill's
# page lacks, and the time of one page by manfill and by the peer chain
# (CPU time, user + system, averaged over 10 runs: the figure a loaded
# machine disturbs least).  The peer chain runs only where perl, pod2man and
# texi2pod.pl (third argument, or TEXI2POD_PL) are there; the shipped pages
# only where man-db finds them (Debian: binutils-common or binutils-doc).
# Words are compared as rendered by groff without hyphenation, as sets of
# lower-case words.  MISSING_WORDS=1 also lists the missing words.
set -u
manfill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
corpus=$(cd "$2" && pwd)
t2p=${3:-${TEXI2POD_PL:-}}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

have_peer=0
if [ -n "$t2p" ] && [ -f "$t2p" ] && command -v perl >/dev/null && command -v pod2man >/dev/null; then
    have_peer=1
fi

# cpu_ms COMMAND...: the CPU time of one run in ms, averaged over ten
# (perf stat's task-clock where perf works, else /usr/bin/time).
cpu_ms() {
    local t
    if perf stat -x, -e task-clock true >/dev/null 2>&1; then
        t=$(perf stat -x, -r 10 -e task-clock "$@" 2>&1 >/dev/null | grep task-clock | cut -d, -f1)
        printf '%.1f' "$t"
        return
    fi
    t=$( { /usr/bin/time -f '%U %S' bash -c 'for i in 1 2 3 4 5 6 7 8 9 10; do "$@" >/dev/null 2>&1; done' \
        cpu "$@"; } 2>&1 >/dev/null | tail -n 1)
    awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.1f", (a[1] + a[2]) * 100 }'
}

words() { # PAGE: its rendered words, one a line, lower case, sorted, distinct
    groff -K utf-8 -man -rHY=0 -Tutf8 -P-c "$1" 2>/dev/null | col -b -x |
        tr '[:upper:]' '[:lower:]' | tr -cs '[:alnum:]' '\n' | grep -v '^$' | sort -u
}

printf '| page | warnings | lint | shipped words missing | manfill ms | texi2pod+pod2man ms | ratio |\n'
printf '|---|---|---|---|---|---|---|\n'
for entry in binutils:addr2line binutils:ar binutils:dlltool binutils:nm binutils:objcopy \
    binutils:objdump binutils:ranlib binutils:readelf binutils:size binutils:strings \
    binutils:strip binutils:elfedit binutils:windres binutils:windmc binutils:cxxfilt gprof:gprof; do
    dir=$corpus/${entry%%:*}
    page=${entry#*:}
    out=$scratch/$page.1
    run_manfill() {
        (cd "$dir" && "$manfill" --extended --page="$page" --section=1 --source=binutils-2.40 \
            --manual="GNU Development Tools" "$(basename "$dir").texi")
    }
    run_manfill >"$out" 2>"$scratch/$page.err"
    warnings=$(wc -l <"$scratch/$page.err")
    lint=$({ groff -K utf-8 -man -ww -z -Tutf8 "$out" 2>&1; mandoc -Tlint -W warning "$out" 2>&1; } | wc -l)
    installed=$page
    [ "$page" = cxxfilt ] && installed=c++filt
    missing=n/a
    if shipped=$(man -w "$installed" 2>/dev/null) && [ -n "$shipped" ]; then
        zcat -f "$shipped" >"$scratch/$page.shipped.1"
        words "$scratch/$page.shipped.1" >"$scratch/$page.shipped.words"
        words "$out" >"$scratch/$page.words"
        comm -23 "$scratch/$page.shipped.words" "$scratch/$page.words" >"$scratch/$page.missing"
        missing=$(wc -l <"$scratch/$page.missing")
        if [ "${MISSING_WORDS:-0}" = 1 ] && [ "$missing" -gt 0 ]; then
            missing="$missing ($(tr '\n' ' ' <"$scratch/$page.missing"))"
        fi
    fi
    ms=$(cd "$dir" && cpu_ms "$manfill" --extended --page="$page" --section=1 --source=binutils-2.40 \
        --manual="GNU Development Tools" "$(basename "$dir").texi")
    peer_ms="not run"
    ratio=-
    if [ "$have_peer" = 1 ]; then
        peer_ms=$(cd "$dir" && cpu_ms sh -c 'perl "$1" -Dman "-D$2" <"$3" >"$4.pod" && pod2man \
            --center="GNU Development Tools" --release=binutils-2.40 --section=1 "$4.pod" >"$4.1"' \
            peer "$t2p" "$page" "$(basename "$dir").texi" "$scratch/$page.peer")
    fi
    [ "$have_peer" = 1 ] && ratio=$(awk -v a="$ms" -v b="$peer_ms" 'BEGIN { printf "1/%.0f", b / a }')
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$page" "$warnings" "$lint" "$missing" "$ms" "$peer_ms" "$ratio"
done
[ "$have_peer" = 1 ] || echo "(texi2pod.pl + pod2man not run: give texi2pod.pl's path and install perl and pod2man)"
