#!/bin/sh
# Builds the Windows programs (preset windows, mingw-w64) and their zip, and
# runs the end-to-end suite against them under Wine, and the zip's test:
# the tests labelled windows of a native test build. Every step is bounded
# in time.
#
#   tests/windows/run.sh [native build folder]
#
# The native build folder (default build/windows-tests) holds the e2e test
# programs; it is configured here with STEEL_WINDOWS_BIN_DIR pointing at
# build/windows/bin. Needs the Debian packages g++-mingw-w64-x86-64 and
# wine64, and GoogleTest for the native build.
set -eu

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
native_dir=${1:-$source_dir/build/windows-tests}
windows_bin=$source_dir/build/windows/bin
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export STEEL_WINE="$wine" STEEL_WINESERVER="$wineserver"
export WINEPREFIX="$native_dir/wine-prefix" WINEDEBUG=-all

cd "$source_dir"
timeout 600 cmake --preset windows
timeout 1200 cmake --build --preset windows
timeout 600 cmake --build --preset windows --target package

timeout 600 cmake -S "$source_dir" -B "$native_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTEEL_BENCHMARKS=OFF -DSTEEL_WINDOWS_BIN_DIR="$windows_bin" \
    -DSTEEL_WINE="$wine" -DSTEEL_WINESERVER="$wineserver" -DSTEEL_WINE_PREFIX="$WINEPREFIX"
timeout 1200 cmake --build "$native_dir" -j "$jobs" \
    --target markquant_e2e_tests bomreport_e2e_tests windows_e2e_tests

# CTest starts the persistent Wine server (fixture windows.wine_start) and
# ends it (windows.wine_stop); ending it here too covers an interrupted run.
stop_wine() { sh "$source_dir/tests/windows/wine.sh" stop; }
trap stop_wine EXIT
cd "$native_dir"
timeout 3000 ctest -L windows --output-on-failure -j "$jobs" --timeout 300
