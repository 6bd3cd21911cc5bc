# A source of 257 blocks, a template whose page is far larger than the
# output buffer, so that a write fails before the end, and a block with
# more warnings than the message buffer holds.
awk 'BEGIN { for (i = 0; i < 257; i++) printf "@c !BEGIN B%d\n%d\n@c !END\n", i, i }' > many.texi
yes 'a line of the template, copied as it is, then @NAME@' | head -n 5000 > big.man
{ printf '@c !BEGIN NAME\n'; yes '@foo' | head -n 3000; printf 'prog \\- warned\n@c !END\n'; } > warn.texi
