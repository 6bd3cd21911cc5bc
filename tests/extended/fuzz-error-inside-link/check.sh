# The run stops at once with status 1 and the error as its last message
# (the page and the warnings before it are not the point here).
cmp -s "$OUT" expected.txt || { diff -u expected.txt "$OUT"; exit 1; }
