#!/usr/bin/env bash
# Counts the instructions each mode executes on the generated manual, with
# valgrind's callgrind: a figure that, unlike a wall time, does not move
# with the machine's load.
#
#   bench/instructions.sh MANFILL [MB]
#
# MB (default 2) is the size of the manual.  Prints, for each mode, the
# instructions and the instructions a byte of input, then the extended
# mode's count over the default mode's.  Needs valgrind (Debian package
# valgrind).  Builds nothing; writes its inputs to a scratch folder.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: bench/instructions.sh MANFILL [MB]" >&2
    exit 2
fi
command -v valgrind >/dev/null 2>&1 ||
    { echo "bench: valgrind is needed (Debian package valgrind)" >&2; exit 2; }
manfill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mb=${2:-2}
gen=$(dirname "$manfill")/bench/gen_input
[ -x "$gen" ] || { echo "bench: $gen not built" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && "$gen" manual $((mb * 1000000)) >/dev/null)
in_size=$(( $(stat -c %s "$scratch/doc.texi") + $(stat -c %s "$scratch/t.man") ))

# count MODE-ARGS...: the instructions of one run.
count() {
    valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.out" \
        "$manfill" "$@" "$scratch/t.man" "$scratch/doc.texi" >/dev/null 2>"$scratch/log" ||
        { cat "$scratch/log" >&2; exit 1; }
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$scratch/log"
}
default=$(count)
extended=$(count --extended)
awk -v n="$in_size" -v d="$default" -v x="$extended" 'BEGIN {
    printf "manual of %d bytes\n", n
    printf "%-9s %12d instructions %6.1f a byte\n", "default", d, d / n
    printf "%-9s %12d instructions %6.1f a byte\n", "extended", x, x / n
    printf "extended / default: %.2f\n", x / d
}'
