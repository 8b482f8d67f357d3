#!/usr/bin/env bash
# CPU of `xeb run-list` during a wait that nothing ends (target: below 1% of one core),
# as runner_wait_cpu.sh measures it for Korvan. The objective waits for a variable that
# holds another value, so each check reads the data-variables databank. No companion:
# --no-start.
# Usage: bench/run_list_wait_cpu.sh [build folder] [seconds, default 60]
set -euo pipefail
build=$(realpath "${1:-"$(dirname "$0")/../build"}")
seconds=${2:-60}
xeb="$build/tools/xeb/xeb"
[ -x "$xeb" ] || { echo "build $xeb first" >&2; exit 1; }

root=$(mktemp -d /tmp/korvan-run-list-wait-XXXXXX)
export KORVAN_PREFIX="$root/prefix"
export KORVAN_HOME="$KORVAN_PREFIX/drive_c/korvan"
export TEMP="$KORVAN_PREFIX/drive_c/temp"
unset XEB TMP
mkdir -p "$KORVAN_HOME" "$TEMP"

xeb_pid=""
cleanup() {
  [ -n "$xeb_pid" ] && kill -TERM "$xeb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

"$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
"$xeb" set 'C:\korvan\Data_Variables' state waiting
printf '%s\r\n' 'CONDITION (DATA:state) = done' > "$KORVAN_HOME/Wait.lst"

"$xeb" run-list --no-start --quiet 'C:\korvan\Wait.lst' &
xeb_pid=$!

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
sleep 1  # the wait begun
kill -0 "$xeb_pid" || { echo "xeb ended" >&2; exit 1; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks "$xeb_pid")
start=$(date +%s.%N)
sleep "$seconds"
end=$(date +%s.%N)
end_ticks=$(ticks "$xeb_pid")
awk -v t="$((end_ticks - start_ticks))" -v hz="$hz" -v a="$start" -v b="$end" 'BEGIN {
  elapsed = b - a
  printf "waited:        %.1f s\n", elapsed
  printf "xeb CPU:       %.2f%% of one core (target < 1%%)\n", 100 * t / hz / elapsed
}'
