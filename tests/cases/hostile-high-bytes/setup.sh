# Bytes 0x80-0xFF and invalid UTF-8 (a lone continuation byte, an overlong
# form, a cut sequence, 0xFF 0xFE) pass unchanged: in the template, in a
# block name, in text, and in a heading, where only a-z are upper-cased.
all_high() { for i in $(seq 128 255); do printf "\\$(printf %03o "$i")"; done; }
printf '\376\377 @\303\251t\351@ \303\n' > t.man
{
    printf '@c !BEGIN \303\251t\351\n'
    all_high; printf '\n'
    printf '@section \351t\351 abc \303\251\n'
    printf 'bad: \200 \300\257 \342\202 \377\376\n'
    printf '@c !END\n'
} > doc.texi
{
    printf '\376\377 '
    all_high; printf '\n'
    printf '.SH "\351T\351 ABC \303\251"\n'
    printf 'bad: \200 \300\257 \342\202 \377\376'
    printf ' \303\n'
} > expected
