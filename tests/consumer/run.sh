#!/usr/bin/env bash
# A project that makes its man page with an installed manfill, built with
# one of the snippets of README.md ("Using manfill in your build"):
#
#   run.sh KIND CMAKE MANFILL_BUILD_DIR README
#
# KIND is cmake-ninja, cmake-makefiles, make, automake or meson.  manfill
# is installed from MANFILL_BUILD_DIR into a scratch prefix, the project
# of project/ is copied next to it with the snippet in place, and:
#
#   1. the build makes the page, with the text of every included file
#      (two levels deep, one name with a space, a version.texi made by the
#      build) and nothing on stderr from manfill;
#   2. a second build leaves the page alone;
#   3. after a change to the file included two levels down, the build
#      makes the page again, with the change;
#   4. after that file is deleted, the build still runs and makes the page
#      again (its block reference then stays unreplaced);
#   5. the page is installed in share/man/man1.
#
# A tool that is missing fails the test, naming the Debian package.
set -u
kind=$1 cmake=$2 manfill_build=$3 readme=$4
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "consumer/$kind: FAIL: $*" >&2
    exit 1
}
need() { # TOOL PACKAGE
    command -v "$1" >/dev/null 2>&1 || fail "$1 is not installed: install the package $2"
}

scratch=$(mktemp -d -t manfill-consumer.XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT

# The fenced block that follows "<!-- snippet: NAME -->" in README.md.
snippet() {
    awk -v name="$1" '
        $0 == "<!-- snippet: " name " -->" { wanted = 1; next }
        wanted && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$readme"
}
for name in cmake make configure.ac Makefile.am meson; do
    [ -n "$(snippet "$name")" ] || fail "README.md has no snippet '$name'"
done

"$cmake" --install "$manfill_build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    fail "cmake --install of manfill failed"
}
[ -f "$scratch/prefix/lib/cmake/manfill/manfillConfig.cmake" ] || fail "no lib/cmake/manfill/manfillConfig.cmake"
[ -f "$scratch/prefix/lib/cmake/manfill/manfillConfigVersion.cmake" ] || fail "no version file"
export PATH="$scratch/prefix/bin:$PATH"

src=$scratch/src
log=$scratch/build.log
mkdir "$src"

# Per kind: where the manual goes, how to build, where the page appears,
# how to install it, and where it is then.
case $kind in
cmake-ninja | cmake-makefiles)
    [ $kind = cmake-ninja ] && need ninja ninja-build && generator=Ninja
    [ $kind = cmake-makefiles ] && need make make && generator="Unix Makefiles"
    doc=$src/doc
    {
        echo 'cmake_minimum_required(VERSION 3.25)'
        echo 'project(prog VERSION 2.5 LANGUAGES NONE)'
        snippet cmake
        cat "$here/project/more-pages.cmake"
    } >"$src/CMakeLists.txt"
    configure() {
        "$cmake" -S "$src" -B "$scratch/build" -G "$generator" \
            -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_INSTALL_PREFIX=/usr/local
    }
    build() { "$cmake" --build "$scratch/build"; }
    page=$scratch/build/prog.1
    install() { DESTDIR=$scratch/installed "$cmake" --install "$scratch/build"; }
    ;;
make)
    need make make
    doc=$src
    snippet make >"$src/Makefile"
    configure() { sed 's/@PROJECT_VERSION@/2.5/' "$doc/version.texi.in" >"$doc/version.texi"; }
    build() { make -C "$src"; }
    page=$src/prog.1
    install() {
        mkdir -p "$scratch/installed/usr/local/share/man/man1"
        cp "$page" "$scratch/installed/usr/local/share/man/man1/"
    }
    ;;
automake)
    need make make
    need autoreconf autoconf
    need automake automake
    doc=$src
    {
        echo 'AC_INIT([prog], [2.5])'
        echo 'AM_INIT_AUTOMAKE([foreign -Wall -Werror])'
        echo 'AC_SUBST([PROJECT_VERSION], [$PACKAGE_VERSION])'
        snippet configure.ac
        echo 'AC_CONFIG_FILES([Makefile version.texi])'
        echo 'AC_OUTPUT'
    } >"$src/configure.ac"
    snippet Makefile.am >"$src/Makefile.am"
    # A VPATH build: everything made lands in build/, the sources stay.
    configure() {
        (cd "$src" && autoreconf -i) &&
            mkdir -p "$src/build" && (cd "$src/build" && ../configure --prefix=/usr/local)
    }
    build() { make -C "$src/build"; }
    page=$src/build/prog.1
    install() { make -C "$src/build" install DESTDIR="$scratch/installed"; }
    ;;
meson)
    need meson meson
    need ninja ninja-build
    doc=$src
    {
        echo "project('prog', version: '2.5')"
        snippet meson
    } >"$src/meson.build"
    configure() { meson setup --prefix=/usr/local "$scratch/build" "$src"; }
    build() { meson compile -C "$scratch/build"; }
    page=$scratch/build/prog.1
    install() { meson install -C "$scratch/build" --destdir "$scratch/installed"; }
    ;;
*)
    fail "unknown kind"
    ;;
esac

mkdir -p "$doc"
cp -R "$here/project/doc/." "$doc/"

run() { # WHAT COMMAND...: runs it, its output to the log; fails with the log
    echo "== $1" >>"$log"
    shift
    "$@" >>"$log" 2>&1 || {
        cat "$log" >&2
        fail "$* failed"
    }
}
stamp() { stat -c %y "$page"; }
has() { grep -q -F -- "$1" "$page" || fail "the page lacks '$1' ($2)"; }

run configure configure
run build build
[ -f "$page" ] || fail "no page at $page"
has '.TH PROG 1 "1 January 2025" "prog 2.5"' "version.texi made by the build"
has 'Run \fBprog\fR with the files to make.' "the block of 'parts/usage part.texi'"
has 'Say more.' "the block of parts/options.texi, two levels down"
if grep -q '^manfill: \|: Unknown texinfo command' "$log"; then
    cat "$log" >&2
    fail "manfill wrote messages"
fi
ls -A "$(dirname "$page")" | grep -q '^\.prog\.1\.' && fail "a temporary file was left beside the page"

# CMake: a second page, made with the function's other keywords
# (project/more-pages.cmake).
ext=$scratch/build/pages/prog-ext.7
if [ "${generator-}" ]; then
    [ -f "$ext" ] || fail "no page at $ext"
    grep -q 'The third edition\.' "$ext" || fail "DEFINES did not set EDITION (or EXTENDED was not passed)"
    grep -q 'The flag is set\.' "$ext" || fail "DEFINES did not set FLAG"
    grep -q 'Say more\.' "$ext" || fail "the include of the second page was not found in WORKING_DIRECTORY"
    rm "$ext"
    run "build the second page's target" "$cmake" --build "$scratch/build" --target ext-page
    [ -f "$ext" ] || fail "the target ext-page did not make the second page"
fi

before=$(stamp)
sleep 1
run "build again" build
[ "$(stamp)" = "$before" ] || fail "a build with nothing changed made the page again"

sed -i 's/Say more\./Say much more./' "$doc/parts/options.texi"
run "build after a change two levels down" build
has 'Say much more.' "the changed file two levels down"

sleep 1
rm "$doc/parts/options.texi"
run "build after that file is deleted" build
grep -q '^@OPTIONS@$' "$page" || fail "the page was not made again without parts/options.texi"
if [ "${generator-}" ]; then
    grep -q '^@OPTIONS@$' "$ext" || fail "the second page was not made again without options.texi"
fi

run install install
[ -f "$scratch/installed/usr/local/share/man/man1/prog.1" ] || fail "the page is not installed in share/man/man1"
if [ "${generator-}" ]; then
    [ -f "$scratch/installed/usr/local/share/man/man7/prog-ext.7" ] ||
        fail "the second page is not installed in share/man/man7 (SECTION)"
fi
echo "consumer/$kind: ok"
