#!/bin/sh
# wine_server.sh start|stop [WINESERVER]: starts or ends one Wine server for WINEPREFIX that stays up until it is ended.
#
# Left to itself, Debian's Wine ends its server as soon as the last program under it exits, and
# the next program starts a new one. The tests run a program under Wine hundreds of times, one
# after another, and a program that connects while the last server is going away fails with no
# report of its own: "Connection reset by peer", or an exit status of 1 and nothing on standard
# error. One server for the whole run leaves no such moment.
set -eu
WINESERVER=${2:-wineserver}
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # A server still running for this prefix (wineboot's, or a killed run's) is ended first:
    # a second one would not start.
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    # The server goes into the background by itself; none of its output is the test's.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 ;;
  stop)
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true ;;
  *)
    echo "usage: $0 start|stop [WINESERVER]" >&2
    exit 2 ;;
esac
