# Runs of "@" with two blocks whose names are "@" and empty: at each place
# the first block in table order that matches is taken, and the search goes
# on after it.  A run of 1000000 signs is 333333 references to "@" and one
# sign left over.
printf '@c !BEGIN @\nA\n@c !END\n@c !BEGIN \nE\n@c !END\n' > doc.texi
{ head -c 1000000 /dev/zero | tr '\0' @; printf '\n@@@@@@@\n@@\n@\n@@@@\n'; } > t.man
