#!/usr/bin/env bash
# The real korvan, offscreen, as one of several writers of the PO input file: an AUTORUN
# objectives list queues a script of numbered entries and executes it while xeb writers
# append numbered two-line entries of their own, and one consumer (this script) takes
# entries from the top with xeb read-top and xeb delete-top. Checks: every entry is
# consumed exactly once and whole, each writer's entries - Korvan's included - come in
# the order written, Korvan's entries are interleaved with the others', and SIGTERM
# closes Korvan with status 0.
# Usage: script_runner_among_writers.sh KORVAN XEB
set -euo pipefail
korvan=$(realpath "$1")
xeb=$(realpath "$2")

source "$(dirname "$0")/../support/common.sh"
scratch_prefix writers

writers=3
korvan_entries=400
queue='C:\korvan\PO_Input.txt'

korvan_pid=""
writer_pids=()
cleanup() {
  [ -n "$korvan_pid" ] && kill -KILL "$korvan_pid" 2>/dev/null || true
  for pid in "${writer_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

# VELT is known only by its files: no registered path, so Korvan's start-up does not
# wait for it, and Korvan writes to the PO input file that this script consumes.
"$xeb" set 'C:\FileLoc' 'VELT PO Input' "$queue"
"$xeb" set 'C:\FileLoc' 'VELT Data variables' 'C:\korvan\Data_Variables'

# Korvan's entries, numbered on across four scripts: the script runner writes one script
# a tick, so the writers' entries come between Korvan's at least between two scripts.
scripts=4
objectives=('AUTORUN' 'WAIT FOR (DATA:go)')  # held until the writers are under way
for ((n = 0; n < scripts; n++)); do
  {
    echo '; one entry a line, numbered in the order written'
    for ((k = n * korvan_entries / scripts + 1; k <= (n + 1) * korvan_entries / scripts; k++)); do
      echo "*SET k = $k"
    done
  } | sed 's/$/\r/' > "$KORVAN_PREFIX/drive_c/scripts/numbered$n.xeb"
  objectives+=("LOAD SCRIPT C:\\scripts\\numbered$n.xeb")
done
objectives+=('EXECUTE')
crlf "${objectives[@]}" > "$home/Objectives.lst"

# A writer appends "entry W N" + "second line" until told to stop, then leaves the
# number of entries it wrote.
writer() {
  local w=$1 i=0
  while [ ! -e "$root/stop" ] && ((i < 5000)); do
    i=$((i + 1))
    "$xeb" write-entry "$queue" "$(printf 'entry %s %s\r\nsecond line' "$w" "$i")" 2>>"$root/writer.$w.err" ||
      { echo "xeb write-entry of entry $i: exit status $?" >>"$root/writer.$w.err"; exit 1; }
  done
  echo "$i" > "$root/count.$w.new"
  mv "$root/count.$w.new" "$root/count.$w"
}
declare -A writer_of=()  # writer pid -> its number
for ((w = 1; w <= writers; w++)); do
  writer "$w" &
  writer_pids+=($!)
  writer_of[$!]=$w
done
# Which writer failed, and how.
writer_failed() { fail "writer ${writer_of[$1]} failed: $(cat "$root/writer.${writer_of[$1]}.err" 2>/dev/null)"; }

"$korvan" > "$root/korvan.out" 2>&1 &
korvan_pid=$!

cr=$'\r'
nl=$'\n'
korvan_re="^SET SOURCE = 0\.0\.0\.0${cr}${nl}SET k = ([0-9]+)${cr}${nl}\$"
writer_re="^SET SOURCE = 0\.0\.0\.0${cr}${nl}entry ([0-9]+) ([0-9]+)${cr}${nl}second line${cr}${nl}\$"

declare -A taken=()    # "who number" -> times consumed
declare -A last=()     # who -> the number consumed last
declare -A ended=()    # writer pid -> 1 once its end is collected
torn=()
out_of_order=()
consumed=0
korvan_consumed=0
interleaved=0          # writers' entries found between Korvan's first and last
go_set=0
expected=-1            # known once every writer has told its count

# Consumes the top entry, if any; false when the file has none.
consume_one() {
  local top who number
  top=$("$xeb" read-top "$queue"; printf x)
  top=${top%x}
  [ -n "$top" ] || return 1
  "$xeb" delete-top "$queue" || fail "delete-top failed"
  consumed=$((consumed + 1))
  if [[ $top =~ $korvan_re ]]; then
    who=korvan number=${BASH_REMATCH[1]}
    korvan_consumed=$((korvan_consumed + 1))
  elif [[ $top =~ $writer_re ]] && ((BASH_REMATCH[1] >= 1 && BASH_REMATCH[1] <= writers)); then
    who=${BASH_REMATCH[1]} number=${BASH_REMATCH[2]}
    ((korvan_consumed == 0 || korvan_consumed >= korvan_entries)) || interleaved=$((interleaved + 1))
  else
    torn+=("$top")
    return 0
  fi
  taken["$who $number"]=$((${taken["$who $number"]:-0} + 1))
  ((${taken["$who $number"]} == 1)) || fail "entry $number of ${who} consumed again"
  ((number > ${last[$who]:-0})) || out_of_order+=("$who $number after ${last[$who]:-0}")
  last[$who]=$number
}

all_writers_seen() {
  local w
  for ((w = 1; w <= writers; w++)); do [ -n "${last[$w]:-}" ] || return 1; done
}

korvan_wrote_all() { grep -q "^SET k = $korvan_entries$cr\$" "$home/DOD_use.log" 2>/dev/null; }

# Every writer has told its count: the number of entries to be consumed.
counts_known() {
  local w total=$korvan_entries
  for ((w = 1; w <= writers; w++)); do
    [ -f "$root/count.$w" ] || return 1
    total=$((total + $(cat "$root/count.$w")))
  done
  expected=$total
}

# Consumes until every writer has stopped and the file is empty: nothing comes after that.
deadline=$((SECONDS + 120))
while :; do
  ((SECONDS < deadline)) || fail "consumed $consumed entries (expected ${expected}) before the deadline"
  for pid in "${writer_pids[@]}"; do
    [ -n "${ended[$pid]:-}" ] || kill -0 "$pid" 2>/dev/null && continue
    wait "$pid" || writer_failed "$pid"
    ended[$pid]=1
  done
  kill -0 "$korvan_pid" 2>/dev/null || fail "korvan ended by itself"
  # Korvan starts writing once every writer is seen at work, and the writers stop once
  # Korvan has written its last entry.
  if ((go_set == 0)) && all_writers_seen; then
    "$xeb" set 'C:\korvan\Data_Variables' go 1
    go_set=1
  fi
  if ((go_set == 1)) && [ ! -e "$root/stop" ] && korvan_wrote_all; then touch "$root/stop"; fi
  ((expected >= 0)) || ! [ -e "$root/stop" ] || counts_known || true
  consume_one && continue
  ((expected < 0)) || break
  sleep 0.05
done
for pid in "${writer_pids[@]}"; do [ -n "${ended[$pid]:-}" ] || wait "$pid" || writer_failed "$pid"; done
writer_pids=()

((${#torn[@]} == 0)) || fail "${#torn[@]} torn entries, the first: [${torn[0]}]"
((${#out_of_order[@]} == 0)) || fail "out of order: ${out_of_order[*]:0:5}"
for ((k = 1; k <= korvan_entries; k++)); do
  [ "${taken["korvan $k"]:-0}" = 1 ] || fail "Korvan's entry $k consumed ${taken["korvan $k"]:-0} times"
done
for ((w = 1; w <= writers; w++)); do
  count=$(cat "$root/count.$w")
  for ((i = 1; i <= count; i++)); do
    [ "${taken["$w $i"]:-0}" = 1 ] || fail "writer $w's entry $i consumed ${taken["$w $i"]:-0} times"
  done
done
((interleaved > 0)) || fail "no writer's entry came between Korvan's first and last"
((consumed == expected)) || fail "consumed $consumed entries, $expected written"
compgen -G "$TEMP/DOD.*" > /dev/null && fail "swap files left: $(ls "$TEMP")"

kill -TERM "$korvan_pid"
wait "$korvan_pid" && code=0 || code=$?
korvan_pid=""
[ "$code" = 0 ] || fail "korvan ended with status $code after SIGTERM"
echo "ok: $consumed entries ($korvan_entries by Korvan, $interleaved of the writers' among them) consumed once each, whole and in order"
