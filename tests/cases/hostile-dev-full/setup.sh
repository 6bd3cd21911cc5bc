# A template whose output is far larger than any output buffer.
yes 'a line of the template that is copied as it is' | head -n 20000 > big.man
: > empty.man
