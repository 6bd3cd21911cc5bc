# The "@c !END" inside the long line is a mid-line comment of the block's
# text: the translator drops the rest of that line.
{ head -c 1023 /dev/zero | tr '\0' a; printf 'end\nv=1\n'; } | cmp - "$OUT"
