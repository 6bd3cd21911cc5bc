# A template line of about 5 MB with references that straddle bytes 1024,
# 65536 and 131072 (where readers in fixed pieces would split it), "@"
# signs that start no reference, and a reference at its very end.
run() { head -c "$1" /dev/zero | tr '\0' "$2"; }
line() { # $1: what stands for each reference
    run 1022 a; printf '%s' "$1"; run 64510 b; printf '%s' "$1"; run 65533 c
    printf '%s@@ @' "$1"; run 5000000 d; printf '%s\n' "$1"
}
line '@B@' > t.man
line '[b\ek]' > expected
printf '@c !BEGIN B\n[b\\k]\n@c !END\n' > doc.texi
