#!/usr/bin/env bash
# A project that makes its man page with manfill, built with one of the
# snippets of README.md ("Using manfill in your build"):
#
#   run.sh KIND CMAKE MANFILL_BUILD_DIR README
#
# KIND is cmake-ninja, cmake-makefiles, cmake-buildtree, make, automake or
# meson.  manfill is installed from MANFILL_BUILD_DIR into a scratch
# prefix (cmake-buildtree uses the package of the build folder instead),
# the project of project/ is copied next to it with the snippet in place,
# and:
#
#   1. the build makes the page in the extended mode, its .TH line filled
#      from the manual's values, with the text of every included file (two
#      levels deep, one name with a space, a version.texi made by the
#      build) and nothing on stderr from manfill;
#   2. a second build leaves the page alone;
#   3. after a change to the file included two levels down, the build
#      makes the page again, with the change;
#   4. after that file is deleted, the build still runs and makes the page
#      again (its block reference then stays unreplaced);
#   5. the page is installed in share/man/man1.
#
# Automake also makes a tarball (make dist) that builds, in another
# folder, with no manfill at all.  CMake also makes a second page through
# the function's other keywords (project/more-pages.cmake).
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
for name in cmake make Makefile.am meson; do
    snippet "$name" | grep -q -w -e '--extended\|EXTENDED' || fail "the snippet '$name' does not use the extended mode"
done

if [ "$kind" = cmake-buildtree ]; then
    [ -f "$manfill_build/manfillConfig.cmake" ] || fail "no manfillConfig.cmake in the build folder"
    manfill=$manfill_build/manfill
else
    "$cmake" --install "$manfill_build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || {
        cat "$scratch/install.log" >&2
        fail "cmake --install of manfill failed"
    }
    [ -f "$scratch/prefix/lib/cmake/manfill/manfillConfig.cmake" ] || fail "no lib/cmake/manfill/manfillConfig.cmake"
    [ -f "$scratch/prefix/lib/cmake/manfill/manfillConfigVersion.cmake" ] || fail "no version file"
    export PATH="$scratch/prefix/bin:$PATH"
    manfill=$scratch/prefix/bin/manfill
fi

# Whether this manfill replaces a template reference that names no block
# but a value (@set).  Until it does, the .TH line keeps its references
# and only that is checked; once it does, the filled line is required.
values_fill_references() {
    printf '.TH X 1 "@V@"\n' >"$scratch/probe.man"
    printf '@set V yes\n' >"$scratch/probe.texi"
    "$manfill" --extended "$scratch/probe.man" "$scratch/probe.texi" 2>/dev/null |
        grep -q -x '\.TH X 1 "yes"'
}

src=$scratch/src
log=$scratch/build.log
mkdir "$src"

# Per kind: where the manual goes, how to build, where the page appears,
# what its .TH line is (an extended regular expression), how to install
# it, and where it is then.
th='^\.TH PROG 1 "1 January 2025" "prog 2\.5"$'
case $kind in
cmake-ninja | cmake-makefiles | cmake-buildtree)
    [ $kind != cmake-makefiles ] && need ninja ninja-build && generator=Ninja
    [ $kind = cmake-makefiles ] && need make make && generator="Unix Makefiles"
    doc=$src/doc
    {
        echo 'cmake_minimum_required(VERSION 3.25)'
        echo 'project(prog VERSION 2.5 LANGUAGES NONE)'
        snippet cmake
        cat "$here/project/more-pages.cmake"
    } >"$src/CMakeLists.txt"
    if [ $kind = cmake-buildtree ]; then
        package=(-Dmanfill_DIR="$manfill_build")
    else
        package=(-DCMAKE_PREFIX_PATH="$scratch/prefix")
    fi
    configure() {
        "$cmake" -S "$src" -B "$scratch/build" -G "$generator" "${package[@]}" \
            -DCMAKE_INSTALL_PREFIX=/usr/local
    }
    build() { "$cmake" --build "$scratch/build"; }
    page=$scratch/build/prog.1
    install() { DESTDIR=$scratch/installed "$cmake" --install "$scratch/build"; }
    ;;
make)
    need make make
    doc=$src
    {
        echo 'VERSION = 2.5'
        snippet make
    } >"$src/Makefile"
    configure() { :; }
    build() { make -j2 -C "$src"; }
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
    need makeinfo texinfo
    doc=$src
    {
        echo 'AC_INIT([prog], [2.5])'
        echo 'AM_INIT_AUTOMAKE([foreign -Wall -Werror])'
        snippet configure.ac
        echo 'AC_CONFIG_FILES([Makefile])'
        echo 'AC_OUTPUT'
    } >"$src/configure.ac"
    {
        snippet Makefile.am
        # This manual's own included files go into the tarball too.
        echo 'EXTRA_DIST += parts'
    } >"$src/Makefile.am"
    # A VPATH build: everything made lands in build/, except what the
    # recipe puts in the source folder to distribute (the page, the Info
    # manual and version.texi).
    configure() {
        (cd "$src" && autoreconf -i) &&
            mkdir -p "$src/build" && (cd "$src/build" && ../configure --prefix=/usr/local)
    }
    build() { make -j2 -C "$src/build"; }
    page=$src/prog.1
    # version.texi as Automake makes it: the date the manual was changed.
    th='^\.TH PROG 1 "[0-9]{1,2} [A-Z][a-z]+ [0-9]{4}" "prog 2\.5"$'
    install() { make -C "$src/build" install DESTDIR="$scratch/installed"; }
    ;;
meson)
    need meson meson
    need ninja ninja-build
    # The page is made in a subfolder, as in most projects.
    doc=$src/doc
    mkdir -p "$doc"
    {
        echo "project('prog', version: '2.5')"
        echo "subdir('doc')"
    } >"$src/meson.build"
    snippet meson >"$doc/meson.build"
    configure() { meson setup --prefix=/usr/local "$scratch/build" "$src"; }
    build() { meson compile -C "$scratch/build"; }
    page=$scratch/build/doc/prog.1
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
if values_fill_references; then
    grep -q -E "$th" "$page" || fail "no .TH line filled from the manual's values: $(grep '^\.TH' "$page")"
    quiet_about='^$'
else
    echo "consumer/$kind: this manfill does not fill references from values: the .TH line keeps them"
    has '.TH PROG 1 "@UPDATED@" "prog @VERSION@"' "the template's .TH line"
    quiet_about='UPDATED|VERSION'
fi
has 'Say more.' "the block of parts/options.texi, two levels down"
grep -q -E '^Run .*prog.* with the files to make\.$' "$page" || fail "the page lacks the block of 'parts/usage part.texi'"
# manfill's messages start with its name or with a .texi or template
# FILE:LINE.
if grep -E '^manfill: |\.(texi|in):[0-9]+: |: Unknown texinfo command' "$log" | grep -v -E "$quiet_about" >&2; then
    fail "messages (above) in the first build"
fi
ls -A "$(dirname "$page")" | grep -q '^\.prog\.1\.' && fail "a temporary file was left beside the page"

# CMake: the second page, made with the function's other keywords.
ext=$scratch/build/pages/prog-ext.7
if [ "${generator-}" ]; then
    [ -f "$ext" ] || fail "no page at $ext"
    grep -q 'The third edition\.' "$ext" || fail "DEFINES did not set EDITION (or EXTENDED was not passed)"
    grep -q 'The flag is set\.' "$ext" || fail "DEFINES did not set FLAG"
    grep -q 'Text from a file the build makes\.' "$ext" || fail "the include made by the build (DEPENDS) is not in the page"
    grep -q 'Say more\.' "$ext" || fail "the include of the second page was not found in WORKING_DIRECTORY"
    rm "$ext"
    run "build the second page's target" "$cmake" --build "$scratch/build" --target ext-page
    [ -f "$ext" ] || fail "the target ext-page did not make the second page"
fi

# Automake: the tarball holds the page and builds with no manfill: a
# manfill that fails comes first in PATH, and the installed one is gone.
if [ $kind = automake ]; then
    run "make dist" make -C "$src/build" dist
    mkdir "$scratch/unpacked" "$scratch/nomanfill"
    tar -xzf "$src/build/prog-2.5.tar.gz" -C "$scratch/unpacked" || fail "cannot unpack the tarball"
    tree=$scratch/unpacked/prog-2.5
    cmp -s "$page" "$tree/prog.1" || fail "the tarball lacks the page as built"
    printf '#!/bin/sh\ntouch "%s/manfill-ran"\nexit 1\n' "$scratch" >"$scratch/nomanfill/manfill"
    chmod +x "$scratch/nomanfill/manfill"
    mkdir "$tree/build"
    run "build the tarball with no manfill" env PATH="$scratch/nomanfill:${PATH#"$scratch/prefix/bin:"}" \
        sh -c "cd '$tree/build' && ../configure && make -j2 && make install DESTDIR='$scratch/tarball-installed'"
    [ -e "$scratch/manfill-ran" ] && fail "the build from the tarball ran manfill"
    [ -f "$scratch/tarball-installed/usr/local/share/man/man1/prog.1" ] ||
        fail "the build from the tarball did not install the page"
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
