# 300 blocks; the default mode stops at the 257th, the extended mode has
# no limit.
awk 'BEGIN { for (i = 1; i <= 300; i++) printf "@c !BEGIN B%d\nBlock %d.\n@c !END\n", i, i }' > doc.texi
