#!/usr/bin/env bash
# Pins the extended mode's whole output while its code is rewritten:
#
#   check.sh MANFILL GEN_INPUT             compare with expected.sha256
#   check.sh --update MANFILL GEN_INPUT    rewrite expected.sha256
#   check.sh --against OLD MANFILL GEN_INPUT
#                                          run OLD and MANFILL on every
#                                          input and show where they differ
#
# GEN_INPUT is bench's input generator (bench/gen_input in the build).
# The inputs:
#   extended/CASE   every case folder of tests/extended, run the way
#                   tests/run_case.sh runs it (its setup.sh, then its cmd or
#                   "$MANFILL" t.man doc.texi, in a scratch copy);
#   corpus/NAME     every manual of tests/corpus/manuals with --extended;
#   corpus-t2p/NAME every page that tests/corpus-t2p makes (binutils' and
#                   gprof's man regions, and sed's manual by nodes);
#   bench/KIND      every kind of gen_input at 200 kB, with --extended;
#   generated/SEED  documents of gen_doc.awk (fixed seeds), with --extended.
# A run's record is the sha256 of its standard output, standard error and
# exit status; expected.sha256 holds one line per input: that digest, the
# digest of the input (its files and command) and the input's name.  So a
# mismatch tells a changed output from a changed input.
#
# The environment is fixed (LC_ALL=C, TZ=UTC, a SOURCE_DATE_EPOCH for
# @today), so the records do not depend on the machine or the date.
# The commands are sh text run later with $MANFILL set: single quotes on purpose.
# shellcheck disable=SC2016
set -u

usage() {
    echo "usage: check.sh [--update | --against OLD_MANFILL] MANFILL GEN_INPUT" >&2
    exit 2
}
mode=check
old=
case "${1:-}" in
--update) mode=update; shift ;;
--against)
    mode=against
    [ $# -ge 2 ] || usage
    old=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    shift 2
    ;;
esac
[ $# -eq 2 ] || usage
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
manfill=$(abs "$1")
gen_input=$(abs "$2")
for tool in "$manfill" "$gen_input" ${old:+"$old"}; do
    [ -x "$tool" ] || { echo "check.sh: $tool is not an executable" >&2; exit 2; }
done
if ! command -v sha256sum >/dev/null 2>&1; then
    echo "FAIL: sha256sum is not installed; install it with: apt-get install -y coreutils" >&2
    exit 1
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tests=$(dirname "$here")
list=$here/expected.sha256

export LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH=1767225600
unset MANFILL_PROPERTY_SEED MANFILL_PROPERTY_COUNT

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

made= # how the folder of a generated input was made, for the hint

# The digest of what comes on standard input.
digest() {
    local d
    d=$(sha256sum)
    echo "${d%% *}"
}

# The digest of a folder's files (names and bytes) and of a command line.
input_digest() { # DIR COMMAND
    local f files=()
    cd "$1" || return 1
    for f in **; do
        [ -f "$f" ] && files+=("$f")
    done
    { sha256sum -- "${files[@]}"; printf -- '-- command\n%s\n' "$2"; } | digest
    cd "$scratch" || return 1
}
shopt -s globstar dotglob nullglob
printf '\n-- stderr\n' >"$scratch/between"

# run_one BINARY DIR SETUP COMMAND COPY RECORD: runs COMMAND (sh syntax,
# $MANFILL set to BINARY) in DIR, or in a scratch copy of it when COPY is
# 1, after SETUP; writes its standard output, standard error and exit
# status, one after the other, to RECORD.
run_one() {
    local dir=$2 status
    if [ "$5" = 1 ]; then
        rm -rf "$scratch/work"
        cp -a "$dir" "$scratch/work"
        dir=$scratch/work
        rm -f "$dir/expected.out" "$dir/expected.err" "$dir/expected.status"
    fi
    cd "$dir" || return 1
    if [ -n "$3" ] && ! sh -c "$3" >/dev/null 2>&1 </dev/null; then
        echo "setup failed in $2: $3"
        cd "$scratch" || exit 1
        return 1
    fi
    MANFILL=$1 sh -c "$4" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    cd "$scratch" || exit 1
    printf -- '\n-- status %s\n' "$status" | cat out between err - >"$6"
}

declare -A want_out want_in
if [ -f "$list" ]; then
    while read -r o i n; do
        [ -n "${n:-}" ] || continue
        case "$o" in '#'*) continue ;; esac
        want_out[$n]=$o
        want_in[$n]=$i
    done <"$list"
fi
declare -A seen
new_list=$scratch/new.sha256
: >"$new_list"
failures=0
runs=0

# check NAME DIR SETUP COMMAND [COPY]: one input.  DIR is where the
# command runs, in a copy when COPY is 1 (for commands that write files);
# SETUP, run first, may make inputs there.
check() {
    local name=$1 dir=$2 setup=$3 cmd=$4 copy=${5:-0} in out
    in=$(input_digest "$dir" "$setup"$'\n'"$cmd")
    seen[$name]=1
    runs=$((runs + 1))
    if ! run_one "$manfill" "$dir" "$setup" "$cmd" "$copy" "$scratch/record"; then
        echo "FAIL: $name: could not run (see above)"
        failures=$((failures + 1))
        return
    fi
    out=$(digest <"$scratch/record")
    printf '%s %s %s\n' "$out" "$in" "$name" >>"$new_list"
    case $mode in
    update) ;;
    against)
        run_one "$old" "$dir" "$setup" "$cmd" "$copy" "$scratch/old-record" || return
        if ! cmp -s "$scratch/old-record" "$scratch/record"; then
            echo "DIFFERS: $name (- old, + new; stdout, then stderr and status):"
            diff -u --label old --label new -a "$scratch/old-record" "$scratch/record" | head -n 40
            failures=$((failures + 1))
        fi
        ;;
    check)
        if [ -z "${want_out[$name]:-}" ]; then
            echo "NEW: $name has no record in expected.sha256 (not checked; --update adds it)"
        elif [ "$out" != "${want_out[$name]}" ]; then
            echo "FAIL: $name: the output differs from the record"
            if [ "$in" != "${want_in[$name]}" ]; then
                echo "  its input changed too (fixture, generator or command): if that is deliberate, run --update"
            fi
            echo "  reproduce: in ${made:-a copy of $dir}${setup:+, after: $setup}, run: $cmd"
            echo "  with MANFILL set to the binary, LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH;"
            echo "  or see the difference: check.sh --against OLD_MANFILL MANFILL GEN_INPUT"
            echo "  (standard error and status of this run:)"
            sed -n '/^-- stderr$/,$p' "$scratch/record" | head -n 8 | sed 's/^/    /'
            failures=$((failures + 1))
        fi
        ;;
    esac
}

# (a) The extended mode's case folders.
for dir in "$tests"/extended/*/; do
    dir=${dir%/}
    setup=
    [ -f "$dir/setup.sh" ] && setup='bash setup.sh'
    cmd='"$MANFILL" t.man doc.texi'
    [ -f "$dir/cmd" ] && cmd=$(cat "$dir/cmd")
    check "extended/$(basename "$dir")" "$dir" "$setup" "$cmd" 1
done

# (b) The corpus: the marked manuals, then the pages of man regions and
# of nodes as tests/corpus-t2p makes them.
for dir in "$tests"/corpus/manuals/*/; do
    dir=${dir%/}
    name=$(basename "$dir")
    [ -f "$dir/$name.man.in" ] && [ -f "$dir/$name.texi" ] || continue
    check "corpus/$name" "$dir" '' "\"\$MANFILL\" --extended $name.man.in $name.texi"
done
for entry in binutils:addr2line binutils:ar binutils:dlltool binutils:nm binutils:objcopy \
    binutils:objdump binutils:ranlib binutils:readelf binutils:size binutils:strings \
    binutils:strip binutils:elfedit binutils:windres binutils:windmc binutils:cxxfilt gprof:gprof; do
    folder=${entry%%:*}
    page=${entry#*:}
    check "corpus-t2p/$page" "$tests/corpus-t2p/$folder" '' \
        "\"\$MANFILL\" --extended --page=$page --source=binutils-2.40 --manual='GNU Development Tools' $folder.texi"
done
check corpus-t2p/sed-nodes "$tests/corpus/manuals/sed" \
    "grep -v '^@c !\\(BEGIN\\|END\\)' sed.texi >unmarked && mv unmarked sed.texi && printf '%s\\n' '.TH SED 1 2026-01-01 \"sed 4.9\"' '.SH NAME' 'sed \\- stream editor' '.SH DESCRIPTION' '@DESCRIPTION@' '.SH OPTIONS' '@OPTIONS@' '.SH \"EXIT STATUS\"' '@EXIT@' >sed.man" \
    "\"\$MANFILL\" --extended --block DESCRIPTION=Overview --block 'OPTIONS=Command-Line Options' --block 'EXIT=Exit status' sed.man sed.texi" 1

# (c) Every kind of bench's generator, at 200 kB.
# The kinds are those that the comment at the top of gen_input.cpp lists.
kinds=$(sed -n 's|^//   \([a-z][a-z]*\)  .*|\1|p' "$tests/../bench/gen_input.cpp")
[ -n "$kinds" ] || { echo "FAIL: no kinds found in bench/gen_input.cpp"; failures=$((failures + 1)); }
for kind in $kinds; do
    mkdir -p "$scratch/bench-$kind"
    (cd "$scratch/bench-$kind" && "$gen_input" "$kind" 200000) ||
        { echo "FAIL: gen_input $kind failed"; failures=$((failures + 1)); continue; }
    made="a folder where bench/gen_input $kind 200000 ran"
    check "bench/$kind" "$scratch/bench-$kind" '' '"$MANFILL" --extended t.man doc.texi'
done

# (d) Generated documents, each one block under a fixed template.
for seed in 1 2 3 4 5 6 7 8; do
    mkdir -p "$scratch/gen-$seed"
    awk -v seed=$seed -v count=12 -f "$here/gen_doc.awk" >"$scratch/gen-$seed/doc.texi"
    printf '%s\n' '.TH GEN 1 2026-01-02 "gen 1.0" "User Commands"' '.SH NAME' \
        'gen \- a generated page' '.SH DESCRIPTION' '@B@' >"$scratch/gen-$seed/t.man"
    made="a folder holding the template of check.sh as t.man and doc.texi from awk -v seed=$seed -v count=12 -f tests/differential/gen_doc.awk"
    check "generated/$seed" "$scratch/gen-$seed" '' '"$MANFILL" --extended t.man doc.texi'
done

case $mode in
update)
    {
        echo "# The extended mode's output on every input of check.sh: sha256 of the"
        echo "# run (stdout, stderr, status), sha256 of the input, name.  Rewritten by"
        echo "# tests/differential/check.sh --update MANFILL GEN_INPUT."
        cat "$new_list"
    } >"$list"
    echo "wrote $runs records to $list"
    exit 0
    ;;
check)
    for name in "${!want_out[@]}"; do
        if [ -z "${seen[$name]:-}" ]; then
            echo "FAIL: $name is in expected.sha256 but no longer an input (--update drops it)"
            failures=$((failures + 1))
        fi
    done
    ;;
esac
if [ "$failures" -ne 0 ]; then
    echo "$failures failures ($runs inputs)"
    exit 1
fi
echo "$runs inputs give the recorded output"
