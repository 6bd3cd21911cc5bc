# NUL bytes in the template, in a block's name and text, in a document value
# and in an include name: each is an ordinary byte, nothing is cut at it.
printf 'a\0b @N\0M@ @B@ c\0\n' > t.man
{
    printf '@set VERSION 1\0.2\n'
    printf '@c !BEGIN N\0M\nx\0y\n.z\0\n@c !END\n'
    printf '@c !BEGIN B\nv@value{VERSION} @code{\0}\n@include \0x\n@c !END\n'
} > doc.texi
