# 256 blocks fill the table exactly; a stray closing line after them is
# ignored, and every block can be referenced.
awk 'BEGIN { for (i = 1; i <= 256; i++) printf "@c !BEGIN b%d\n%d\n@c !END\n", i, i
             print "@c !END" }' > doc.texi
awk 'BEGIN { for (i = 256; i >= 1; i--) printf "@b%d@\n", i }' > t.man
