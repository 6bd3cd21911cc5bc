# The checks of a page made by the extended mode, shared by the corpus
# tests: sourced, with $scratch a scratch folder and fail() defined.
#
#   check_page NAME PAGE   lint (groff -ww, mandoc -W warning, but for
#                          mandoc's "cannot parse date" on .TH, line 2
#                          after the generated-by comment) and the
#                          rendered-text checks of check_rendered;
#                          LINT_ALLOW: an extended regex of groff messages
#                          a caller accepts (unset: none)

# show FILE: the file's first lines, indented, after a failure.
show() {
    sed -n '1,20{s/^/    /;p}' "$1"
    local n
    n=$(wc -l <"$1")
    [ "$n" -le 20 ] || echo "    ... ($n lines)"
}

# Rendered-text checks; $1 is the renderer's name, $2 the plain text.
check_rendered() {
    local what=$1 text=$2
    # A command name with its brace: "@code{", or the name alone as a
    # converter that drops the @ leaves it ("dots{}", "url{http...").
    local commands='dots|url|uref|email|code|var|samp|emph|strong|option|file|env|command|kbd|key'
    commands+='|sc|minus|xref|pxref|ref|inforef|abbr|acronym|cite|dfn|footnote|value|copyright'
    commands+='|asis|math|verb|w|r|t|b|i|sansserif|slanted|indicateurl|result|expansion|error'
    commands+='|equiv|print|point|bullet|enddots|tie|comma|registeredsymbol|today|U|sub|sup|anchor'
    if grep -nE "@[[:alpha:]]+\{|(^|[^[:alnum:]_\$])($commands)\{" "$text" >"$scratch/hits"; then
        fail "$what shows a Texinfo command with its brace:"
        show "$scratch/hits"
    fi
    if grep -nE '^[[:space:]]*@(end|item|itemx|tab|headitem)([[:space:]]|$)' "$text" >"$scratch/hits"; then
        fail "$what shows an @end/@item line:"
        show "$scratch/hits"
    fi
    # Quotes beside their words: an opening quote glued to the word before
    # it and parted from the one after ("the\` -f'"), or a typographic
    # quote facing a space.
    if grep -nE "[[:alnum:]][\`‘][[:space:]]|‘[[:space:]]|[[:space:]]’|[[:alnum:]]“[[:space:]]|[[:space:]]”[[:alnum:]]" \
        "$text" >"$scratch/hits"; then
        fail "$what shows a quote pulled off its word:"
        show "$scratch/hits"
    fi
    if grep -nE '@[A-Za-z0-9_-]+@' "$text" >"$scratch/hits"; then
        fail "$what shows a block reference left unexpanded:"
        show "$scratch/hits"
    fi
}

check_page() { # NAME PAGE
    local name=$1 page=$2
    groff -K utf-8 -man -ww -z -Tutf8 "$page" 2>&1 >/dev/null |
        { if [ -n "${LINT_ALLOW:-}" ]; then grep -vE "$LINT_ALLOW"; else cat; fi; } \
            >"$scratch/groff.lint"
    if [ -s "$scratch/groff.lint" ]; then
        fail "groff -ww warns:"
        show "$scratch/groff.lint"
    fi
    mandoc -Tlint -W warning "$page" 2>&1 |
        grep -vE "^mandoc: [^:]*:2:[0-9]+: WARNING: cannot parse date, using it verbatim: TH " \
            >"$scratch/mandoc.lint"
    if [ -s "$scratch/mandoc.lint" ]; then
        fail "mandoc -Tlint warns:"
        show "$scratch/mandoc.lint"
    fi

    groff -K utf-8 -man -Tutf8 -P-c "$page" 2>/dev/null | col -b -x >"$scratch/$name.groff.txt"
    mandoc -Tutf8 "$page" 2>/dev/null | col -b -x >"$scratch/$name.mandoc.txt"
    check_rendered "groff's rendering" "$scratch/$name.groff.txt"
    check_rendered "mandoc's rendering" "$scratch/$name.mandoc.txt"
}
