#!/usr/bin/env bash
# A swap file of the STATUS databank left by a program that was killed: the stand-in and
# Korvan start once the grace is over (one second here), and close on SIGTERM with exit
# status 0. A lock that a live program holds keeps them waiting, and a signal still ends
# them (and xeb) at once.
# Usage: stale_status_swap.sh KORVAN VELT-STANDIN XEB
set -euo pipefail
korvan=$(realpath "$1")
standin=$(realpath "$2")
xeb=$(realpath "$3")

source "$(dirname "$0")/../support/common.sh"
scratch_prefix stale
export KORVAN_STALE_SECONDS=1

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

# Sends SIGTERM; ended is then the program's exit status, or 255 when it has not ended
# within $2 seconds.
terminate() {
  local pid=$1 seconds=$2
  kill -TERM "$pid"
  local deadline=$((SECONDS + seconds))
  # Running until it is a zombie (ended, not yet waited for) or gone.
  while state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) && [ "$state" != Z ]; do
    ((SECONDS < deadline)) || { ended=255; return; }
    sleep 0.05
  done
  ended=0
  wait "$pid" || ended=$?
}

status_file=$("$xeb" locate-status)
status_host="$TEMP/STATUS"
swap="$TEMP/DSP.temp.STATUS.TMP"
[ "$status_file" = 'C:\temp\STATUS' ] || fail "STATUS at $status_file"
"$xeb" set "$status_file" 'Other running' 'Yes'
running() { [ "$("$xeb" query "$status_file" "$1 running")" = "$2" ]; }

# A writer of ours killed in the middle of a rewrite leaves its swap behind.
plant_stale_swap() { ln "$status_host" "$swap"; }

plant_stale_swap
"$standin" &
pid=$!; pids+=("$pid")
wait_until 10 running VELT Yes || fail "the stand-in did not register after the grace"
terminate "$pid" 3; [ "$ended" = 0 ] || fail "the stand-in did not close with status 0"
[ ! -e "$swap" ] || fail "the stale swap is still there"

plant_stale_swap
"$korvan" &
pid=$!; pids+=("$pid")
wait_until 15 running Korvan Yes || fail "Korvan did not register after the grace"
terminate "$pid" 5; [ "$ended" = 0 ] || fail "Korvan did not close with status 0"
running Korvan No || fail "Korvan is still marked running"
running Other Yes || fail "another program's entry was lost"

# A lock that a live program holds (this script, on descriptor 9): waiters wait, and a
# signal ends them; xeb, which did not do what it was asked, exits 128 + 15.
cp "$status_host" "$swap"
exec 9<"$swap"
flock -x 9
"$xeb" set "$status_file" waiting yes 9<&- &
pid=$!; pids+=("$pid")
wait_until 10 sleeps_in_a_wait "$pid" || fail "xeb did not wait for the lock"
terminate "$pid" 2; [ "$ended" = 143 ] || fail "xeb stopped by SIGTERM while waiting for a lock exited $ended, not 143"
"$standin" 9<&- &
pid=$!; pids+=("$pid")
wait_until 10 sleeps_in_a_wait "$pid" || fail "the stand-in did not wait for the lock"
terminate "$pid" 2; [ "$ended" = 0 ] || fail "the stand-in did not end on SIGTERM while waiting for a lock"
"$korvan" 9<&- &
pid=$!; pids+=("$pid")
wait_until 10 sleeps_in_a_wait "$pid" || fail "Korvan did not wait for the lock"
terminate "$pid" 2; [ "$ended" = 0 ] || fail "Korvan did not end on SIGTERM while waiting for a lock"
exec 9<&-
[ "$("$xeb" query "$status_file" waiting)" = "" ] || fail "a set given up on a signal was stored"
echo "1 passed, 0 failed"
