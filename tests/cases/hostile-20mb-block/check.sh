# Every line comes out with its escapes and its period guard, nothing lost;
# the template's line end ends the last one.
sed -e 's/\\/\\e/g' -e "s/'/\\\\(aq/g" -e 's/`/\\`/g' -e 's/^\./\\\&./' lines | cmp - "$OUT"
