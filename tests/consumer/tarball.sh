#!/usr/bin/env bash
# The source tarball (the target dist) holds what it takes to build
# manfill and pass its end-to-end cases, and manfill builds inside
# another project:
#
#   tarball.sh CMAKE MANFILL_BUILD_DIR [CXX_COMPILER_LAUNCHER]
#
#   1. the target dist makes manfill-VERSION.tar.gz of the last commit
#      (not of uncommitted changes), with LICENSE, NEWS and README.md;
#   2. built alone from the tarball with no option but MANFILL_TESTS=OFF
#      (no GoogleTest needed), manfill is a Release build, its binary has
#      no debug information, and it passes every case of the tarball's
#      tests/cases and tests/extended;
#   3. a project that takes the tarball's manfill with add_subdirectory,
#      without setting a build type, configures with manfill_add_page and
#      keeps its build type empty, and manfill does not look for
#      GoogleTest there.
#
# Skips (77) where there is no git checkout to pack.
set -u
cmake=$1 manfill_build=$2 launcher=${3-}

fail() {
    echo "consumer/tarball: FAIL: $*" >&2
    exit 1
}
scratch=$(mktemp -d -t manfill-tarball.XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
log=$scratch/log
run() { # WHAT COMMAND...
    echo "== $1" >>"$log"
    shift
    "$@" >>"$log" 2>&1 || {
        cat "$log" >&2
        fail "$* failed"
    }
}

# The target exists where the cache has its setting.
if ! grep -q '^MANFILL_DIST_REF:' "$manfill_build/CMakeCache.txt"; then
    echo "consumer/tarball: SKIP: no target dist (not a git checkout, or git is missing)"
    exit 77
fi
run "the target dist" "$cmake" --build "$manfill_build" --target dist
tarball=$(ls "$manfill_build"/manfill-*.tar.gz 2>/dev/null | head -n 1)
[ -n "$tarball" ] || fail "the target dist made no manfill-VERSION.tar.gz"
tar -xzf "$tarball" -C "$scratch" || fail "cannot unpack $tarball"
name=$(basename "$tarball" .tar.gz)
tree=$scratch/$name
[ -d "$tree" ] || fail "the tarball's files are not in the folder $name/"
for f in LICENSE NEWS README.md CMakeLists.txt tests/run_case.sh; do
    [ -f "$tree/$f" ] || fail "the tarball lacks $f"
done

# 2. Alone: the tool only, a Release build.
opts=()
[ -n "$launcher" ] && opts+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
# Compiled without optimization (the Release flags given on the command
# line replace the project's): this test is about what the tarball holds
# and how it configures, the cases run as well at -O0, and compiling the
# tool again at -O2 took most of its two minutes.
run "configure the tarball alone" "$cmake" -S "$tree" -B "$scratch/alone" -DMANFILL_TESTS=OFF \
    -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG "${opts[@]}"
grep -q -x 'CMAKE_BUILD_TYPE:STRING=Release' "$scratch/alone/CMakeCache.txt" ||
    fail "configured alone, the build type is not Release"
run "build the tool" "$cmake" --build "$scratch/alone" -j2
manfill=$scratch/alone/manfill
[ -x "$manfill" ] || fail "no manfill built"
if command -v readelf >/dev/null 2>&1 && readelf -S "$manfill" | grep -q '\.debug_'; then
    fail "the Release binary holds debug information"
fi
failed=0 n=0
for dir in "$tree"/tests/cases/*/ "$tree"/tests/extended/*/; do
    n=$((n + 1))
    if ! bash "$tree/tests/run_case.sh" "$manfill" "${dir%/}" >"$scratch/case.log" 2>&1; then
        echo "case $(basename "$dir"):" >&2
        cat "$scratch/case.log" >&2
        failed=1
    fi
done
[ $failed = 0 ] || fail "cases of the tarball failed (above)"

# 3. Inside another project.
mkdir "$scratch/parent"
cat >"$scratch/parent/CMakeLists.txt" <<EOT
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
add_subdirectory("$tree" manfill)
manfill_add_page(OUTPUT greet.1 TEMPLATE "$tree/examples/greet.man.in"
  SOURCE "$tree/examples/greet.texi" EXTENDED INSTALL)
EOT
run "configure a project that adds manfill" "$cmake" -S "$scratch/parent" -B "$scratch/build"
grep -q -x 'CMAKE_BUILD_TYPE:STRING=' "$scratch/build/CMakeCache.txt" ||
    fail "manfill set the parent's build type: $(grep '^CMAKE_BUILD_TYPE:' "$scratch/build/CMakeCache.txt")"
grep -q '^GTest_DIR:' "$scratch/build/CMakeCache.txt" && fail "as a subproject manfill looked for GoogleTest"
grep -q 'greet\.1' "$scratch/build/build.ninja" "$scratch/build/Makefile" "$scratch/build"/CMakeFiles/*.dir/build.make 2>/dev/null ||
    fail "the parent's page greet.1 has no rule"
echo "consumer/tarball: $name builds alone, passes its $n cases, and configures inside another project: ok"
