# Every reference is replaced, whatever its offset in the line.
run() { head -c "$1" /dev/zero | tr '\0' "$2"; }
{
    run 1022 x; printf 'abc tail\n'
    run 1019 x; printf 'abc\n'
    run 2045 z; printf 'abc abc\n'
} | cmp - "$OUT"
