# A block that is one line of about 5 MB (no line end inside), with "@@"
# and backslashes all along it.
yes 'ab @@ c\d ' | head -n 500000 | tr -d '\n' > line
{ printf '@c !BEGIN LONG\n'; cat line; printf '\n@c !END\n'; } > doc.texi
printf '<@LONG@>\n' > t.man
