# One block of 21 MB: 700000 lines of 30 bytes, each starting with a period
# and holding the three characters troff needs escaped.
yes ".line \\back it's \`grave\` text" | head -n 700000 > lines
{ printf '@c !BEGIN BIG\n'; cat lines; printf '@c !END\n'; } > doc.texi
printf '@BIG@\n' > t.man
