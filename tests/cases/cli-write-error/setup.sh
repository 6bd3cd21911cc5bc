# Output far larger than any stdio buffer, so writes fail before the end.
for i in $(seq 20000); do printf "a line of the template, number %05d @A@\n" "$i"; done > big.man
