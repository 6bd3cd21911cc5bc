# Template lines longer than 1024 bytes, with references placed where a
# reader working in 1024-byte pieces would cut them: the "@" as the last byte
# of a piece, the closing "@" as the first byte of the next one, and a
# reference across the second piece boundary.
run() { head -c "$1" /dev/zero | tr '\0' "$2"; }
{
    run 1022 x; printf '@ABC@ tail\n'
    run 1019 x; printf '@ABC@\n'
    run 2045 z; printf '@ABC@ @ABC@\n'
} > t.man
