# 256 finished blocks, the most the table holds.  257 "@c !BEGIN " lines, but
# the first block is started afresh before it is closed, so it is not counted.
{
    printf '@c !BEGIN FIRST\nfirst\n'
    for i in $(seq 256); do printf '@c !BEGIN B%d\n%d\n@c !END\n' "$i" "$i"; done
} > doc.texi
