#!/usr/bin/env bash
# Builds build-windows/litedump.exe, a single self-contained Windows x86-64 program, on Debian:
# MinGW-w64 for the compiler, and SQLite compiled in from the single-file SQLite source, made
# from Debian's own source package of sqlite3 and cached under build/. It installs (and its
# zip holds) the program and README.txt side by side, the layout a Windows user unpacks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/build/sqlite-amalgamation"
out="$root/build-windows"

make_amalgamation() {
  # apt-get source needs a deb-src entry: made from the machine's own Debian entry.
  if ! apt-get source --print-uris sqlite3 >/dev/null 2>&1; then
    # Said aloud: this changes the machine's package configuration.
    local note="to fetch the source package of sqlite3, adding a deb-src entry made from the machine's own Debian entry"
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      echo "$note: /etc/apt/sources.list.d/litedump-deb-src.sources" >&2
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        > /etc/apt/sources.list.d/litedump-deb-src.sources
    elif [[ -f /etc/apt/sources.list ]]; then
      echo "$note: /etc/apt/sources.list.d/litedump-deb-src.list" >&2
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/litedump-deb-src.list
    else
      echo "no Debian package source to derive a deb-src entry from" >&2
      exit 1
    fi
    apt-get update -q >&2
  fi
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  (cd "$work" && apt-get source -q sqlite3 >&2)
  local source_dir
  source_dir=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'sqlite3-*' | head -n 1)
  (cd "$source_dir" && ./configure >/dev/null && make sqlite3.c >/dev/null)
  mkdir -p "$cache"
  cp "$source_dir/sqlite3.c" "$source_dir/sqlite3.h" "$cache/"
}

[[ -f "$cache/sqlite3.c" && -f "$cache/sqlite3.h" ]] || make_amalgamation

cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DLITEDUMP_SQLITE_AMALGAMATION="$cache" \
  -DCMAKE_INSTALL_BINDIR=. -DCMAKE_INSTALL_DOCDIR=. >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" --target litedump
echo "built $out/litedump.exe" >&2
