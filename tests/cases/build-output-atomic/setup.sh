# A source of 257 blocks, and a template whose page is far larger than the
# output buffer, so that a write fails before the end.
awk 'BEGIN { for (i = 0; i < 257; i++) printf "@c !BEGIN B%d\n%d\n@c !END\n", i, i }' > many.texi
yes 'a line of the template, copied as it is, then @NAME@' | head -n 5000 > big.man
