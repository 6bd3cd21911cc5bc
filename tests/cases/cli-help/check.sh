# The wording of the help text is free; it goes to stdout, not stderr.
test -s "$OUT"
