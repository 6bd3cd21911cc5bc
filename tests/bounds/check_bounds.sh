#!/usr/bin/env bash
# Memory and time bounds on large hostile inputs:
#
#   check_bounds.sh MANFILL MEASURE GEN_INPUT [--time-only]
#
# MEASURE and GEN_INPUT are the helpers of bench/ (wall time and peak RSS
# of a child; the benchmark's inputs).  For each kind of input that can
# grow, manfill runs on a size N and on 2N:
#
#   - time: the larger input may take at most 2.5 times as long as the
#     smaller (a quadratic path takes 4 times).  Times are user CPU times
#     (waiting for a busy core does not count, nor the kernel's clearing
#     of fresh pages, which on a newly booted virtual machine costs more
#     the more memory a run touches), the best of 3 runs, less the time of
#     a run on empty files (process start); a kind that misses is measured
#     again at twice and four times the size, and then, in a plain build
#     with valgrind at hand, its instruction counts on the first pair of
#     sizes decide;
#   - memory: the peak RSS of the larger run is at most twice the size of
#     its input files plus 6 MB.  Sanitizer builds take more memory by
#     design: --time-only leaves this check out, and the extended mode's
#     checks below.
#
# Then the same in the extended mode (manfill --extended) on the kinds of
# block text above and on the benchmark's kinds that the extended mode
# makes costly (bench/gen_input says what each is), with the bounds: 2x
# the input in at most 2.2 times the time (runs on N of at least 0.12 s),
# and a peak RSS of at most twice the input plus 16 MB (see memory_factor
# for the kinds made of definitions); and on the
# benchmark's 8 MB manual, a peak RSS of at most the size of the source
# plus 16 MB.
set -u
MANFILL=$(realpath "$1")
MEASURE=$(realpath "$2")
GEN_INPUT=$(realpath "$3")
check_memory=1
[ "${4:-}" = --time-only ] && check_memory=0
mode_args=()

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

max_ratio=2.5
slack_kb=6144
min_cpu=0.08 # the CPU time of a run on N, at least
max_f=32     # the largest factor of N
if [ $check_memory = 0 ]; then
    # A sanitizer build starts slowly (a tenth of a second): runs must be
    # long beside that, or the start's noise decides the ratio.
    min_cpu=0.4
    max_f=128
fi
failures=0

run() { head -c "$1" /dev/zero | tr '\0' "$2"; }
repeat() { yes "$2" | head -n "$1" | tr -d '\n'; }

# Writes t.man and doc.texi for KIND at size factor F (1, 2, 4 ...).
generate() {
    local kind=$1 f=$2
    case $kind in
    bench-*) # the benchmark's kind of that name, at 32 kB times F
        "$GEN_INPUT" "${kind#bench-}" $((32000 * f)) ;;
    unknown-lines) # a block of lines that each hold only an unknown command
        { printf '@c !BEGIN U\n'; yes '@x' | head -n $((100000 * f)); printf '@c !END\n'; } > doc.texi
        printf '@U@\n' > t.man ;;
    long-source-line) # a block that is one line, with escapes and "@@"
        { printf '@c !BEGIN L\n'; repeat $((50000 * f)) "ab @@ c\\d '. "; printf '\n@c !END\n'; } > doc.texi
        printf '@L@\n' > t.man ;;
    long-template-line) # one template line of near-miss references
        printf '@c !BEGIN B\nb\n@c !END\n' > doc.texi
        { repeat $((50000 * f)) 'x@B @Bx@ @@B@'; printf '\n'; } > t.man ;;
    deep-braces) # brace commands nested 2N deep, then closed
        { printf '@c !BEGIN D\n'; repeat $((50000 * f)) '@emph{@code{'; printf 'x'
          run $((100000 * f)) '}'; printf '\n@c !END\n'; } > doc.texi
        printf '@D@\n' > t.man ;;
    at-template) # "@" runs and names sharing a long prefix, 256 blocks
        local prefix
        prefix=$(run 200 n)
        awk -v p="$prefix" 'BEGIN { for (i = 0; i < 256; i++)
            printf "@c !BEGIN %s%d\n%d\n@c !END\n", p, i, i }' > doc.texi
        yes "$(run 50 @)@$prefix@ @${prefix}x@ @${prefix}25@" | head -n $((1000 * f)) > t.man ;;
    esac
}

# best_of COUNT: the best CPU time and the peak RSS of COUNT runs.
best_of() {
    local best='' peak=0 wall t rss status i
    for ((i = 0; i < $1; i++)); do
        read -r wall t rss status < <("$MEASURE" -u out "$MANFILL" "${mode_args[@]}" t.man doc.texi)
        if [ "$status" != 0 ]; then
            echo "manfill exited with status $status" >&2
            return 1
        fi
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
        [ "$rss" -gt "$peak" ] && peak=$rss
    done
    echo "$best $peak"
}

above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }
ratio_of() { awk -v a="$1" -v b="$2" -v z="$base" 'BEGIN { printf "%.2f", (b - z) / (a - z) }'; }

# memory_factor KIND: how many bytes of memory a byte of KIND's input may
# take.  Definitions are the exception: each @set or @defindex is kept
# twice (in the document's table, in reading order, and in the block's
# own), with its name, so a block made of nothing but definitions takes
# about ten bytes per byte; still linear.
memory_factor() {
    case "$1" in
        bench-values|bench-indices) echo 12 ;;
        # A record per open brace command or environment: input made of
        # nothing but openers takes a few bytes per byte.
        # (A multitable inside a cell of another waits for its @end the
        # same way.)
        bench-braces|bench-codevar|bench-nest) echo 4 ;;
        bench-nestmultitable|bench-openmultitable) echo 4 ;;
        # One line with no place to break it is held whole while it grows,
        # and a string that grows by doubling holds its old buffer and its
        # new one at once: about three bytes per byte.
        bench-nobreak) echo 4 ;;
        # Footnote texts are kept, with where they stood, until the block
        # ends and they are written.
        bench-footnotes) echo 3 ;;
        *) echo 2 ;;
    esac
}

# time_ratio KIND: the largest time ratio allowed for 2x the input.  The
# kinds made of definitions or of a million nested openers grow tables
# past the processor's caches, which costs a little more than linear time
# (the instruction counts grow 2.0x); 2.6 still tells linear from
# quadratic (4x).
time_ratio() {
    case "$1" in
        bench-values|bench-indices|bench-codevar) echo 2.6 ;;
        *) echo "$max_ratio" ;;
    esac
}

# measure_pair KIND F: t1 and t2, the best CPU times on F and 2F (the
# best of 3 runs each, taken in turns), peak the larger's peak RSS, ratio.
measure_pair() {
    local kind=$1 f=$2 t i
    generate "$kind" "$f"
    mv t.man n.man; mv doc.texi n.texi
    generate "$kind" $((2 * f))
    mv t.man 2n.man; mv doc.texi 2n.texi
    t1='' t2='' peak=0
    for i in 1 2 3; do
        cp n.man t.man; cp n.texi doc.texi
        read -r t _ < <(best_of 1) || exit 1
        t1=$(smaller "${t1:-$t}" "$t")
        cp 2n.man t.man; cp 2n.texi doc.texi
        read -r t p < <(best_of 1) || exit 1
        t2=$(smaller "${t2:-$t}" "$t")
        [ "$p" -gt "$peak" ] && peak=$p
    done
    ratio=$(ratio_of "$t1" "$t2")
    input_kb=$((($(stat -c %s 2n.man) + $(stat -c %s 2n.texi)) / 1024))
    rm -f t.man doc.texi n.man n.texi 2n.man 2n.texi out
}

# instructions: the instructions one run on t.man and doc.texi executes,
# as callgrind counts them.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$MANFILL" "${mode_args[@]}" \
        t.man doc.texi 2>&1 >/dev/null | awk '/Collected :/ { print $NF }'
}

# linear_in_instructions KIND F ALLOWED: whether 2F of KIND executes at
# most ALLOWED times the instructions of F (less those of a run on empty
# files).  A time ratio is only as good as the machine is quiet: on a
# shared virtual machine, pages and caches made it 3x for a kind whose
# instruction count grows 2.0x.  The count is exact, and a quadratic path
# shows in it at every size.  Without valgrind the time decides.
linear_in_instructions() {
    local kind=$1 f=$2 allowed=$3 i0 i1 i2 r
    # valgrind cannot run a sanitizer build.
    [ $check_memory = 1 ] || return 1
    if ! command -v valgrind >/dev/null 2>&1; then
        echo "  (valgrind, Debian package valgrind, would count instructions here)"
        return 1
    fi
    : > t.man
    : > doc.texi
    i0=$(instructions)
    generate "$kind" "$f"
    i1=$(instructions)
    generate "$kind" $((2 * f))
    i2=$(instructions)
    rm -f t.man doc.texi
    [ -n "$i0" ] && [ -n "$i1" ] && [ -n "$i2" ] || return 1
    r=$(awk -v a="$i1" -v b="$i2" -v z="$i0" 'BEGIN { printf "%.2f", (b - z) / (a - z) }')
    printf '%-20s %6s instructions %d and %d: %sx\n' "$kind" "$f" "$i1" "$i2" "$r"
    ! above "$r" "$allowed"
}

# check KIND...: the time and memory bounds on each KIND.
check() {
    local kind tries
    for kind in "$@"; do
        # N grows until one run takes long enough to time well (the clock
        # ticks are coarse), within a cap on the size of the inputs.
        f=1
        while :; do
            generate "$kind" $f
            read -r t1 _ < <(best_of 1) || exit 1
            above "$t1" "$(awk -v z="$base" -v m="$min_cpu" 'BEGIN { print z + m }')" && break
            [ $f -ge $max_f ] && break
            f=$((f * 2))
        done
        allowed=$(time_ratio "$kind")
        f0=$f
        measure_pair "$kind" $f
        # A ratio above the bound is measured again at twice the size, and
        # at four times: caches that the larger input just outgrows, or a
        # busy machine, make one pair of sizes look worse than linear, but
        # a quadratic path takes 4 times as long at every size.
        tries=0
        while above "$ratio" "$allowed" && [ $tries -lt 2 ]; do
            printf '%-20s %6s %10d %10.3f %10.3f %8s %10d  (again at 2N)\n' "$kind" "$f" "$input_kb" "$t1" "$t2" "$ratio" "$peak"
            f=$((f * 2))
            measure_pair "$kind" $f
            tries=$((tries + 1))
        done
        printf '%-20s %6s %10d %10.3f %10.3f %8s %10d\n' "$kind" "$f" "$input_kb" "$t1" "$t2" "$ratio" "$peak"
        if above "$ratio" "$allowed" && ! linear_in_instructions "$kind" "$f0" "$allowed"; then
            echo "FAIL $kind: 2x the input took ${ratio}x the time (at most $allowed)"
            failures=$((failures + 1))
        fi
        limit_kb=$(($(memory_factor "$kind") * input_kb + slack_kb))
        if [ $check_memory = 1 ] && [ "$peak" -gt "$limit_kb" ]; then
            echo "FAIL $kind: peak memory ${peak} kB for ${input_kb} kB of input (at most ${limit_kb} kB)"
            failures=$((failures + 1))
        fi
    done
}

# base: the CPU time of a run on empty files (process start).
measure_base() {
    : > t.man
    : > doc.texi
    read -r base _ < <(best_of 5) || exit 1
}

printf '%-20s %6s %10s %10s %10s %8s %10s\n' kind N "input kB" "cpu N" "cpu 2N" ratio "peak kB"
measure_base
check unknown-lines long-source-line long-template-line deep-braces at-template
printf 'base cpu (empty files): %.3f s\n' "$base"

# Sanitizer builds (--time-only) stop here: their run of the extended
# kinds would take minutes, and the plain build checks them.
if [ $check_memory = 0 ]; then
    [ $failures -eq 0 ] || exit 1
    exit 0
fi

echo "extended mode"
mode_args=(--extended)
max_ratio=2.2
slack_kb=16384
measure_base
min_cpu=0.12
max_f=1024 # fast kinds (a long line) need large inputs to reach min_cpu
# (The template kinds are left out: templates are expanded by code the
# modes share.  bench-unknown, bench-longline and bench-braces are the
# first three kinds above, made faster.)
check bench-unknown bench-longline bench-braces bench-nest bench-multitable bench-nestmultitable \
    bench-openmultitable bench-cmdline \
    bench-footnotes bench-codevar bench-values bench-indices bench-nobreak
printf 'base cpu (empty files): %.3f s\n' "$base"

# The manual: at most the source plus 16 MB.
"$GEN_INPUT" manual 8000000
read -r _ peak < <(best_of 1) || exit 1
source_kb=$(($(stat -c %s doc.texi) / 1024))
limit_kb=$((source_kb + 16384))
printf 'manual: source %d kB, peak %d kB (at most %d kB)\n' "$source_kb" "$peak" "$limit_kb"
if [ $check_memory = 1 ] && [ "$peak" -gt "$limit_kb" ]; then
    echo "FAIL manual: peak memory ${peak} kB in the extended mode (at most ${limit_kb} kB)"
    failures=$((failures + 1))
fi
exit $((failures > 0))
