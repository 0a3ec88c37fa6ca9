#!/usr/bin/env bash
# Makes the single-file SQLite source (sqlite3.c, sqlite3.h) from Debian's own source package
# of sqlite3, with Debian's patches, once, under build/sqlite-amalgamation/, for the builds that
# compile SQLite in (all but -DLITEDUMP_SYSTEM_SQLITE=ON); prints the folder. The folder's
# VERSION names the source package's version. For a security fix of SQLite: apt-get update,
# remove the folder, run this again and rebuild.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/build/sqlite-amalgamation"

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
  echo "Debian source package sqlite3 $(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)" \
    > "$cache/VERSION"
}

# Not "test || make_amalgamation": errexit does not apply on the left of ||, even in a function.
if [[ ! -f "$cache/sqlite3.c" || ! -f "$cache/sqlite3.h" || ! -f "$cache/VERSION" ]]; then
  make_amalgamation >&2
fi
echo "$cache"
