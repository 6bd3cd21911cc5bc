# Fan-outs: file k includes file k+1 twice, so the source reaches the
# bottom file by 2^depth paths.  fanout DIR DEPTH AWK-PROGRAM writes
# DIR/f0.texi ... DIR/fDEPTH.texi; the program prints the lines of file k
# (k, depth and inc, the include line of the next file, are set).
fanout() {
    mkdir "$1"
    awk -v dir="$1" -v depth="$2" "BEGIN { for (k = 0; k <= depth; k++) {
        f = dir \"/f\" k \".texi\"; inc = \"@include \" dir \"/f\" (k + 1) \".texi\"
        printf \"\" > f
        $3
        close(f) } }"
}

# 30 deep, a few lines a file: followed path by path, hours.
fanout deep 30 '
    print "Text of file " k " with @code{code}." > f
    if (k < depth) { print inc > f; print "More text." > f; print inc > f }
    else print "@set VERSION 30-deep" > f'

# 12 deep, with values set before and after the includes.
fanout values 12 '
    print "@set VERSION v" k > f
    if (k < depth) { print inc > f; print inc > f }
    print "@set EDITION e" k > f
    if (k == 7) print "@set UPDATED u7" > f'

# 12 deep, a block in file 8 taken 256 times: exactly the most there may be.
fanout blocks 12 '
    if (k == 8) { print "@c !BEGIN B8 tail" > f; print "taken from file 8" > f; print "@c !END" > f }
    if (k < depth) { print inc > f; print inc > f }'

# The same, and an opening line at the bottom: the run stops at the first
# one read after the 256th block.
fanout stop 12 '
    if (k == 8) { print "@c !BEGIN B8" > f; print "taken from file 8" > f; print "@c !END" > f }
    if (k < depth) { print inc > f; print inc > f }
    else print "@c !BEGIN Z" > f'

# 12 deep, with cycles at three depths (to the top, to the middle, to
# itself), a block open across the includes, and a FIFO included.
fanout cycles 12 '
    if (k == 2) print "@c !BEGIN OPEN2" > f
    if (k == 9) print "@include cycles/f5.texi" > f
    if (k < depth) { print inc > f; print "line between" > f; print inc > f }
    if (k == 3) print "@include cycles/f0.texi" > f
    if (k == 7) print "@include cycles/f7.texi" > f
    if (k == 6) print "@include cycles/pipe" > f
    if (k == 2) { print "@c !END" > f }
    if (k == 5) { print "@c !BEGIN FIVE" > f; print "five" > f; print "@c !END" > f }'
mkfifo cycles/pipe

# 30 deep with a cycle at the bottom: a billion messages.  Not followed.
fanout loud 30 '
    if (k < depth) { print inc > f; print inc > f }
    else print "@include loud/f0.texi" > f'

# The same after 256 blocks and an opening line: the run stops before the
# first of those messages would be written, as it always did.
awk 'BEGIN { for (i = 0; i < 256; i++) printf "@c !BEGIN B%d\n@c !END\n", i
             print "@c !BEGIN Z" }' > full.texi
printf '@include full.texi\n@include loud/f0.texi\n' > quiet.texi

# A chain of 5000 files, each opening a block, the last including the
# first, and a source that includes the chain 100000 times: 100000 cycle
# messages (the most there may be), each found 5000 files down.
mkdir long
awk 'BEGIN { n = 5000
    for (i = 0; i < n; i++) {
        f = "long/c" i ".texi"
        print "@c !BEGIN X" > f
        printf "@include long/c%d.texi\n", (i + 1) % n > f
        close(f) }
    for (j = 0; j < 100000; j++) print "@include long/c0.texi" > "long.texi" }'

# Files that all include each other in one cycle, two a level, each
# including both of the next level: the chains through them, by which a
# file's effect differs, multiply.  Not followed either.
mkdir chains
awk 'BEGIN { for (k = 0; k < 25; k++) for (s = 0; s < 2; s++) {
    f = "chains/" (s ? "y" : "x") k ".texi"
    if (k < 24) printf "@include chains/x%d.texi\n@include chains/y%d.texi\n", k + 1, k + 1 > f
    else print "@include chains/x0.texi" > f
    close(f) } }'

# Each source: the fan-out, then a block that shows the values (but for
# blocks, whose 256 blocks are all there may be).
for d in deep values blocks stop cycles loud chains; do
    if [ $d = chains ]; then first=x0; else first=f0; fi
    printf '@include %s/%s.texi\n' "$d" "$first" > "$d.texi"
    [ $d = blocks ] || printf '@c !BEGIN V\n@value{VERSION} @value{EDITION} @value{UPDATED}\n@c !END\n' >> "$d.texi"
done
printf '.TH FAN 1\n@V@\n@B8@\n@OPEN2@\n@FIVE@\n' > t.man
