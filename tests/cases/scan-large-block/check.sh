value=$(for i in $(seq 20); do printf 0123456789; done)
{ seq -f 'line %05g of a long block' 1 8000; printf 'v=%s\n' "$value"; } | cmp - "$OUT"
