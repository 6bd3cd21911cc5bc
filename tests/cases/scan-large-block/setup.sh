# A block of about 230 kB and a document value of 200 bytes: neither is cut.
value=$(for i in $(seq 20); do printf 0123456789; done)
{
    printf '@set EDITION %s\n' "$value"
    printf '@c !BEGIN BIG\n'
    seq -f 'line %05g of a long block' 1 8000
    printf '@c !END\n'
    printf '@c !BEGIN V\nv=@value{EDITION}\n@c !END\n'
} > doc.texi
printf '@BIG@\n@V@\n' > t.man
