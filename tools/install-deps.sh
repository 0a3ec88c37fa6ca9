#!/usr/bin/env bash
# Makes sure the Debian packages a target needs are installed: installs the missing ones
# with apt-get when run as root, otherwise prints exactly what to install and fails.
# Usage: tools/install-deps.sh run|test|windows|package|cross|fuzz
set -euo pipefail

# SQLite is compiled in from Debian's source package of sqlite3 (tools/sqlite-amalgamation.sh:
# apt-get source needs dpkg-dev, making the single file needs a C compiler and tclsh); the
# shell makes the example database.
run_packages=(cmake make g++ gcc dpkg-dev tcl sqlite3)
# The tests also build against the system's library (libsqlite3-dev).
test_packages=("${run_packages[@]}" libsqlite3-dev libgtest-dev libicu-dev python3 mariadb-server mariadb-client)
# Cross-building the Windows program (SQLite from Debian's source package; mandoc renders the manual
# page as the zip's MANUAL.txt) and running it.
windows_packages=(g++-mingw-w64-x86-64 gcc make dpkg-dev tcl wine wine64 mandoc)
# The Debian package: dpkg-shlibdeps (dpkg-dev) and file find its library dependencies; python3
# runs the tests of the packages, lintian checks the .deb, mandoc and groff (with man-db) check
# and show the manual page; mandoc's lint looks up the pages it refers to (mariadb(1) and
# mysql(1) from mariadb-client-core, sqlite3(1) from sqlite3).
package_packages=("${run_packages[@]}" dpkg-dev file python3 lintian mandoc groff-base man-db mariadb-client-core)
# Cross-building for Linux on aarch64 and s390x (SQLite as for Windows, GoogleTest from its
# source) and running the builds under qemu-user.
cross_packages=(g++-aarch64-linux-gnu gcc-aarch64-linux-gnu g++-s390x-linux-gnu gcc-s390x-linux-gnu
                qemu-user googletest gcc make dpkg-dev tcl)
# The fuzz targets: clang and the runtime libraries with libFuzzer and the sanitizers.
fuzz_packages=(cmake clang libclang-rt-dev)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  cross) wanted=("${cross_packages[@]}") ;;
  fuzz) wanted=("${fuzz_packages[@]}") ;;
  *) echo "usage: $0 run|test|windows|package|cross|fuzz" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "not a Debian system: make sure the equivalents of these are installed: ${wanted[*]}" >&2
  exit 0
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >&2
apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
