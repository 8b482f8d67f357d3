#!/usr/bin/env bash
# share_stopped_writer.sh - two machines share one databank through sshfs, mounted as
# the README says (tests/databank/share_mounts.sh). Three writers on each mount set
# keys in loops, the temp folder on the share. The writer holding the lock on mount 1
# (the one its marker names) is stopped for SECONDS (default 70, past the share's grace)
# while the other mount's writers go on, then resumed; when all have ended, every set
# that exited 0 must be stored once. Exit 1 when any is lost or stored twice.
#
#   bench/share_stopped_writer.sh [XEB] [SECONDS]     (as root; about two minutes)
set -u
cd "$(dirname "$0")/.."
xeb=$(realpath "${1:-build/tools/xeb/xeb}")
seconds=${2:-70}
source tests/databank/share_mounts.sh

seed_share_databank
# Each writer logs "key status" for every set it ran.
set_until_stopped() {
  local i=0
  while [ ! -e "$work/stop" ]; do
    i=$((i + 1))
    "$xeb" --log set 'S:\db' "m${1}w${2}k$i" v 2>>"$work/errors.m$1"
    echo "m${1}w${2}k$i $?" >>"$work/sets.m${1}w$2"
  done
}
start_writers set_until_stopped

holder_of() {  # the pid a marker names, or nothing
  tr -d '\r' 2>/dev/null <"$1" | awk '$1 == "holder:" { print $3; exit }'
}
sets_of() { cat "$work"/sets.m"$1"w* 2>/dev/null | wc -l; }

# Catch a writer of mount 1 inside its rewrite: its marker stands on the server and
# still names it once it is stopped.
stopped=""
deadline=$((SECONDS + 60))
while [ -z "$stopped" ] && [ "$SECONDS" -lt "$deadline" ]; do
  for swap in "$work"/share/temp/DSP*.TMP; do
    [ -e "$swap" ] || continue
    pid=$(holder_of "$swap")
    [ -n "$pid" ] || continue
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "KORVAN_PREFIX=$work/prefix1" || continue
    kill -STOP "$pid" 2>/dev/null || continue
    if [ "$(holder_of "$swap")" = "$pid" ]; then
      stopped=$pid
      stopped_swap=$swap
      break
    else
      kill -CONT "$pid" 2>/dev/null
    fi
  done
done
finish_writers() {
  touch "$work/stop"
  for pid in "${writer_pids[@]}"; do wait "$pid"; done
}
[ -n "$stopped" ] || { echo "no writer of mount 1 was caught holding the lock"; finish_writers; exit 1; }
until [ "$(awk '{ print $3 }' "/proc/$stopped/stat")" = T ]; do sleep 0.01; done
stopped_key=$(tr '\0' '\n' <"/proc/$stopped/cmdline" | sed -n 5p)
echo "stopped writer $stopped (set of $stopped_key) holding $(basename "$stopped_swap") for $seconds s"

before=$(sets_of 2)
sleep "$seconds"
after=$(sets_of 2)
echo "sets by mount 2 while it was stopped: $((after - before))"
now=$(holder_of "$stopped_swap")
[ "$now" = "$stopped" ] && echo "its marker still stands" || echo "its marker was taken away (swap now held by: ${now:-nobody})"
kill -CONT "$stopped"
while [ -e "/proc/$stopped" ]; do sleep 0.05; done
# A few more rounds with the resumed writer's loop among the others, then the end.
resumed_at=$(sets_of 1)
while [ "$(sets_of 1)" -lt $((resumed_at + 6)) ]; do sleep 0.05; done
finish_writers

cat "$work"/sets.m* >"$work/sets"
tr -d '\r' <"$work/share/db" | cut -d= -f1 | sort | uniq -c | awk '{ print $2, $1 }' >"$work/stored"
awk 'NR == FNR { count[$1] = $2; next }
     $2 == 0 { ok++; n = count[$1] + 0; if (n == 1) stored++; else if (n == 0) lost++; else twice++ }
     $2 != 0 { failed++; if (count[$1] + 0 > 0) failedStored++ }
     END {
       printf "sets exited 0: %d, stored: %d, lost: %d\n", ok, stored, lost + 0
       printf "stored more than once: %d; sets that failed: %d (stored anyway: %d)\n", twice + 0, failed + 0, failedStored + 0
       exit (lost + twice > 0)
     }' "$work/stored" "$work/sets"
verdict=$?
echo "the stopped writer's set: $(awk -v k="$stopped_key" '$1 == k { print "exit " $2 }' "$work/sets"), stored" \
  "$(awk -v k="$stopped_key" '$1 == k { print $2 }' "$work/stored" | grep . || echo 0) time(s)"
[ -s "$work/errors.m1" ] || [ -s "$work/errors.m2" ] && { echo "messages:"; sort "$work"/errors.m* | uniq -c | head; }
echo "swaps recovered by the writers: $(cat "$work"/prefix*/drive_c/korvan/Database_IO.log 2>/dev/null | grep -c 'recovered swap\|kept swap')"
left=$(ls "$work/share/temp")
[ -z "$left" ] || echo "left in the temp folder: $left"
exit "$verdict"
