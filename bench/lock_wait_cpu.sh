#!/usr/bin/env bash
# lock_wait_cpu.sh - processor time and bytes read and written of an xeb set that waits
# for a lock another program holds (a swap file with a live flock) on a databank of
# 38 MB, over a wait of SECONDS (default 10). Target: under 1% of one core, nothing
# read or written while waiting.
#
#   bench/lock_wait_cpu.sh [XEB] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
xeb=$(realpath "${1:-build/tools/xeb/xeb}")
seconds=${2:-10}
work=$(mktemp -d /tmp/korvan-lockwait-XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVAN_PREFIX=$work/prefix KORVAN_HOME=$work/home TEMP=$work/temp
unset XEB TMP
mkdir -p "$KORVAN_HOME" "$TEMP"
"$xeb" query db k1 >/dev/null  # lays out the prefix
mkdir -p "$work/prefix/drive_c/data"
awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "entry%07d=a value of some more bytes\r\n", i }' \
  >"$work/prefix/drive_c/data/db"
printf 'Korvan lock marker\r\nholder: bench 1 on here\r\n' >"$TEMP/DSP.data.db.TMP"

exec 9<"$TEMP/DSP.data.db.TMP"
flock -x 9
"$xeb" set 'C:\data\db' waited yes 9<&- &
waiter=$!
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$waiter/stat"; }
io() { awk '$1 == "rchar:" || $1 == "wchar:" { sum += $2 } END { print sum }' "/proc/$waiter/io"; }
sleep 0.5
before=$(cpu)
bytes_before=$(io)
sleep "$seconds"
after=$(cpu)
bytes_after=$(io)
rm -f "$TEMP/DSP.data.db.TMP"
exec 9<&-
wait "$waiter"
echo "databank: $(wc -c <"$work/prefix/drive_c/data/db") bytes"
awk -v used="$((after - before))" -v ticks="$ticks" -v s="$seconds" -v bytes="$((bytes_after - bytes_before))" \
  'BEGIN { share = used / ticks / s * 100
           printf "xeb waiting for a held lock: %.2f%% of a core over %d s (under 1%%) %s\n", share, s, (share < 1 ? "ok" : "OVER")
           printf "bytes read and written while waiting: %d (none) %s\n", bytes, (bytes == 0 ? "ok" : "OVER") }'
