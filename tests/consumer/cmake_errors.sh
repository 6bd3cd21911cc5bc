#!/usr/bin/env bash
# manfill_add_page stops the configuration, with a message naming the
# fault, on each wrong call of the table below; a right call configures.
#
#   cmake_errors.sh CMAKE MANFILL_BUILD_DIR
#
# The package is taken from manfill's build folder.
set -u
cmake=$1 manfill_build=$2
scratch=$(mktemp -d -t manfill-cmake-errors.XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
failed=0

# ARGUMENTS|MESSAGE: the call's arguments after OUTPUT, TEMPLATE and
# SOURCE (all three given unless the row starts with "-"), and a fixed
# string of the message; an empty message means the call is right.
cases=(
    'BOGUS x|unknown keyword or stray argument '\''BOGUS'\'''
    'EXTENDED INCLUDE_DIRS inc EXTENDD|unknown keyword '\''EXTENDD'\'' (in INCLUDE_DIRS'
    'DEPENDS gen.texi INSTAL|unknown keyword '\''INSTAL'\'' (in DEPENDS'
    'TARGET|TARGET needs a value'
    'INSTALL SECTION|SECTION needs a value'
    'SECTION 7|SECTION goes with INSTALL'
    '-TEMPLATE t.in SOURCE s.texi|OUTPUT is required'
    'EXTENDED INCLUDE_DIRS ./INC DEPENDS ./GEN DEFINES FLAG "NAME VALUE" INSTALL SECTION 7|'
    'INCLUDE_DIRS DEFINES|'
)
n=0
for row in "${cases[@]}"; do
    n=$((n + 1))
    args=${row%%|*} want=${row#*|}
    case $args in
    -*) call=${args#-} ;;
    *) call="OUTPUT p.1 TEMPLATE t.in SOURCE s.texi $args" ;;
    esac
    dir=$scratch/$n
    mkdir -p "$dir"
    {
        echo 'cmake_minimum_required(VERSION 3.25)'
        echo 'project(p LANGUAGES NONE)'
        echo 'find_package(manfill REQUIRED)'
        echo "manfill_add_page($call)"
    } >"$dir/CMakeLists.txt"
    "$cmake" -S "$dir" -B "$dir/build" -Dmanfill_DIR="$manfill_build" >"$dir/log" 2>&1
    status=$?
    if [ -z "$want" ]; then
        if [ $status -ne 0 ]; then
            cat "$dir/log"
            echo "FAIL: manfill_add_page($call) did not configure"
            failed=1
        fi
    elif [ $status -eq 0 ]; then
        echo "FAIL: manfill_add_page($call) configured; want an error: $want"
        failed=1
    elif ! tr -s ' \n' ' ' <"$dir/log" | grep -q -F -- "$want"; then
        cat "$dir/log"
        echo "FAIL: manfill_add_page($call): the message lacks: $want"
        failed=1
    fi
done
[ $failed = 0 ] && echo "cmake-errors: $n calls: ok"
exit $failed
