# A block whose warning falls on line 1004, past a skipped region of a
# thousand lines.
mkdir -p src
{
    echo '@c !BEGIN A'
    echo '@ignore'
    for i in $(seq 1000); do echo "x @bad $i"; done
    echo '@end ignore'
    echo '@foo'
    echo 'shown'
    echo '@c !END'
} > src/doc.texi
