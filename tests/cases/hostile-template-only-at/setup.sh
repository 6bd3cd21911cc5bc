# A template of nothing but "@" signs (1000 lines of 1000) and a source
# with no blocks: every "@" starts no reference and is written as it is.
yes "$(head -c 1000 /dev/zero | tr '\0' @)" | head -n 1000 > t.man
printf 'no blocks here\n' > doc.texi
