cmp expected "$OUT"
