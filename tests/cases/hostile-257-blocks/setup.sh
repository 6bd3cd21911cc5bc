# 257 blocks, each opened and closed: the 257th opening line stops the run
# before the template is read.
awk 'BEGIN { for (i = 1; i <= 257; i++) printf "@c !BEGIN b%d\n%d\n@c !END\n", i, i }' > doc.texi
printf '@b1@\n' > t.man
