# Block bI holds the text I; the template names them from 256 down to 1.
seq 256 -1 1 | cmp - "$OUT"
