# 255 finished blocks; then a block of doc.texi stays open while the
# included file finishes the 256th: doc.texi's closing line would finish
# a 257th.
awk 'BEGIN { for (i = 0; i < 255; i++) printf "@c !BEGIN B%d\n%d\n@c !END\n", i, i }' > doc.texi
printf '@c !BEGIN X\nouter\n@include inc.texi\n@c !END\n' >> doc.texi
printf '@c !BEGIN Y\ninner\n@c !END\n' > inc.texi
printf '@B0@\n' > t.man
