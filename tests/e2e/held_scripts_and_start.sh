#!/usr/bin/env bash
# The real korvan, offscreen, with KORVAN_HOME naming a program folder of its own:
# - it links its executable into that folder, so `xeb run-app Korvan` starts it;
# - a FIFO and Z:\dev\zero queued as scripts hold their rows at once: the objective
#   runner goes on polling, and SIGTERM closes Korvan with exit status 0.
# Usage: held_scripts_and_start.sh KORVAN XEB
set -euo pipefail
korvan=$(realpath "$1")
xeb=$(realpath "$2")

source "$(dirname "$0")/../support/common.sh"
scratch_prefix held

korvan_pid=""
korvan_pids() {
  for link in /proc/[0-9]*/exe; do
    [ "$(readlink "$link" 2>/dev/null)" = "$korvan" ] || continue
    pid=${link#/proc/}; pid=${pid%/exe}
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "KORVAN_PREFIX=$KORVAN_PREFIX" && echo "$pid"
  done
  return 0
}
cleanup() {
  for pid in $korvan_pid $(korvan_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

# Ends Korvan with SIGTERM and checks that it is gone with status 0 within 2 s.
terminate() {
  kill -TERM "$korvan_pid"
  local deadline=$((SECONDS + 3))
  while kill -0 "$korvan_pid" 2>/dev/null && [ -z "$(ps -o stat= -p "$korvan_pid" | grep Z)" ]; do
    ((SECONDS < deadline)) || fail "korvan did not end after SIGTERM ($1)"
    sleep 0.05
  done
  wait "$korvan_pid" && code=0 || code=$?
  korvan_pid=""
  [ "$code" = 0 ] || fail "korvan ended with status $code after SIGTERM ($1)"
}

mkfifo "$KORVAN_PREFIX/drive_c/scripts/pipe.xeb"
"$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
"$xeb" set 'C:\korvan\Data_Variables' 'other' '1'
polls() { local n; n=$(grep -c "Query \[never\] ==>> \[\]" "$home/Database_IO.log" 2>/dev/null) || true; echo "${n:-0}"; }
polled() { [ "$(polls)" -ge 3 ]; }
for script in 'C:\scripts\pipe.xeb' 'Z:\dev\zero'; do
  crlf 'AUTORUN' "LOAD SCRIPT $script" 'EXECUTE' 'WAIT FOR (DATA:never)' > "$home/Objectives.lst"
  rm -f "$home/Database_IO.log"
  "$korvan" > "$root/korvan.out" 2>&1 &
  korvan_pid=$!
  # The wait polls on while the row is held: the window is not blocked.
  wait_until 30 polled || fail "korvan does not go on with $script queued"
  terminate "$script queued"
done
[ ! -s "$home/PO_Input.txt" ] || fail "something was written from a FIFO or a device"

# Registered under the program folder, and started from there by a peer.
link="$home/korvan"
[ "$(readlink "$link")" = "$korvan" ] || fail "no link to the executable in the program folder"
status=$("$xeb" locate-status)
[ "$("$xeb" query "$status" 'Korvan path')" = 'C:\korvan\korvan.EXE' ] || fail "registered path"
[ "$("$xeb" query "$status" 'Korvan running')" = No ] || fail "Korvan still marked running"
crlf 'one objective' > "$home/Objectives.lst"
"$xeb" run-app Korvan || fail "xeb run-app Korvan failed"
running() { [ "$("$xeb" query "$status" 'Korvan running')" = Yes ]; }
wait_until 30 running || fail "xeb run-app Korvan did not start korvan"
[ -n "$(korvan_pids)" ] || fail "no korvan process"
for pid in $(korvan_pids); do kill -TERM "$pid"; done
stopped() { [ -z "$(korvan_pids)" ]; }
wait_until 5 stopped || fail "the started korvan did not end on SIGTERM"
echo "ok: held FIFO and device rows, SIGTERM exits 0, run-app starts Korvan through its link"
