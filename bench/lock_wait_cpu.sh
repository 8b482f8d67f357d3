#!/usr/bin/env bash
# lock_wait_cpu.sh - processor time of an xeb set that waits for a lock another program
# holds (a swap file with a live flock), over a wait of SECONDS (default 10). Target:
# under 5% of one core.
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
for i in $(seq 1 1000); do printf 'k%d=v\r\n' "$i"; done >"$KORVAN_HOME/db"
"$xeb" query db k1 >/dev/null  # lays out the prefix
mkdir -p "$work/prefix/drive_c/data"
cp "$KORVAN_HOME/db" "$work/prefix/drive_c/data/db"
cp "$KORVAN_HOME/db" "$TEMP/DSP.data.db.TMP"

exec 9<"$TEMP/DSP.data.db.TMP"
flock -x 9
"$xeb" set 'C:\data\db' waited yes 9<&- &
waiter=$!
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$waiter/stat"; }
sleep 0.5
before=$(cpu)
sleep "$seconds"
after=$(cpu)
exec 9<&-
wait "$waiter"
awk -v used="$((after - before))" -v ticks="$ticks" -v s="$seconds" \
  'BEGIN { share = used / ticks / s * 100; printf "xeb waiting for a held lock: %.2f%% of a core over %d s (under 5%%) %s\n", share, s, (share < 5 ? "ok" : "OVER") }'
