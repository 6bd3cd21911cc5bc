#!/usr/bin/env bash
# Installs what the test suite runs and a fresh machine may lack (as root,
# from Debian's packages): groff and mandoc lint and render the extended
# mode's pages, col strips their rendering, the consumer-project tests
# build with Ninja, Meson, Automake and makeinfo (which also makes the Info
# manual), the unit tests need GoogleTest, and the bounds test counts
# instructions with valgrind where a time ratio looks worse than linear.
# Installs nothing that is there.
set -eu
updated=0
install_package() { # PACKAGE
    if [ $updated = 0 ]; then
        apt-get update
        updated=1
    fi
    apt-get install -y "$1"
}
install_missing() { # COMMAND PACKAGE
    command -v "$1" >/dev/null 2>&1 || install_package "$2"
}
install_missing groff groff
install_missing mandoc mandoc
install_missing col bsdextrautils
install_missing ninja ninja-build
install_missing meson meson
install_missing automake automake
install_missing autoreconf autoconf
install_missing makeinfo texinfo
install_missing valgrind valgrind
[ -f /usr/include/gtest/gtest.h ] || install_package libgtest-dev
