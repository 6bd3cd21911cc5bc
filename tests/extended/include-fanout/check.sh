# Two pages with the runs' statuses between them: compared whole here, so
# that the page linter does not take them for one page.
cmp -s "$OUT" expected.txt || { diff -u expected.txt "$OUT"; exit 1; }
