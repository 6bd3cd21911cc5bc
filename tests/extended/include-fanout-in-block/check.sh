# The page holds the text of every file followed before the bound, and
# nothing else.
[ "$(tr -cd x < "$OUT" | wc -c)" = 99747 ] || { echo "not 99747 x's"; exit 1; }
sed 1,2d "$OUT" | grep -qv '^[x ]*$' && { echo "text other than x's"; exit 1; }
exit 0
