#!/usr/bin/env bash
# A script of about 100 MB sent by the real korvan (offscreen) to the stand-in: every
# entry reaches the PO input file once and in order, the stand-in takes them all, and
# Korvan's peak resident memory (VmHWM) stays under 64 MB, since a script is streamed
# entry by entry.
# Usage: bench/large_script.sh BUILD_DIR [MEGABYTES]
set -euo pipefail
build=$(realpath "$1")
megabytes=${2:-100}
korvan="$build/src/app/korvan"
xeb="$build/tools/xeb/xeb"
standin="$build/tools/velt-standin/velt-standin"

source "$(dirname "$0")/../tests/support/common.sh"
scratch_prefix large
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [ -n "${keep:-}" ] && echo "kept $root" || rm -rf "$root"
}
trap cleanup EXIT

# Entries of about 1,050 bytes: notes that the stand-in passes over, and every 1,000th an
# APPEND whose list shows the order in which they arrived.
entries=$((megabytes * 1000))
script="$KORVAN_PREFIX/drive_c/scripts/large.xeb"
awk -v n="$entries" 'BEGIN {
  pad = sprintf("%1030s", ""); gsub(/ /, "x", pad)
  for (i = 1; i <= n; i++) {
    if (i % 1000 == 0) printf "*APPEND mark = %d\r\n", i
    else printf "*NOTE %08d %s\r\n", i, pad
  }
}' > "$script"
echo "script: $(du -m "$script" | cut -f1) MB, $entries entries"

"$xeb" set 'C:\FileLoc' 'VELT PO Input' 'C:\korvan\PO_Input.txt'
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'
crlf 'AUTORUN' 'LOAD SCRIPT C:\scripts\large.xeb' 'EXECUTE' > "$home/Objectives.lst"
"$standin" 2>"$root/standin.err" &
pids+=($!)
velt_runs() { [ "$("$xeb" is-running VELT)" = yes ]; }
wait_until 30 velt_runs || fail "the stand-in did not start"
start=$SECONDS
"$korvan" > "$root/korvan.out" 2>&1 &
korvan_pid=$!
pids+=("$korvan_pid")

marks() { "$xeb" next-serial 'C:\korvan\Data_Variables' mark; }
last=$((entries / 1000 + 1))
peak=0
until [ "$(marks)" = "$last" ]; do
  ((SECONDS - start < 1800)) || fail "not every entry arrived in 30 minutes"
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$korvan_pid/status" 2>/dev/null || echo 0)
  ((hwm > peak)) && peak=$hwm
  sleep 1
done
wait_until 60 test ! -s "$home/PO_Input.txt" || fail "entries are left in the PO input file"
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$korvan_pid/status")
((hwm > peak)) && peak=$hwm
elapsed=$((SECONDS - start))

written=$(grep -c '| Wrote down (C:\\korvan\\PO_Input.txt' "$home/DOD_use.log" || true)
[ "$written" = "$entries" ] || fail "korvan wrote $written entries of $entries"
for ((i = 1; i < last; i++)); do
  value=$("$xeb" query 'C:\korvan\Data_Variables' "mark$i")
  [ "$value" = $((i * 1000)) ] || fail "mark$i is '$value', not $((i * 1000))"
done
echo "every entry arrived in order in ${elapsed} s; korvan's peak resident memory: $((peak / 1024)) MB"
((peak < 64 * 1024)) || fail "korvan's peak resident memory is over 64 MB"
