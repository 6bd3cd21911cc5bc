# The value whole on its line; the tag's words all there, once each.
grep -qx "$(head -c 100000 /dev/zero | tr '\0' a)\." value.out || { echo "value.out"; exit 1; }
n=$(grep -o 'word' tag.out | wc -l)
[ "$n" = 700000 ] || { echo "tag.out: $n words"; exit 1; }
