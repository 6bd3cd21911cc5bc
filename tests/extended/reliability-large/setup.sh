# tag.texi: a table whose one tag is 9 MB of words.
{
    printf '\\input texinfo\n@c !BEGIN A\n@table @asis\n@item '
    yes 'word @code{x}' | head -n 700000 | tr '\n' ' '
    printf '\nBody.\n@end table\n@c !END\n@bye\n'
} > tag.texi
