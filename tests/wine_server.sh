#!/bin/sh
# wine_server.sh start|stop [WINESERVER [WINE]]: starts or ends one Wine server for WINEPREFIX
# that stays up until it is ended, with Wine's own services running under it.
#
# Left to itself, Debian's Wine ends its server as soon as the last program under it exits, and
# the next program starts a new one. The tests run a program under Wine hundreds of times, one
# after another, and a program that connects while the last server is going away fails with no
# report of its own: "Connection reset by peer", or an exit status of 1 and nothing on standard
# error. One server for the whole run leaves no such moment.
#
# The services Wine starts with the first program under a server (services.exe, winedevice.exe
# and the like) live as long as the server, holding whatever that program's standard output and
# error were. So they are started here, on /dev/null: started by a test's program, they would
# hold its pipes open for good, and the test would wait for their end.
set -eu
WINESERVER=${2:-wineserver}
WINE=${3:-wine}
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # A server still running for this prefix (wineboot's, or a killed run's) is ended first:
    # a second one would not start.
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    # The server goes into the background by itself; none of its output is the test's.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    "$WINE" wineboot </dev/null >/dev/null 2>&1 ;;
  stop)
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true ;;
  *)
    echo "usage: $0 start|stop [WINESERVER [WINE]]" >&2
    exit 2 ;;
esac
