#!/usr/bin/env bash
# Line coverage of src/extended and src/driver reached by fuzzer inputs.
#
#   fuzz/coverage.sh BUILD CORPUS...
#
# BUILD is a build folder configured with
#   CXX=clang++ cmake -S . -B BUILD -DMANFILL_FUZZ=ON -DMANFILL_FUZZ_COVERAGE=ON -DMANFILL_TESTS=OFF
# and CORPUS folders (or files) of inputs.  The inputs run a hundred to a
# process; the inputs of a process that crashes (a known crash not fixed
# yet) run again one to a process, so only the crashing input's counts are
# lost.  Prints llvm-cov's report of each folder, then the totals.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
shift
target=$build/fuzz/manfill_fuzz
tool() {
    local name
    for name in "$1" "$1"-{20..11}; do
        if command -v "$name" >/dev/null 2>&1; then
            echo "$name"
            return
        fi
    done
    echo "fuzz/coverage.sh: $1 not found (Debian package llvm)" >&2
    exit 1
}
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$@" -type f >"$work/inputs"
echo "$(wc -l <"$work/inputs") inputs"
run() { # the inputs named in file $1
    local list=$1
    # shellcheck disable=SC2046
    LLVM_PROFILE_FILE="$work/%p.profraw" "$target" -runs=0 -timeout=120 -rss_limit_mb=4096 \
        $(cat "$list") >/dev/null 2>&1
}
split -l 100 "$work/inputs" "$work/part."
lost=0
for part in "$work"/part.*; do
    if ! run "$part"; then
        while read -r input; do
            echo "$input" >"$work/one"
            run "$work/one" || lost=$((lost + 1))
        done <"$part"
    fi
done
echo "$lost inputs crashed (their counts are lost)"
"$profdata" merge -sparse -o "$work/all.profdata" "$work"/*.profraw
others='diagnostics|prescan|translator|writer'
for folder in extended driver; do
    case $folder in
    extended) skip="$others|driver" ;;
    driver) skip="$others|extended" ;;
    esac
    echo "== src/$folder"
    "$cov" report "$target" -instr-profile="$work/all.profdata" \
        -ignore-filename-regex="/usr/|/src/($skip)/|manfill_fuzz\.cpp|/include/manfill/"
done
