# Every word is on the page, in order, on lines of at most 79 bytes.
cmp -s <(sed 1,2d "$OUT" | tr ' ' '\n') <(yes 'words of prose and more words' | head -n 400000 | tr ' ' '\n') ||
    { echo "words lost, added or out of order"; exit 1; }
awk 'length > 79 { bad = 1 } END { exit bad }' "$OUT" || { echo "a line over 79 bytes"; exit 1; }
exit 0
