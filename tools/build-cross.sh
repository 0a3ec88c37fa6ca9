#!/usr/bin/env bash
# Builds litedump and its unit tests for Linux on another processor, in build-ARCH/, with
# Debian's cross compiler, SQLite compiled in from the single-file source that
# tools/sqlite-amalgamation.sh makes, and GoogleTest from Debian's source (/usr/src/googletest).
# Both run under qemu-user: qemu-ARCH -L /usr/ARCH-linux-gnu build-ARCH/litedump.
# Usage: tools/build-cross.sh aarch64|s390x
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-}
case "$arch" in
  aarch64 | s390x) ;;
  *) echo "usage: $0 aarch64|s390x" >&2; exit 2 ;;
esac
out="$root/build-$arch"
cache=$("$root/tools/sqlite-amalgamation.sh")

cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$arch-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DLITEDUMP_SQLITE_AMALGAMATION="$cache" \
  -DLITEDUMP_TESTS=ON -DLITEDUMP_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" --target litedump litedump_unit_tests
echo "built $out/litedump and $out/tests/litedump_unit_tests" >&2
