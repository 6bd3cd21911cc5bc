awk 'BEGIN { for (i = 0; i < 400; i++) print "@include b.texi" }' > a.texi
awk 'BEGIN { for (i = 0; i < 400; i++) print "@include c.texi" }' > b.texi
echo x > c.texi
printf '@c !BEGIN B\n@include a.texi\n@c !END\n' > doc.texi
printf '.SH X\n@B@\n' > t.man
