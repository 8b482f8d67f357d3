#!/usr/bin/env bash
# Windows and Linux writers at once on one databank in the shared Wine prefix: two
# Windows peers (which take the lock by moving the databank to the swap file) set 150
# keys each while three xeb processes set 100 each, on a databank of 2,000 entries, for
# several rounds. Every key must be stored exactly once, the old entries kept, and no swap
# file left. Prints how many keys were lost or doubled over all rounds.
# The Windows peers may name the databank in another letter case (PEER-NAME, by default
# as xeb names it): Wine looks names up without regard to case, and so does the lock.
# Usage: writers_test.sh PREFIX XEB WINDOWS-PEER [PEER-NAME]   (KORVAN_WINE_ROUNDS: rounds, default 5)
set -euo pipefail
. "$(dirname "$0")/common.sh"
prefix=$(realpath -m "$1")
xeb=$(realpath "$2")
peer=${3:-}
peer_name=${4:-'C:\writers\bank'}
need_wine
rounds=${KORVAN_WINE_ROUNDS:-5}
windows_sets=${KORVAN_WINE_WINDOWS_SETS:-150}
xeb_sets=${KORVAN_WINE_XEB_SETS:-100}

export KORVAN_PREFIX="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all
export KORVAN_HOME="$prefix/drive_c/korvan" XEB='C:\temp'
unset TEMP TMP
folder="$prefix/drive_c/writers"
temp="$prefix/drive_c/temp"
mkdir -p "$KORVAN_HOME" "$temp"

# xeb writer $1 sets its keys one by one; the set that failed is told with its status.
xeb_writer() {
  local i status
  for ((i = 1; i <= xeb_sets; i++)); do
    status=0
    "$xeb" set 'C:\writers\bank' "xeb${1}k$i" "$i" || status=$?
    ((status == 0)) || { echo "xeb set C:\\writers\\bank xeb${1}k$i $i: exit status $status"; return 1; }
  done
}

lost=0
doubled=0
cleanup() { for pid in "${writer_pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$folder"
  mkdir -p "$folder"
  for ((i = 1; i <= 2000; i++)); do printf 'old%d=kept\r\n' "$i"; done > "$folder/bank"
  for w in 1 2; do start_writer "Windows $w" wine "$peer" sets "$peer_name" "win${w}k" "$windows_sets"; done
  for x in 1 2 3; do start_writer "xeb $x" xeb_writer "$x"; done
  wait_writers "round $round"

  keys=$(tr -d '\r' < "$folder/bank" | cut -d= -f1 | sort)
  expected=$( { for ((i = 1; i <= 2000; i++)); do echo "old$i"; done
                for w in 1 2; do for ((i = 1; i <= windows_sets; i++)); do echo "win${w}k$i"; done; done
                for x in 1 2 3; do for ((i = 1; i <= xeb_sets; i++)); do echo "xeb${x}k$i"; done; done; } | sort)
  missing=$(comm -13 <(sort -u <<< "$keys") <(echo "$expected") | wc -l)
  twice=$(uniq -d <<< "$keys" | wc -l)
  lost=$((lost + missing))
  doubled=$((doubled + twice))
  swaps=$(ls "$temp" | grep '^DSP\.' || true)
  [ -z "$swaps" ] || fail "round $round left swap files: $swaps"
  echo "round $round: $(wc -l <<< "$keys") entries, $missing lost, $twice doubled"
done
echo "rounds: $rounds, writers: 2 Windows x $windows_sets + 3 xeb x $xeb_sets, lost keys: $lost, doubled keys: $doubled"
[ "$lost" = 0 ] && [ "$doubled" = 0 ] || fail "keys were lost or doubled"
