#!/usr/bin/env bash
# Checks that the packages are reproducible: builds them a second time from the same sources,
# in another folder, later, with another umask and time zone, and compares them byte for byte
# with those that `make TARGET` left in build/packages/. The sources are the work tree's files
# as they are (tracked and new, not ignored), so that uncommitted changes are in both builds;
# SOURCE_DATE_EPOCH is the first build's, since the copy has no history to take it from. The
# single-file SQLite source, which comes from Debian's source package, is copied rather than
# fetched again. On a difference the second build is kept for a look.
#
# Usage: tests/package/reproducible.sh package|package-deb     (JOBS=N for the build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
target=${1:-}
case "$target" in
  package) patterns=("litedump_*.deb" "litedump-*-win64.zip") ;;
  package-deb) patterns=("litedump_*.deb") ;;
  *) echo "usage: $0 package|package-deb" >&2; exit 2 ;;
esac
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}

again=$(mktemp -d "${TMPDIR:-/tmp}/litedump-again.XXXXXX")
tree="$again/elsewhere/litedump"
mkdir -p "$tree"
(cd "$root" && git ls-files -z --cached --others --exclude-standard --deduplicate |
   while IFS= read -r -d '' file; do [[ -e "$file" ]] && printf '%s\0' "$file"; done |
   tar --null -T - -cf -) | tar -xf - -C "$tree"
if [[ -d "$root/build/sqlite-amalgamation" ]]; then
  mkdir -p "$tree/build"
  cp -a "$root/build/sqlite-amalgamation" "$tree/build/"
fi

echo "building the packages again in $tree" >&2
(umask 0002 && cd "$tree" &&
   TZ=Pacific/Kiritimati make --no-print-directory "$target" SOURCE_DATE_EPOCH="$epoch" ${JOBS:+JOBS=$JOBS}) \
  >"$again/build.log" 2>&1 || { tail -n 30 "$again/build.log" >&2; echo "the second build failed: $again/build.log" >&2; exit 1; }

failed=0
for pattern in "${patterns[@]}"; do
  first=$(compgen -G "$root/build/packages/$pattern" || true)
  second=$(compgen -G "$tree/build/packages/$pattern" || true)
  if [[ -z "$first" || -z "$second" ]]; then
    echo "reproducible: $pattern is missing from one of the builds" >&2
    failed=1
  elif cmp -s "$first" "$second"; then
    echo "reproducible: $(basename "$first"), $(stat -c %s "$first") bytes, the same from both builds"
  else
    echo "NOT reproducible: $first and $second differ" >&2
    case "$first" in
      *.deb) diff <(dpkg-deb -c "$first"; dpkg-deb -I "$first") <(dpkg-deb -c "$second"; dpkg-deb -I "$second") >&2 || true ;;
      *.zip) diff <(zipinfo -v "$first" | sed 1,2d) <(zipinfo -v "$second" | sed 1,2d) >&2 || true ;;
    esac
    failed=1
  fi
done
if [[ $failed -eq 0 ]]; then
  rm -rf "$again"
else
  echo "the second build is kept in $again" >&2
fi
exit "$failed"
