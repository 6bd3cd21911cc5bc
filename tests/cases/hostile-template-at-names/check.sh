{ head -c 333333 /dev/zero | tr '\0' A; printf '@\nAA@\nE\n@\nA@\n'; } | cmp - "$OUT"
