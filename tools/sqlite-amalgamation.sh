#!/usr/bin/env bash
# Makes the single-file SQLite source (sqlite3.c, sqlite3.h) from Debian's own source package
# of sqlite3, with Debian's patches, once, under build/sqlite-amalgamation/, for the builds that
# compile SQLite in (all but -DLITEDUMP_SYSTEM_SQLITE=ON); prints the folder. The folder's
# VERSION names the source package's version. For a security fix of SQLite: remove the folder,
# run this again and rebuild.
#
# apt-get fetches the source package through a configuration of its own under build/apt/, made
# for the fetch and removed after it: a source list of deb-src entries made from the machine's
# own Debian entries, and its own lists and cache folders. The machine's apt configuration,
# package lists and cache stay as they were, and the hooks that its configuration runs after an
# update are cleared for these runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/build/sqlite-amalgamation"
apt_dir="$root/build/apt"

# Writes the private apt configuration and sets apt_options to use it.
private_apt_configuration() {
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local source_list
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    source_list="$apt_dir/deb-src.sources"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$source_list"
  elif [[ -f /etc/apt/sources.list ]]; then
    source_list="$apt_dir/deb-src.list"
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$source_list"
  else
    echo "no Debian package source to make a deb-src entry from" \
         "(neither /etc/apt/sources.list.d/debian.sources nor /etc/apt/sources.list)" >&2
    exit 1
  fi
  if ! grep -q 'deb-src' "$source_list"; then
    echo "no Debian entry of type deb to make a deb-src entry from in the machine's source list" >&2
    exit 1
  fi
  printf '%s\n' '#clear APT::Update::Pre-Invoke;' '#clear APT::Update::Post-Invoke;' \
                 '#clear APT::Update::Post-Invoke-Success;' > "$apt_dir/apt.conf"
  apt_options=(-c "$apt_dir/apt.conf"
               -o "Dir::Etc::SourceList=$source_list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
}

make_amalgamation() {
  local apt_options
  private_apt_configuration
  echo "fetching Debian's source package of sqlite3, through the apt configuration in $apt_dir" >&2
  apt-get "${apt_options[@]}" update -q >&2
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  (cd "$work" && apt-get "${apt_options[@]}" source -q sqlite3 >&2)
  local source_dir
  source_dir=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'sqlite3-*' | head -n 1)
  (cd "$source_dir" && ./configure >/dev/null && make sqlite3.c >/dev/null)
  mkdir -p "$cache"
  cp "$source_dir/sqlite3.c" "$source_dir/sqlite3.h" "$cache/"
  echo "Debian source package sqlite3 $(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)" \
    > "$cache/VERSION"
  rm -rf "$apt_dir"
}

# Not "test || make_amalgamation": errexit does not apply on the left of ||, even in a function.
if [[ ! -f "$cache/sqlite3.c" || ! -f "$cache/sqlite3.h" || ! -f "$cache/VERSION" ]]; then
  make_amalgamation >&2
fi
echo "$cache"
