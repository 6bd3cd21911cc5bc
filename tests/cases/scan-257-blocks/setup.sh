# 256 finished blocks, then a 257th "@c !BEGIN " (never closed): the stop
# comes at the opening line.
{
    for i in $(seq 256); do printf '@c !BEGIN B%d\n%d\n@c !END\n' "$i" "$i"; done
    printf '@c !BEGIN B257\nopen at the end of the file\n'
} > doc.texi
