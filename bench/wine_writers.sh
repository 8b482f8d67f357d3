#!/usr/bin/env bash
# The lock against Windows writers under Wine, measured over many rounds: two Windows
# peers (MoveFile) x 150 sets and three xeb x 100 sets on a 2,000-entry databank per
# round; prints the keys lost or doubled. Needs a build with the Windows peer and Wine.
#   bench/wine_writers.sh [ROUNDS]   (default 40)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVAN_BUILD:-$repo/build}
prefix=$(mktemp -d /tmp/korvan-wine-bench-XXXXXX)/prefix
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$(dirname "$prefix")"' EXIT
peer=$build/tests/wine/windows_peer.exe
bash "$repo/tests/wine/prefix_test.sh" "$prefix" "$build/tools/xeb/xeb" "$peer" >/dev/null
KORVAN_WINE_ROUNDS=${1:-40} bash "$repo/tests/wine/writers_test.sh" "$prefix" "$build/tools/xeb/xeb" "$peer" | tail -n 1
