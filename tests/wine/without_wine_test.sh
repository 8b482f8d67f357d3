#!/usr/bin/env bash
# A Windows companion without Wine (KORVAN_WINE names a missing file): Korvan logs why it
# cannot start it, keeps running its objectives list while it waits for the companion,
# and closes with status 0 on SIGTERM.
# Usage: without_wine_test.sh KORVAN XEB
set -euo pipefail
. "$(dirname "$0")/common.sh"
korvan=$(realpath "$1")
xeb=$(realpath "$2")

root=$(mktemp -d /tmp/korvan-nowine-XXXXXX)
export KORVAN_PREFIX="$root/prefix"
export KORVAN_HOME="$KORVAN_PREFIX/drive_c/korvan"
export KORVAN_WINE="$root/no-such-wine"
unset XEB TEMP TMP
export QT_QPA_PLATFORM=offscreen
logs="$KORVAN_HOME"
mkdir -p "$KORVAN_HOME" "$KORVAN_PREFIX/drive_c/velt" "$KORVAN_PREFIX/drive_c/scripts"
# A Windows executable as far as Korvan can tell: it begins with "MZ".
printf 'MZ\x90\x00not really a program' > "$KORVAN_PREFIX/drive_c/velt/VELT.EXE"

korvan_pid=""
cleanup() {
  [ -n "$korvan_pid" ] && kill -TERM "$korvan_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

"$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
status=$("$xeb" locate-status 2>/dev/null)
"$xeb" set "$status" 'VELT path' 'C:\velt\VELT.EXE'
crlf '*SET greeting = hello' > "$KORVAN_PREFIX/drive_c/scripts/hello.xeb"
crlf 'AUTORUN' 'LOAD SCRIPT C:\scripts\hello.xeb' 'EXECUTE' > "$KORVAN_HOME/Objectives.lst"

"$korvan" > "$root/korvan.out" 2>&1 &
korvan_pid=$!

told() {
  grep -qF 'Cannot run [C:\velt\VELT.EXE]: it is a Windows program and Wine is not installed' \
    "$KORVAN_HOME/STATUS.log" 2>/dev/null
}
wait_until 30 told || fail "STATUS.log does not say that Wine is missing"
grep -A1 -F 'Running application [VELT]' "$KORVAN_HOME/STATUS.log" | grep -qF 'Cannot run [' ||
  fail "the message does not follow the Running application message"
# Responsive: the list wrote its script and waits, and the wait for VELT goes on polling.
wrote() { grep -q 'SET greeting = hello' "$KORVAN_HOME/PO_Input.txt" 2>/dev/null; }
wait_until 30 wrote || fail "the objectives list did not run while Korvan waited for VELT"
polls() { grep -c 'Determined if \[VELT\] is running' "$KORVAN_HOME/STATUS.log"; }
first=$(polls)
more() { [ "$(polls)" -gt "$first" ]; }
wait_until 10 more || fail "the wait for VELT stopped polling"

kill -TERM "$korvan_pid"
wait "$korvan_pid" && code=0 || code=$?
korvan_pid=""
[ "$code" = 0 ] || fail "korvan ended with status $code after SIGTERM"
[ "$("$xeb" query "$status" 'Korvan running')" = No ] || fail "Korvan is still marked running"
echo "ok: the missing Wine was logged; Korvan stayed responsive and closed on SIGTERM"
