#!/usr/bin/env bash
# CPU of korvan, offscreen, during a one-minute wait that nothing ends (target: below 1%
# of one core), and how fast Database_IO.log grows meanwhile (about ten Query lines a
# second for the one reference). The companion stand-in runs, started by Korvan.
# KORVAN_WAIT_OBJECTIVE replaces the objective that waits (a space: no wait, for
# the CPU of an idle Korvan). KORVAN_WAIT_HOOK is a shell command run as the measured
# minute starts, with $korvan_pid set (for instance a perf record in the background).
# Usage: bench/runner_wait_cpu.sh [build folder] [seconds, default 60]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-"$(dirname "$0")/../build"}")
seconds=${2:-60}
korvan="$build/src/app/korvan"
standin="$build/tools/velt-standin/velt-standin"
xeb="$build/tools/xeb/xeb"
for program in "$korvan" "$standin" "$xeb"; do
  [ -x "$program" ] || { echo "build $program first" >&2; exit 1; }
done

root=$(mktemp -d /tmp/korvan-wait-XXXXXX)
export KORVAN_PREFIX="$root/prefix"
export KORVAN_HOME="$KORVAN_PREFIX/drive_c/korvan"
export TEMP="$KORVAN_PREFIX/drive_c/temp"
unset XEB TMP
export QT_QPA_PLATFORM=offscreen
mkdir -p "$KORVAN_HOME" "$TEMP"
home="$KORVAN_HOME"

korvan_pid=""
standin_pids() { "$repo/script/standin-pids" "$standin" "$KORVAN_PREFIX"; }
cleanup() {
  [ -n "$korvan_pid" ] && kill -TERM "$korvan_pid" 2>/dev/null || true
  for pid in $(standin_pids); do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.3
  rm -rf "$root"
}
trap cleanup EXIT

ln -s "$standin" "$home/velt-standin"
"$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
status=$("$xeb" locate-status)
"$xeb" set "$status" 'VELT path' 'C:\korvan\velt-standin.EXE'
"$xeb" set "$status" 'VELT running' 'No'
# A variable that holds a value other than the one waited for: one Query line a check.
"$xeb" set 'C:\korvan\Data_Variables' state waiting
printf '%s\r\n' 'AUTORUN' "${KORVAN_WAIT_OBJECTIVE:-CONDITION (DATA:state) = done}" > "$home/Objectives.lst"

"$korvan" > /dev/null 2>&1 &
korvan_pid=$!

# Ticks of CPU (user and system) of a process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
queries() { grep -c ' Query \[' "$home/Database_IO.log" 2>/dev/null || true; }

sleep 3  # start-up, the stand-in's start, the wait begun
kill -0 "$korvan_pid" || { echo "korvan ended" >&2; exit 1; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks "$korvan_pid")
start_queries=$(queries)
start=$(date +%s.%N)
[ -n "${KORVAN_WAIT_HOOK:-}" ] && eval "$KORVAN_WAIT_HOOK"
sleep "$seconds"
end=$(date +%s.%N)
end_ticks=$(ticks "$korvan_pid")
end_queries=$(queries)
awk -v t="$((end_ticks - start_ticks))" -v hz="$hz" -v q="$((end_queries - start_queries))" \
    -v a="$start" -v b="$end" 'BEGIN {
  elapsed = b - a
  printf "waited:        %.1f s\n", elapsed
  printf "korvan CPU:    %.2f%% of one core (target < 1%%)\n", 100 * t / hz / elapsed
  printf "Query lines:   %.1f a second for the one reference\n", q / elapsed
}'
