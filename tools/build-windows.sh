#!/usr/bin/env bash
# Builds build-windows/litedump.exe, a single self-contained Windows x86-64 program, on Debian:
# MinGW-w64 for the compiler, and SQLite compiled in from the single-file SQLite source, made
# from Debian's own source package of sqlite3 and cached under build/ (tools/sqlite-amalgamation.sh).
# It installs (and its zip holds) the program and README.txt side by side, the layout a Windows
# user unpacks. Beside it, and in no package, it builds two programs that the end-to-end tests
# run under Wine: the lock holder (tests/windows_lock_holder.c) and a write blocked on a pipe
# through the program's own file code (tests/windows_blocked_write.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-windows"
cache=$("$root/tools/sqlite-amalgamation.sh")

cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DLITEDUMP_SQLITE_AMALGAMATION="$cache" \
  -DCMAKE_INSTALL_BINDIR=. -DCMAKE_INSTALL_DOCDIR=. >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" --target litedump
x86_64-w64-mingw32-gcc -std=c11 -O2 -Wall -Wextra -Werror -o "$out/windows_lock_holder.exe" \
  "$root/tests/windows_lock_holder.c"
x86_64-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/src" -o "$out/windows_blocked_write.exe" \
  "$root/tests/windows_blocked_write.cpp" "$out/liblitedump_core.a" -static
echo "built $out/litedump.exe, windows_lock_holder.exe and windows_blocked_write.exe" >&2
