# Four hundred thousand "@c" lines with no space and no "{" anywhere after
# them: each one asks for the next space and the next "{" in the rest of the
# block, which must not mean rereading the rest of the block every time.
{
    echo '@c !BEGIN L'
    yes '@c' | head -n 400000
    printf 'end\n'
    echo '@c !END'
} > doc.texi
