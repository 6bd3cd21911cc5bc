cmp t.man "$OUT"
