{ printf '<'; yes 'ab @ c\ed ' | head -n 500000 | tr -d '\n'; printf '>\n'; } | cmp - "$OUT"
