# A chain of 100000 included files, each including the next; the last one
# holds the block.  Includes are followed to any depth.
awk 'BEGIN { n = 100000
    for (i = 0; i < n; i++) { f = "f" i ".texi"; printf "@include f%d.texi\n", i + 1 > f; close(f) }
    f = "f" n ".texi"; printf "@c !BEGIN B\nbottom\n@c !END\n" > f; close(f) }'
printf '@include f0.texi\n' > doc.texi
printf '@B@\n' > t.man
