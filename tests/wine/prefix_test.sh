#!/usr/bin/env bash
# The Wine prefix the Wine tests share. Korvan's tools lay it out first (drive_c and the
# links c: and z:), then wineboot adopts it as a Wine prefix. Checks: Wine keeps the
# drives, Korvan still reads its files there afterwards, the drive links Wine adds (com1,
# d::) and further drives (d:, a dangling e:) are read right, the first use of an
# existing Wine prefix changes neither its links nor its registry, and the Windows peer
# stores a key that xeb then reads.
# Usage: prefix_test.sh PREFIX XEB [WINDOWS-PEER]
set -euo pipefail
. "$(dirname "$0")/common.sh"
prefix=$(realpath -m "$1")
xeb=$(realpath "$2")
peer=${3:-}
command -v wine >/dev/null || skip "Wine is not installed (script/setup installs wine64)"

rm -rf "$prefix"
export KORVAN_PREFIX="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all
export KORVAN_HOME="$prefix/drive_c/korvan" XEB='C:\temp'
unset TEMP TMP
mkdir -p "$(dirname "$prefix")"

"$xeb" set 'C:\FileLoc' probe 'made first'
mkdir -p "$KORVAN_HOME" "$prefix/drive_c/temp"
[ "$(readlink "$prefix/dosdevices/c:")" = ../drive_c ] || fail "Korvan made no c: link"
[ "$(readlink "$prefix/dosdevices/z:")" = / ] || fail "Korvan made no z: link"

# The first wineboot on a prefix takes about ten seconds; its last steps may run on after
# it returns, so the test waits for the wineserver to end.
wineboot -i >/dev/null 2>&1 || true
wineserver -w
[ -f "$prefix/system.reg" ] || { wineboot -u >/dev/null 2>&1 || true; wineserver -w; }
[ -f "$prefix/system.reg" ] || fail "wineboot did not adopt the prefix Korvan made"
[ "$(readlink "$prefix/dosdevices/c:")" = ../drive_c ] || fail "wineboot changed c:"
[ "$("$xeb" query 'C:\FileLoc' probe)" = 'made first' ] || fail "Korvan lost C:\\FileLoc after wineboot"

# Links as Wine adds them: serial ports, raw devices (a letter and two colons), more drives.
mkdir -p "$prefix/../d-drive"
ln -sfn ../../d-drive "$prefix/dosdevices/d:"
ln -sfn /nonexistent-cdrom "$prefix/dosdevices/e:"
ln -sfn /dev/null "$prefix/dosdevices/d::"
[ -L "$prefix/dosdevices/com1" ] || ln -s /dev/ttyS0 "$prefix/dosdevices/com1"
d_root=$(realpath "$prefix/../d-drive")
[ "$("$xeb" host-path 'd:\Data\bank')" = "$d_root/Data/bank" ] || fail "D: does not map: $("$xeb" host-path 'd:\Data\bank')"
[ "$("$xeb" program-path "$d_root/x")" = 'D:\x' ] || fail "a path on D: reads $("$xeb" program-path "$d_root/x")"
"$xeb" host-path 'E:\x' >/dev/null 2>&1 && [ -n "$("$xeb" host-path 'E:\x')" ] && fail "a dangling e: counts as a drive"
[ "$("$xeb" program-path "$prefix/drive_c/x")" = 'C:\x' ] || fail "C: lost among Wine's links"

# First use of an existing Wine prefix by a new program folder changes nothing of Wine's.
snapshot() { (cd "$prefix" && ls -l dosdevices | awk '{ print $9, $10, $11 }' && md5sum ./*.reg); }
mkdir -p "$prefix/drive_c/another"
before=$(snapshot)
KORVAN_HOME="$prefix/drive_c/another" "$xeb" set 'C:\another\bank' key value
KORVAN_HOME="$prefix/drive_c/another" "$xeb" locate-status >/dev/null 2>&1
[ "$(snapshot)" = "$before" ] || fail "first use changed the prefix:"$'\n'"$before"$'\n'"---"$'\n'"$(snapshot)"

if [ -n "$peer" ] && [ -f "$peer" ]; then
  mkdir -p "$prefix/drive_c/w"
  wine "$peer" sets 'C:\w\bank' win 3
  [ "$("$xeb" query 'C:\w\bank' win3)" = 3 ] || fail "the Windows peer's key is not there"
  [ -z "$(ls "$prefix/drive_c/temp")" ] || fail "the Windows peer left a swap file"
fi
echo "ok: a prefix Korvan made is adopted by wineboot; Wine's links read right; first use changes nothing"
