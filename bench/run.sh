#!/usr/bin/env bash
# Measures a built manfill against cat on generated inputs.
#
#   bench/run.sh MANFILL [MB] [RUNS]
#
# MANFILL is the path of the binary; gen_input and measure are taken from
# the bench/ folder of the same build.  MB (default 20) is the size of the
# realistic manual and the base size of the hostile inputs, which are also
# run at twice and four times that size.  Every time is the median of RUNS
# runs (default 5).  Builds nothing; writes its inputs to a scratch folder.
set -euo pipefail

manfill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mb=${2:-20}
runs=${3:-5}
tools=$(dirname "$manfill")/bench
for t in gen_input measure; do
    [ -x "$tools/$t" ] || { echo "bench: $tools/$t not built" >&2; exit 2; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bytes() { echo $(( $1 * 1000000 )); }

# median COMMAND...: the median wall time of RUNS runs and the largest
# peak resident set size in kB.
median() {
    local i
    for ((i = 0; i < runs; i++)); do
        "$tools/measure" /dev/null "$@"
    done | sort -n | awk '$4 != 0 { print "bench: exit status " $4 > "/dev/stderr"; bad = 1 }
        { t[NR] = $1; if ($3 > kb) kb = $3 }
        END { if (bad) exit 1; printf "%s %d\n", t[int((NR + 1) / 2)], kb }'
}

# run KIND BYTES: prints "input_bytes output_bytes seconds peak_kb cat_seconds"
run() {
    local dir=$scratch/$1-$2
    mkdir -p "$dir"
    (cd "$dir" && "$tools/gen_input" "$1" "$2")
    (cd "$dir" && "$manfill" t.man doc.texi > out 2>/dev/null) || true
    local in_size out_size
    in_size=$(( $(stat -c %s "$dir/doc.texi") + $(stat -c %s "$dir/t.man") ))
    out_size=$(stat -c %s "$dir/out")
    local m c
    m=$(cd "$dir" && median "$manfill" t.man doc.texi)
    c=$(median cat "$dir/out")
    rm -f "$dir/out"
    echo "$in_size $out_size $m ${c%% *}"
    rm -rf "$dir"
}

printf '%-13s %10s %10s %9s %9s %7s %8s %9s %8s %8s\n' \
    kind input_MB output_MB manfill_s cat_s ratio MB/s peak_MB grow2x grow4x
manual_per_byte=
for kind in manual unknown longline longtemplate atrefs braces; do
    read -r in1 out1 t1 kb1 cat1 < <(run "$kind" "$(bytes "$mb")")
    grow2=- grow4=-
    if [ "$kind" != manual ]; then
        read -r _ _ t2 _ _ < <(run "$kind" "$(bytes $((mb * 2)))")
        read -r _ _ t4 _ _ < <(run "$kind" "$(bytes $((mb * 4)))")
        grow2=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.2f", b / a }')
        grow4=$(awk -v a="$t1" -v b="$t4" 'BEGIN { printf "%.2f", b / a }')
    fi
    awk -v k="$kind" -v i="$in1" -v o="$out1" -v t="$t1" -v c="$cat1" -v kb="$kb1" \
        -v g2="$grow2" -v g4="$grow4" 'BEGIN {
        printf "%-13s %10.1f %10.1f %9.4f %9.4f %7.1f %8.0f %9.1f %8s %8s\n",
            k, i / 1e6, o / 1e6, t, c, t / c, i / 1e6 / t, kb / 1024, g2, g4 }'
    if [ "$kind" = manual ]; then
        manual_per_byte=$(awk -v t="$t1" -v i="$in1" 'BEGIN { print t / i }')
    else
        awk -v k="$kind" -v t="$t1" -v i="$in1" -v m="$manual_per_byte" 'BEGIN {
            printf "%-13s time per byte: %.1fx the manual'"'"'s\n", "", (t / i) / m }'
    fi
done
