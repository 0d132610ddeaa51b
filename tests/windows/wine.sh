#!/bin/sh
# Starts or stops the Wine server that the end-to-end cases of the Windows
# programs share. Every wait is bounded.
#
#   wine.sh start   creates the prefix if needed and leaves a persistent
#                   wineserver running, so each later program start is fast
#   wine.sh stop    ends that server
#
# Uses WINEPREFIX, and STEEL_WINE / STEEL_WINESERVER for the programs (by
# default /usr/lib/wine/wine64 and the wineserver beside it).
set -eu

: "${WINEPREFIX:?WINEPREFIX must name the scratch prefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
wine="${STEEL_WINE:-/usr/lib/wine/wine64}"
wineserver="${STEEL_WINESERVER:-$(dirname "$wine")/wineserver}"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

case "${1:-}" in
start)
    mkdir -p "$WINEPREFIX"
    # The server outlives this script: it must not hold the caller's
    # output open, or the caller would wait for it. A server already
    # running for the prefix (status 2) serves as well.
    timeout 30 "$wineserver" -p </dev/null >/dev/null 2>&1 || true
    # The first start of a new prefix sets it up; that takes seconds.
    timeout 240 "$wine" wineboot --init </dev/null >/dev/null 2>&1
    ;;
stop)
    timeout 30 "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    timeout 30 "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
