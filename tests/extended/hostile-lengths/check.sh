# Not a page: a line per input (see README), compared whole.
cmp -s "$OUT" expected.txt || { diff -u expected.txt "$OUT"; exit 1; }
