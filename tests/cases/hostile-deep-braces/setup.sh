# 100000 brace commands open at once (italic and bold alternating), closed
# again, then three closing braces too many; then 100000 nested @w{ around
# a line end.
open() { yes "$2" | head -n "$1" | tr -d '\n'; }
close() { head -c "$1" /dev/zero | tr '\0' '}'; }
{
    printf '@c !BEGIN DEEP\n'
    open 50000 '@emph{@code{'; printf 'a.b'; close 100003; printf '\n@c !END\n'
    printf '@c !BEGIN W\n'
    open 100000 '@w{'; printf 'a b\nc'; close 100000; printf '\n@c !END\n'
} > doc.texi
printf '@DEEP@\n@W@\n' > t.man
