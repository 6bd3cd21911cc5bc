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

# 30 deep, a few lines a file, a value set at the bottom: read path by
# path, a billion files.
fanout deep 30 '
    print "Text of file " k " with @code{code}." > f
    if (k < depth) { print inc > f; print "More text." > f; print inc > f }
    else print "@set VERSION 30-deep" > f'

# 12 deep, with every kind of definition before and after the includes,
# a conditional on a value in file 5 (what it does depends on the path it
# is reached by), and the encoding changed at the bottom.
fanout values 12 '
    print "@set VERSION v" k > f
    if (k == 5) { print "@ifset UPDATED" > f; print "@set SEEN seen" k > f; print "@end ifset" > f }
    if (k < depth) { print inc > f; print inc > f }
    print "@set EDITION e" k > f
    if (k == 7) { print "@set UPDATED u7" > f; print "@macro seven" > f
                  print "seven from file 7" > f; print "@end macro" > f }
    if (k == 9) { print "@clear UPDATED" > f; print "@set UPDATED u9" > f; print "@clear EDITION" > f }
    if (k == 10) print "@alias ten = code" > f
    if (k == 11) { print "@definfoenclose phoo,<<,>>" > f; print "@defindex ee" > f }
    if (k == 12) print "@documentencoding ISO-8859-1" > f'

for d in deep values; do
    printf '@include %s/f0.texi\n' "$d" > "$d.texi"
    printf '@c !BEGIN V\n@value{VERSION} @value{EDITION} @value{UPDATED} @value{SEEN}\n' >> "$d.texi"
    [ $d = values ] && printf '@seven{} @ten{x} @phoo{y} caf\351\n@eeindex entry\n' >> "$d.texi"
    printf '@c !END\n' >> "$d.texi"
done
printf '.TH FAN 1\n.SH V\n@V@\n' > t.man
