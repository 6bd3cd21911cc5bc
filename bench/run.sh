#!/usr/bin/env bash
# Measures a built manfill against cat on generated inputs.
#
#   bench/run.sh MANFILL [MB] [RUNS] [MODE]
#
# MANFILL is the path of the binary; gen_input and measure are taken from
# the bench/ folder of the same build.  MB (default 20) is the size of the
# realistic manual and the base size of the hostile inputs, which are also
# run at twice and four times that size.  Every time is the median of RUNS
# runs (default 5).  MODE is "default" (the default), "extended" (or
# --extended, -x) for manfill --extended, or "both" (or --both): both modes
# on the same inputs, their runs taken in turns, a table for each, then
# the extended mode's time on the manual over the default mode's and its
# peak memory against the size of the source.  A run still going after
# BENCH_LIMIT seconds (default 60) is killed, and its mode is not run
# again on that kind.  Builds nothing; writes its inputs to a scratch
# folder.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 4 ]; then
    echo "usage: bench/run.sh MANFILL [MB] [RUNS] [default|extended|both]" >&2
    exit 2
fi
manfill=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mb=${2:-20}
runs=${3:-5}
limit=${BENCH_LIMIT:-60}
case ${4:-default} in
default | --default) modes=(default) ;;
extended | --extended | -x) modes=(extended) ;;
both | --both) modes=(default extended) ;;
*)
    echo "bench: unknown mode '$4' (default, extended or both)" >&2
    exit 2
    ;;
esac
tools=$(dirname "$manfill")/bench
for t in gen_input measure; do
    [ -x "$tools/$t" ] || { echo "bench: $tools/$t not built" >&2; exit 2; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

kinds=(manual unknown longline longtemplate atrefs braces nest multitable cmdline footnotes codevar
    values indices nobreak)

bytes() { echo $(( $1 * 1000000 )); }

# The command line of manfill in each mode, without its operands (used
# through "local -n cmd=cmd_$mode").
# shellcheck disable=SC2034
cmd_default=("$manfill")
# shellcheck disable=SC2034
cmd_extended=("$manfill" --extended)

# median FILE: FILE holds lines of measure's output; prints the median wall
# time and the largest peak resident set size in kB.
median() {
    sort -n "$1" | awk '$4 != 0 { print "bench: exit status " $4 > "/dev/stderr"; bad = 1 }
        { t[NR] = $1; if ($3 > kb) kb = $3 }
        END { if (bad) exit 1; printf "%s %d\n", t[int((NR + 1) / 2)], kb }'
}

# run KIND F: measures KIND at F times MB in each mode that has not yet
# gone over the time limit on KIND, and writes $scratch/MODE.KIND.F:
# "input_bytes output_bytes seconds peak_kb cat_seconds", or "over" when
# a run was killed at the limit.  The modes' runs alternate, so that a
# change in the machine's load falls on both alike.
run() {
    local kind=$1 f=$2 dir=$scratch/$1-$2 mode i line in_size
    mkdir -p "$dir"
    (cd "$dir" && "$tools/gen_input" "$kind" "$(bytes $((mb * f)))")
    in_size=$(( $(stat -c %s "$dir/doc.texi") + $(stat -c %s "$dir/t.man") ))
    for ((i = 0; i < runs; i++)); do
        for mode in "${modes[@]}"; do
            [ -n "${over[$mode]:-}" ] && continue
            local -n cmd=cmd_$mode
            line=$(cd "$dir" && "$tools/measure" -t "$limit" /dev/null "${cmd[@]}" t.man doc.texi)
            if [ "${line##* }" = 137 ]; then
                over[$mode]=1
            else
                echo "$line" >> "$dir/$mode.times"
            fi
        done
    done
    for mode in "${modes[@]}"; do
        if [ -n "${over[$mode]:-}" ]; then
            echo over > "$scratch/$mode.$kind.$f"
            continue
        fi
        local -n cmd=cmd_$mode
        (cd "$dir" && "${cmd[@]}" t.man doc.texi > out 2>/dev/null) || true
        local out_size m c
        out_size=$(stat -c %s "$dir/out")
        m=$(median "$dir/$mode.times")
        for ((i = 0; i < runs; i++)); do
            "$tools/measure" /dev/null cat "$dir/out"
        done > "$dir/cat.times"
        c=$(median "$dir/cat.times")
        echo "$in_size $out_size $m ${c%% *}" > "$scratch/$mode.$kind.$f"
        rm -f "$dir/out" "$dir/cat.times"
    done
    rm -rf "$dir"
}

declare -A over
for kind in "${kinds[@]}"; do
    factors=(1 2 4)
    [ "$kind" = manual ] && factors=(1)
    over=()
    for f in "${factors[@]}"; do
        echo "bench: $kind at $((mb * f)) MB" >&2
        run "$kind" "$f"
    done
done

first=1
for mode in "${modes[@]}"; do
    [ $first = 1 ] || echo
    first=0
    echo "$mode mode"
    printf '%-13s %10s %10s %9s %9s %7s %8s %9s %8s %8s\n' \
        kind input_MB output_MB manfill_s cat_s ratio MB/s peak_MB grow2x grow4x
    manual_per_byte=
    for kind in "${kinds[@]}"; do
        read -r in1 out1 t1 kb1 cat1 < "$scratch/$mode.$kind.1"
        if [ "$in1" = over ]; then
            printf '%-13s killed: a run took more than %s s\n' "$kind" "$limit"
            continue
        fi
        grow2=- grow4=-
        if [ "$kind" != manual ]; then
            read -r a2 _ t2 _ _ < "$scratch/$mode.$kind.2"
            read -r a4 _ t4 _ _ < "$scratch/$mode.$kind.4"
            [ "$a2" = over ] && t2=over
            [ "$a4" = over ] && t4=over
            grow2=$(awk -v a="$t1" -v b="$t2" 'BEGIN { if (b == "over") print "killed"; else printf "%.2f", b / a }')
            grow4=$(awk -v a="$t1" -v b="$t4" 'BEGIN { if (b == "over") print "killed"; else printf "%.2f", b / a }')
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
done

if [ ${#modes[@]} -gt 1 ] && ! grep -q over "$scratch"/*.manual.1; then
    read -r _ _ t_d _ _ < "$scratch/default.manual.1"
    read -r in_x _ t_x kb_x _ < "$scratch/extended.manual.1"
    echo
    awk -v d="$t_d" -v x="$t_x" -v n="$runs" 'BEGIN {
        printf "manual: extended/default time %.2f (medians of %d runs each, taken in turns)\n",
            x / d, n }'
    awk -v kb="$kb_x" -v i="$in_x" 'BEGIN {
        printf "manual: extended peak %.1f MB; input %.1f MB + 16 MB = %.1f MB\n",
            kb / 1024, i / 1048576, i / 1048576 + 16 }'
fi
