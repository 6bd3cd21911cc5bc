#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh MANFILL CASE_DIR
#
# A case is a folder of input files plus:
#   cmd              the command, in sh syntax, run in a scratch copy of the
#                    folder with $MANFILL set (default: "$MANFILL" t.man doc.texi)
#   setup.sh         run first in the scratch copy, to make inputs too large
#                    or too odd to keep in git
#   expected.out     the exact standard output (absent: must be empty)
#   expected.err     the exact standard error (absent: must be empty)
#   expected.status  the exit status (absent: 0)
#   check.sh         run last with OUT and ERR set to the captured files, for
#                    outputs too large to keep (then expected.out is not read)
set -u
MANFILL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$2
export MANFILL

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/case"
cp -a "$case_dir"/. "$scratch/case/"
cd "$scratch/case" || exit 1
rm -f expected.out expected.err expected.status

if [ -f setup.sh ]; then
    bash setup.sh || { echo "setup.sh failed"; exit 1; }
fi
if [ -f cmd ]; then
    sh -c "$(cat cmd)" >"$scratch/out" 2>"$scratch/err" </dev/null
else
    "$MANFILL" t.man doc.texi >"$scratch/out" 2>"$scratch/err" </dev/null
fi
status=$?

fail=0
want_status=0
[ -f "$case_dir/expected.status" ] && want_status=$(cat "$case_dir/expected.status")
if [ "$status" != "$want_status" ]; then
    echo "exit status: got $status, want $want_status"
    fail=1
fi

compare() { # name expected-file actual-file
    local want=$2
    [ -f "$want" ] || want=/dev/null
    if ! cmp -s "$want" "$3"; then
        echo "$1 differs (- expected, + got):"
        diff -u --label expected --label got -a "$want" "$3" | head -n 60
        fail=1
    fi
}
if [ -f check.sh ]; then
    OUT="$scratch/out" ERR="$scratch/err" bash check.sh || { echo "check.sh failed"; fail=1; }
else
    compare stdout "$case_dir/expected.out" "$scratch/out"
fi
compare stderr "$case_dir/expected.err" "$scratch/err"
exit $fail
