#!/usr/bin/env bash
# `xeb run-list` as real processes on scratch prefixes, one case a run:
#   same-as-korvan  the demo's objectives list (script/make-demo) run by xeb against the
#                   real stand-in, and by the real korvan, offscreen, on a second prefix:
#                   the same entries in the same order, byte for byte but the time
#                   stamps, and the same data-variables databank; then the demo's scripts
#                   without the waits and without a companion, where the two PO input
#                   files themselves must be equal.
#   timeout         a wait that nothing ends, --timeout 2: exit 124, no log without --log
#   signal          SIGTERM in the middle of a wait: exit 143 at once; what the wait reads
#                   is told meanwhile
#   failures        a missing script, a missing list, a PO input file that is a folder:
#                   exit 1 with the reason
#   held-input      the PO input file's lock held by another process: nothing written
#                   while it is held, every entry exactly once when it is released
# Usage: run_list.sh CASE BUILD_FOLDER
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
case_name=$1
build=$(realpath "$2")
xeb="$build/tools/xeb/xeb"
korvan="$build/src/app/korvan"
standin="$build/tools/velt-standin/velt-standin"

source "$(dirname "$0")/../support/common.sh"
scratch_prefix "run-list-$case_name"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for prefix in "$root"/*/prefix "$KORVAN_PREFIX"; do
    for pid in $("$repo/script/standin-pids" "$standin" "$prefix"); do kill -TERM "$pid" 2>/dev/null || true; done
  done
  sleep 0.3
  rm -rf "$root"
}
trap cleanup EXIT

# Runs xeb run-list with a bound that a hang cannot pass (SIGKILL: status 137, never
# taken for xeb's own 124); its standard error goes to $root/err.
run_list() {
  local status=0
  timeout -s KILL 60 "$xeb" run-list "$@" 2> "$root/err" || status=$?
  echo "$status"
}

# The entries a program wrote, from its DOD_use.log: each "Wrote down" record's header
# line and text, time stamps replaced by STAMP, bytes as they are otherwise.
written_entries() {
  LC_ALL=C awk '
    /^[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9] [0-9:.]+\| / { inside = / Wrote down \(/; next }
    inside { sub(/ on [0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9] [0-9:.]+\|/, " on STAMP|"); print }' "$1"
}

# An interface file with the time stamps of its header lines replaced by STAMP.
without_stamps() {
  LC_ALL=C sed -E 's/^(--- Entry by DOD Default on )[0-9-]+ [0-9:.]+/\1STAMP/' "$1"
}

# The process has ended (a child not yet waited for stays a zombie).
ended() { [ ! -e "/proc/$1" ] || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

entry_count() {
  local count
  count=$(grep -c '^--- Entry by DOD Default on ' "$1" 2>/dev/null) || true
  echo "${count:-0}"
}

# A demo prefix in $root/$1, made by script/make-demo; its environment is sourced by
# the callers in a subshell.
make_demo() { BUILD="$build" "$repo/script/make-demo" "$root/$1" > /dev/null; }

same_as_korvan() {
  make_demo by-xeb
  make_demo by-korvan
  local xeb_home="$root/by-xeb/prefix/drive_c/korvan" korvan_home="$root/by-korvan/prefix/drive_c/korvan"

  local status
  status=$(. "$root/by-xeb/env" && run_list --log 'C:\korvan\Objectives.lst')
  [ "$status" = 0 ] || { cat "$root/err" >&2; logs="$xeb_home" fail "xeb run-list exited $status"; }
  grep -qxF 'row 12: WAIT FOR (DATA:greeting)' "$root/err" || fail "no line for row 12:"$'\n'"$(cat "$root/err")"
  ! grep -q 'AUTORUN' "$root/err" || fail "the AUTORUN line was told as an objective"

  (
    . "$root/by-korvan/env"
    export QT_QPA_PLATFORM=offscreen
    "$korvan" > "$root/korvan.out" 2>&1 &
    echo $! > "$root/korvan.pid"
  )
  pids+=("$(cat "$root/korvan.pid")")
  # The demo's last objective reads "finished" only once, when it is met.
  finished() { grep -q 'Query \[finished\] ==>> \[yes\]' "$korvan_home/Database_IO.log" 2>/dev/null; }
  logs="$korvan_home" wait_until 60 finished || logs="$korvan_home" fail "korvan did not finish the demo's list"

  written_entries "$xeb_home/DOD_use.log" > "$root/xeb.entries"
  written_entries "$korvan_home/DOD_use.log" > "$root/korvan.entries"
  [ "$(grep -c 'SET SOURCE = 0.0.0.0' "$root/xeb.entries")" = 12 ] || fail "xeb wrote:"$'\n'"$(cat "$root/xeb.entries")"
  cmp "$root/xeb.entries" "$root/korvan.entries" ||
    fail "the entries differ:"$'\n'"$(diff "$root/korvan.entries" "$root/xeb.entries")"

  # The stand-in has taken every entry; the databanks end the same.
  taken() { [ "$(entry_count "$1/PO_Input.txt")" = 0 ]; }
  wait_until 20 taken "$korvan_home" || fail "korvan's stand-in left entries"
  cmp <(tr -d '\r' < "$xeb_home/Data_Variables" | sort) <(tr -d '\r' < "$korvan_home/Data_Variables" | sort) ||
    fail "the data-variables databanks differ"
  [ "$(tr -d '\r' < "$xeb_home/Data_Variables" | sort | paste -sd ' ')" = \
    'audience=world finished=yes greeting=hello run1=one more sentence=an entry written over two lines slow=done' ] ||
    fail "Data_Variables: $(cat "$xeb_home/Data_Variables")"
  kill -TERM "$(cat "$root/korvan.pid")"

  # The PO input file itself: the demo's scripts queued and executed with no waits and
  # no companion to take the entries, by both programs on prefixes of their own.
  for who in alone-xeb alone-korvan; do
    make_demo "$who"
    local home="$root/$who/prefix/drive_c/korvan"
    grep -av -e '^CONDITION' -e '^WAIT FOR' "$home/Objectives.lst" > "$home/NoWaits.lst"
    mv "$home/NoWaits.lst" "$home/Objectives.lst"
    (. "$root/$who/env" && "$xeb" set "$("$xeb" locate-status 2>/dev/null)" 'VELT path' '' > /dev/null)
  done
  status=$(. "$root/alone-xeb/env" && run_list --no-start --quiet 'C:\korvan\Objectives.lst')
  [ "$status" = 0 ] || fail "xeb run-list without waits exited $status: $(cat "$root/err")"
  [ ! -s "$root/err" ] || fail "--quiet printed: $(cat "$root/err")"
  local count
  count=$(entry_count "$root/alone-xeb/prefix/drive_c/korvan/PO_Input.txt")
  [ "$count" = 12 ] || fail "xeb wrote $count entries without waits"
  (
    . "$root/alone-korvan/env"
    export QT_QPA_PLATFORM=offscreen
    "$korvan" > "$root/korvan-alone.out" 2>&1 &
    echo $! > "$root/korvan.pid"
  )
  pids+=("$(cat "$root/korvan.pid")")
  local alone="$root/alone-korvan/prefix/drive_c/korvan/PO_Input.txt"
  all_written() { [ "$(entry_count "$alone")" -ge "$count" ]; }
  wait_until 60 all_written || fail "korvan wrote $(entry_count "$alone") entries without waits"
  cmp <(without_stamps "$root/alone-xeb/prefix/drive_c/korvan/PO_Input.txt") <(without_stamps "$alone") ||
    fail "the PO input files differ"
  echo "ok: xeb run-list wrote the entries korvan writes, in order, and the databanks agree"
}

# A list with one objective that nothing ends, in the program folder.
never_ending_list() {
  "$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
  "$xeb" set 'C:\korvan\Data_Variables' state waiting
  crlf 'AUTORUN' 'CONDITION (DATA:state) = done' > "$home/Wait.lst"
}

timeout_case() {
  never_ending_list
  local start status
  start=$(date +%s.%N)
  status=$(run_list --no-start --timeout 2 'C:\korvan\Wait.lst')
  awk -v a="$start" -v b="$(date +%s.%N)" -v s="$status" 'BEGIN { printf "exit %s after %.2f s\n", s, b - a }'
  [ "$status" = 124 ] || fail "exit $status, not 124: $(cat "$root/err")"
  grep -q '^xeb run-list: timed out after 2 s at row 2: CONDITION (DATA:state) = done$' "$root/err" ||
    fail "no reason: $(cat "$root/err")"
  for log in Database_IO.log DOD_use.log STATUS.log; do
    [ ! -e "$home/$log" ] || fail "$log written without --log"
  done
  echo "ok: --timeout ends a wait with 124"
}

signal_case() {
  never_ending_list
  "$xeb" run-list --no-start 'C:\korvan\Wait.lst' 2> "$root/err" &
  local pid=$!
  pids+=("$pid")
  # At most once every 5 s, the wait says what it reads now.
  told() { grep -q '^row 2: still waiting after [0-9]* s: CONDITION (DATA:state) = done reads "waiting"$' "$root/err"; }
  wait_until 20 told || fail "the wait told nothing: $(cat "$root/err")"
  [ "$(grep -c 'still waiting' "$root/err")" = 1 ] || fail "told more than once in 5 s: $(cat "$root/err")"
  kill -TERM "$pid"
  wait_until 5 ended "$pid" || fail "xeb still runs after SIGTERM"
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 143 ] || fail "exit $status after SIGTERM, not 143: $(cat "$root/err")"
  grep -q '^xeb run-list: stopped by signal 15 at row 2: ' "$root/err" || fail "no reason: $(cat "$root/err")"
  echo "ok: SIGTERM during a wait exits 143"
}

failures_case() {
  "$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
  crlf '*SET one = 1' > "$KORVAN_PREFIX/drive_c/scripts/one.xeb"
  # The run goes on past the missing script as the window's would: the queue holds on
  # its row, so the script after it is never written, and the list still runs to its end.
  crlf 'LOAD SCRIPT C:\scripts\missing.xeb' 'LOAD SCRIPT C:\scripts\one.xeb' 'EXECUTE' 'Note: the last row' \
    > "$home/Missing.lst"
  local status
  status=$(run_list --no-start 'C:\korvan\Missing.lst')
  [ "$status" = 1 ] || fail "missing script: exit $status: $(cat "$root/err")"
  grep -qxF 'xeb run-list: cannot read C:\scripts\missing.xeb: no such file or directory' "$root/err" ||
    fail "missing script: $(cat "$root/err")"
  grep -qxF 'row 4: Note: the last row' "$root/err" || fail "the list did not go on: $(cat "$root/err")"
  [ "$(grep -c 'cannot read' "$root/err")" = 1 ] || fail "the reason was told at every tick"
  [ ! -s "$home/PO_Input.txt" ] || fail "written past a held row"

  status=$(run_list --no-start 'C:\korvan\Nowhere.lst')
  [ "$status" = 1 ] || fail "missing list: exit $status"
  grep -qxF 'xeb run-list: no objectives list at C:\korvan\Nowhere.lst' "$root/err" || fail "missing list: $(cat "$root/err")"

  # A host path names the list as well; the PO input file here is a folder.
  mkdir "$home/Folder.txt"
  "$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\Folder.txt'
  crlf 'LOAD SCRIPT C:\scripts\one.xeb' 'EXECUTE' > "$home/One.lst"
  status=$(run_list --no-start --quiet "$home/One.lst")
  [ "$status" = 1 ] || fail "PO input file a folder: exit $status"
  [ "$(cat "$root/err")" = 'xeb run-list: cannot write the PO input file: C:\korvan\Folder.txt is not a regular file' ] ||
    fail "PO input file a folder: $(cat "$root/err")"

  # Scripts queued and never executed are not a list that finished.
  "$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
  crlf 'LOAD SCRIPT C:\scripts\one.xeb' > "$home/NoExecute.lst"
  status=$(run_list --no-start --quiet 'C:\korvan\NoExecute.lst')
  [ "$status" = 1 ] || fail "no EXECUTE: exit $status"
  grep -qxF 'xeb run-list: the list ended with 1 script queued and no EXECUTE after them' "$root/err" ||
    fail "no EXECUTE: $(cat "$root/err")"
  status=$(run_list --no-start --quiet "$home/One.lst")
  [ "$status" = 0 ] || fail "one script: exit $status: $(cat "$root/err")"
  # A Linux path relative to the current folder.
  status=$(cd "$home/Folder.txt" && run_list --no-start --quiet ../One.lst)
  [ "$status" = 0 ] || fail "relative path: exit $status: $(cat "$root/err")"
  [ "$(entry_count "$home/PO_Input.txt")" = 2 ] || fail "$(cat "$home/PO_Input.txt")"

  # With no PO input file named, the entries go nowhere: not a list that did its work.
  "$xeb" remove 'C:\FileLoc' 'VELT PO Input'
  status=$(run_list --no-start --quiet "$home/One.lst")
  [ "$status" = 1 ] || fail "no PO input file: exit $status"
  [ "$(cat "$root/err")" = 'xeb run-list: no entry was written: C:\FileLoc names no "VELT PO Input"' ] ||
    fail "no PO input file: $(cat "$root/err")"

  # Wrong words are a usage error, before anything is read or started.
  local words
  for words in '--timeout 0 x.lst' '--timeout soon x.lst' '--timeout' '--bogus x.lst' 'a.lst b.lst' ''; do
    status=$(run_list $words)
    [ "$status" = 2 ] || fail "run-list $words: exit $status"
    grep -q '^usage: xeb run-list ' "$root/err" || fail "run-list $words: $(cat "$root/err")"
  done
  echo "ok: unreadable scripts and lists, and unwritable entries, exit 1 with the reason"
}

held_input_case() {
  "$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
  crlf '*SET a = 1' '*SET b = 2' > "$KORVAN_PREFIX/drive_c/scripts/two.xeb"
  crlf '*SET c = 3' > "$KORVAN_PREFIX/drive_c/scripts/three.xeb"
  crlf 'LOAD SCRIPT C:\scripts\two.xeb' 'LOAD SCRIPT C:\scripts\three.xeb' 'EXECUTE' > "$home/Held.lst"
  : > "$home/PO_Input.txt"
  # Another process holds the file's lock until a line comes through the FIFO.
  mkfifo "$root/release"
  (
    exec 9>> "$home/PO_Input.txt"
    flock -x 9
    : > "$root/locked"
    read -r _ < "$root/release"
  ) &
  pids+=("$!")
  wait_until 10 test -e "$root/locked" || fail "the lock was not taken"

  "$xeb" run-list --no-start 'C:\korvan\Held.lst' 2> "$root/err" &
  local pid=$!
  pids+=("$pid")
  held() { grep -q '^waiting for C:\\korvan\\PO_Input.txt, locked by another program' "$root/err"; }
  wait_until 20 held || fail "no lock wait told: $(cat "$root/err")"
  kill -0 "$pid" 2>/dev/null || fail "xeb ended while the lock was held"
  [ ! -s "$home/PO_Input.txt" ] || fail "written under another process's lock"
  echo > "$root/release"
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "exit $status after the lock was released: $(cat "$root/err")"
  local bodies
  bodies=$(grep -av '^--- Entry by\|^SET SOURCE' "$home/PO_Input.txt" | tr -d '\r' | paste -sd ' ')
  [ "$bodies" = 'SET a = 1 SET b = 2 SET c = 3' ] || fail "entries after the release: $bodies"
  [ "$(entry_count "$home/PO_Input.txt")" = 3 ] || fail "$(cat "$home/PO_Input.txt")"
  echo "ok: a held PO input file gets every entry once when released"
}

case $case_name in
  same-as-korvan) same_as_korvan ;;
  timeout) timeout_case ;;
  signal) signal_case ;;
  failures) failures_case ;;
  held-input) held_input_case ;;
  *) fail "no case $case_name" ;;
esac
