#!/usr/bin/env bash
# An AUTORUN objectives list run by the real korvan, offscreen, on a scratch prefix, with
# the companion stand-in registered (but not running) beforehand, so that Korvan's
# start-up starts it from its registered path. The list queues scripts, executes them
# and waits for the variables that the stand-in sets in reply. Checks: the entries reach
# the PO input file in order, the replies end the waits, the list finishes, and SIGTERM
# closes Korvan with "Korvan running" = "No", after the list and in the middle of a wait.
# Usage: objectives_with_companion.sh KORVAN VELT-STANDIN XEB
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
korvan=$(realpath "$1")
standin=$(realpath "$2")
xeb=$(realpath "$3")

source "$(dirname "$0")/../support/common.sh"
scratch_prefix e2e

korvan_pid=""
cleanup() {
  [ -n "$korvan_pid" ] && kill -TERM "$korvan_pid" 2>/dev/null || true
  # The stand-in runs detached, in a session of its own: it is found by this test's
  # prefix in its environment and stopped by its id.
  for pid in $(standin_pids); do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.3
  rm -rf "$root"
}
trap cleanup EXIT

standin_pids() { "$repo/script/standin-pids" "$standin" "$KORVAN_PREFIX"; }

# The stand-in as Korvan finds it: its files in C:\FileLoc, and in STATUS a path but no
# "running". Its registered path names a link in the program folder; the .EXE that a
# registration adds falls back to the file without it.
ln -s "$standin" "$home/velt-standin"
"$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
status=$("$xeb" locate-status)
"$xeb" set "$status" 'VELT path' 'C:\korvan\velt-standin.EXE'
"$xeb" set "$status" 'VELT running' 'No'

crlf '; counted replies, then a mark the list waits for' \
     '*APPEND order = 1' \
     '*APPEND order =' ' 2' \
     "'the next entry waits a little before its reply" \
     '*SLEEP 300' \
     '*SET first = done' > "$KORVAN_PREFIX/drive_c/scripts/first.xeb"
crlf '*APPEND order = 3' '*SET count = 3' > "$KORVAN_PREFIX/drive_c/scripts/second.xeb"
crlf 'SET finished = yes' > "$KORVAN_PREFIX/drive_c/scripts/finish.xeb"
crlf 'autorun' \
     'LOAD SCRIPT C:\scripts\first.xeb' \
     'LOAD SCRIPT C:\scripts\second.xeb' \
     'EXECUTE' \
     'WAIT FOR (DATA:first)' \
     'CONDITION (DATA:count) = 3' \
     'CONDITION (DATA:order) = 1, 2, 3, ,' \
     'CONDITION (STATUS:VELT running) = yes' \
     'LOAD SCRIPT C:\scripts\finish.xeb' \
     'EXECUTE' \
     'CONDITION (DATA:finished) = YES' > "$home/Objectives.lst"

"$korvan" > "$root/korvan.out" 2>&1 &
korvan_pid=$!

# The last objective is met once its check has read finished=yes: then the list is done.
finished() { grep -q 'Query \[finished\] ==>> \[yes\]' "$home/Database_IO.log" 2>/dev/null; }
wait_until 60 finished || fail "the objectives list did not finish"
kill -0 "$korvan_pid" 2>/dev/null || fail "korvan ended by itself"

[ -n "$(standin_pids)" ] || fail "Korvan did not start the stand-in"
[ "$("$xeb" is-running VELT)" = yes ] || fail "VELT is not marked running"

# What reached the PO input file, in order: the entries as Korvan logged writing them.
written=$(awk '{ sub(/\r$/, "") } after { print; after = 0 } /\| SET SOURCE = 0\.0\.0\.0$/ { after = 1 }' \
          "$home/DOD_use.log")
expected=$(printf '%s\n' 'APPEND order = 1' 'APPEND order = 2' 'SLEEP 300' 'SET first = done' \
                         'APPEND order = 3' 'SET count = 3' 'SET finished = yes')
[ "$written" = "$expected" ] || fail "entries written:"$'\n'"$written"
! grep -q '^--- Entry by DOD Default on ' "$home/PO_Input.txt" ||
  fail "the stand-in left entries in the PO input file"

# The stand-in's replies, in the order the entries came.
data=$(tr -d '\r' < "$home/Data_Variables" | sort)
for entry in order1=1 order2=2 order3=3 first=done count=3 finished=yes; do
  grep -qxF "$entry" <<< "$data" || fail "Data_Variables lacks $entry:"$'\n'"$data"
done

# SIGTERM closes the window the way closing it does.
[ "$("$xeb" query "$status" 'Korvan running')" = Yes ] || fail "Korvan is not marked running"
kill -TERM "$korvan_pid"
wait "$korvan_pid" && code=0 || code=$?
korvan_pid=""
[ "$code" = 0 ] || fail "korvan ended with status $code after SIGTERM"
[ "$("$xeb" query "$status" 'Korvan running')" = No ] || fail "Korvan is still marked running"

# Started again while the stand-in still runs, Korvan leaves it alone; SIGTERM in the
# middle of a wait that nothing ends closes it at once.
crlf 'AUTORUN' 'WAIT FOR (DATA:never)' > "$home/Objectives.lst"
"$korvan" >> "$root/korvan.out" 2>&1 &
korvan_pid=$!
waiting() { grep -q 'Query \[never\] ==>> \[\]' "$home/Database_IO.log" 2>/dev/null; }
wait_until 30 waiting || fail "the second run does not wait"
[ "$(standin_pids | wc -l)" = 1 ] || fail "a second stand-in was started"
kill -TERM "$korvan_pid"
wait "$korvan_pid" && code=0 || code=$?
korvan_pid=""
[ "$code" = 0 ] || fail "korvan ended with status $code after SIGTERM during a wait"
[ "$("$xeb" query "$status" 'Korvan running')" = No ] || fail "Korvan is still marked running after the wait"
echo "ok: entries in order, replies ended the waits, list finished, Korvan closed, also during a wait"
