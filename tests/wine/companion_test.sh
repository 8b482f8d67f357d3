#!/usr/bin/env bash
# Korvan on a real Wine prefix, with no XEB, TEMP or TMP set, and a Windows companion
# registered as C:\velt\VELT.EXE. Korvan's start-up starts it under Wine; it registers as
# running; an AUTORUN objectives list hands it a script and waits for its reply; the
# companion used Korvan's temp folder; SIGTERM ends Korvan with status 0.
# Usage: companion_test.sh PREFIX KORVAN XEB WINDOWS-PEER
set -euo pipefail
. "$(dirname "$0")/common.sh"
prefix=$(realpath -m "$1")
korvan=$(realpath "$2")
xeb=$(realpath "$3")
peer=${4:-}
need_wine

export KORVAN_PREFIX="$prefix"
export KORVAN_HOME="$prefix/drive_c/korvan"
unset XEB TEMP TMP WINEPREFIX KORVAN_WINE
export QT_QPA_PLATFORM=offscreen
logs="$KORVAN_HOME"
rm -rf "$KORVAN_HOME" "$prefix/drive_c/velt" "$prefix/drive_c/scripts" "$prefix/drive_c/FileLoc"
mkdir -p "$KORVAN_HOME" "$prefix/drive_c/velt" "$prefix/drive_c/scripts"
cp "$peer" "$prefix/drive_c/velt/VELT.EXE"

korvan_pid=""
cleanup() {
  [ -n "$korvan_pid" ] && kill -TERM "$korvan_pid" 2>/dev/null || true
  # The companion ends on a QUIT entry; the wineserver then ends by itself.
  [ -f "$KORVAN_HOME/PO_Input.txt" ] && "$xeb" write-entry 'C:\korvan\PO_Input.txt' QUIT >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" timeout 20 wineserver -w 2>/dev/null || true
}
trap cleanup EXIT

"$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
status=$("$xeb" locate-status 2>/dev/null)
"$xeb" set "$status" 'VELT path' 'C:\velt\VELT.EXE'
"$xeb" set "$status" 'VELT running' 'No'

crlf '*SET greeting = hello' '*APPEND order = 1' '*SET done = yes' > "$prefix/drive_c/scripts/reply.xeb"
crlf 'AUTORUN' 'LOAD SCRIPT C:\scripts\reply.xeb' 'EXECUTE' 'WAIT FOR (DATA:done)' > "$KORVAN_HOME/Objectives.lst"

"$korvan" > "$KORVAN_HOME/korvan.out" 2>&1 &
korvan_pid=$!

running() { grep -q '  App now running!' "$KORVAN_HOME/STATUS.log" 2>/dev/null; }
wait_until 90 running || fail "Korvan did not see the companion running"
grep -q 'Running application \[VELT\] (path is \[C:\\velt\\VELT.EXE\])' "$KORVAN_HOME/STATUS.log" ||
  fail "Korvan did not start the companion from its path"
finished() { grep -q 'Query \[done\] ==>> \[yes\]' "$KORVAN_HOME/Database_IO.log" 2>/dev/null; }
wait_until 60 finished || fail "the objectives list did not finish"
[ "$("$xeb" query 'C:\korvan\Data_Variables' greeting)" = hello ] || fail "the companion did not store greeting"
[ "$("$xeb" query 'C:\korvan\Data_Variables' order1)" = 1 ] || fail "the companion did not append order1"

# Both sides used one temp folder: Korvan's program folder, as its log says, and so the
# STATUS databank in it is the one the companion registered in.
head -n 3 "$KORVAN_HOME/Database_IO.log" | grep -q 'Innitialized databank access with tempdir \[C:\\korvan\]' ||
  fail "Database_IO.log does not begin with the temp folder"
[ "$status" = 'C:\korvan\STATUS' ] || fail "STATUS is at $status"
[ "$("$xeb" query "$status" 'VELT temp folder')" = 'C:\korvan' ] ||
  fail "the companion used the temp folder [$("$xeb" query "$status" 'VELT temp folder')]"

kill -0 "$korvan_pid" 2>/dev/null || fail "korvan ended by itself"
kill -TERM "$korvan_pid"
wait "$korvan_pid" && code=0 || code=$?
korvan_pid=""
[ "$code" = 0 ] || fail "korvan ended with status $code after SIGTERM"
[ "$("$xeb" query "$status" 'Korvan running')" = No ] || fail "Korvan is still marked running"

"$xeb" write-entry 'C:\korvan\PO_Input.txt' QUIT
stopped() { [ "$("$xeb" query "$status" 'VELT running')" = No ]; }
wait_until 30 stopped || fail "the companion did not end on QUIT"
echo "ok: Korvan started the Windows companion under Wine; the list ran to its end; one temp folder"
