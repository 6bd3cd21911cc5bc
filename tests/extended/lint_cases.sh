#!/usr/bin/env bash
# Lints the expected page of every extended-mode case: lint_cases.sh CASES_DIR
#
# Each case's expected.out is a whole man page (its template starts with .TH
# and .SH), so it must pass both linters without a word:
#   groff  -K utf-8 -man -ww -z -Tutf8   (every groff warning)
#   mandoc -Tlint -W warning             (mandoc warnings and worse)
# mandoc 1.14 does not yet warn about blank lines in filled text (newer
# mandoc does: "blank line in fill mode, using .sp"), so they are checked
# here too.  A case with no expected.out (a failing command line) is skipped.
set -u
cases=${1:?usage: lint_cases.sh CASES_DIR}

missing=0
if ! command -v groff >/dev/null 2>&1; then
    echo "install groff: apt-get install -y groff"
    missing=1
fi
if ! command -v mandoc >/dev/null 2>&1; then
    echo "install mandoc: apt-get install -y mandoc"
    missing=1
fi
[ "$missing" -eq 0 ] || exit 1

fail=0
checked=0
for page in "$cases"/*/expected.out; do
    [ -f "$page" ] || continue
    name=$(basename "$(dirname "$page")")
    diags=$( { groff -K utf-8 -man -ww -z -Tutf8 "$page" 2>&1 >/dev/null
               mandoc -Tlint -W warning "$page" 2>&1
               awk '/^\.(nf|EX)/ { nofill = 1 } /^\.(fi|EE)/ { nofill = 0 }
                    /^$/ && !nofill { print FILENAME ":" FNR ": blank line in filled text" }' "$page"
             } | sed -e '/^[[:space:]]*$/d')
    if [ -n "$diags" ]; then
        echo "$name: the expected page does not lint clean:"
        printf '%s\n' "$diags" | sed -e 's/^/  /'
        fail=1
    fi
    checked=$((checked + 1))
done
if [ "$checked" -eq 0 ]; then
    echo "no expected.out found under $cases"
    exit 1
fi
exit $fail
