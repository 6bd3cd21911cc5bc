# Source lines longer than 1024 bytes.  Each is one line: text past byte 1023
# that looks like "@c !END" or "@set " is not a marker of its own, and each
# long line counts once for the line numbers of later warnings.
run() { head -c "$1" /dev/zero | tr '\0' "$2"; }
{
    printf '@set VERSION 1\n'
    printf '@c !BEGIN LONG\n'
    run 1023 a; printf '@c !END tail\n'
    printf 'end\n'
    printf '@c !END\n'
    run 2000 b; printf '\n'
    run 1023 c; printf '@set VERSION 9\n'
    printf '@c !BEGIN W\n'
    printf '@bogus here\n'
    printf 'v=@value{VERSION}\n'
    printf '@c !END\n'
} > doc.texi
printf '@LONG@\n@W@\n' > t.man
