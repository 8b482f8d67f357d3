#!/usr/bin/env bash
# Two machines writing one databank through a shared folder (share_mounts.sh: two sshfs
# mounts of one folder, mounted as the README says, each with a Korvan prefix of its
# own). Three writers on each mount set keys at once, the temp folder lying on the
# share; every key must be stored once and no swap file left. A link refused with
# EPERM sends the writer back to waiting.
#   network_share.sh XEB
# Exit 77 (skipped) where this machine cannot run it: not root, no sshd, sshfs or FUSE.
set -u
xeb=$1
source "$(dirname "$0")/share_mounts.sh"

seed_share_databank
# Writer W of mount M sets the keys "<prefix>MwWk1" to "<prefix>MwWk<count>".
set_keys() {
  local prefix=$1 count=$2 i
  for i in $(seq 1 "$count"); do
    "$xeb" set 'S:\db' "${prefix}${3}w${4}k$i" v ||
      { echo "writer $4 of mount $3: xeb set S:\\db ${prefix}${3}w${4}k$i v: exit status $?" >&2; exit 1; }
  done
}
# Runs the six writers with set_keys PREFIX COUNT; exits 1 when one of them failed.
run_writers() {
  start_writers set_keys "$1" "$2"
  local pid failed=0
  for pid in "${writer_pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" = 0 ] || { echo "a writer with keys $1... failed (its error above)"; exit 1; }
}
run_writers m 100

# What the server holds: every key once.
keys=$(tr -d '\r' <"$work/share/db" | cut -d= -f1 | sort)
total=$(printf '%s\n' "$keys" | wc -l)
distinct=$(printf '%s\n' "$keys" | uniq | wc -l)
set_keys=$(printf '%s\n' "$keys" | grep -c '^m[12]w[123]k')
echo "entries $total, distinct keys $distinct, keys set $set_keys"
swaps=$(ls "$work/share/temp")
[ -z "$swaps" ] || { echo "swap files left: $swaps"; exit 1; }
[ "$total" = 2600 ] && [ "$distinct" = 2600 ] && [ "$set_keys" = 600 ] || exit 1

# A server may refuse a link with EPERM where another client's file exists: that counts
# as "exists", and the writer waits and tries again. The first link is refused here.
if command -v strace >/dev/null; then
  (
    enter_mount 1
    strace -f -o "$work/strace.log" -e trace=link,linkat -e inject=link,linkat:error=EPERM:when=1 \
      "$xeb" set 'S:\db' refused-once yes
  ) || { echo "a set whose first link was refused with EPERM failed"; exit 1; }
  grep -q 'EPERM (Operation not permitted) (INJECTED)' "$work/strace.log" || { echo "no link was refused"; exit 1; }
  grep -q '^refused-once=yes' "$work/share/db" || { echo "the set whose first link was refused is missing"; exit 1; }
  [ -z "$(ls "$work/share/temp")" ] || { echo "swap files left after the refused link"; exit 1; }
fi

# A slow writer on the share, each write slower than half the grace (a slow disk or
# line): the thread of its lease keeps its lock, so it commits, or after five starts it
# gives up with exit 1 and a reason. The other writers meanwhile lose no set.
passed=2
if command -v strace >/dev/null; then
  export KORVAN_STALE_SECONDS=2
  seed_share_databank
  (
    enter_mount 1
    strace -f -o "$work/slow.log" -e trace=write -e inject=write:delay_enter=1200000 \
      "$xeb" set 'S:\db' slow yes 2>"$work/slow.err"
    echo $? >"$work/slow.status"
  ) &
  slow_pid=$!
  run_writers f 10
  wait "$slow_pid"
  grep -q 'DELAYED' "$work/slow.log" || { echo "no write was slowed"; exit 1; }
  case "$(cat "$work/slow.status")" in
    0) grep -q '^slow=yes' "$work/share/db" || { echo "the slow set exited 0 but is missing"; exit 1; } ;;
    1) grep -q 'gave up after 5 starts' "$work/slow.err" || { echo "the slow set failed: $(cat "$work/slow.err")"; exit 1; } ;;
    *) echo "the slow set ended with $(cat "$work/slow.status")"; exit 1 ;;
  esac
  few=$(tr -d '\r' <"$work/share/db" | grep -c '^f[12]w[123]k')
  [ "$few" = 60 ] || { echo "$few of 60 sets beside the slow writer stored"; exit 1; }
  [ -z "$(ls "$work/share/temp")" ] || { echo "swap files left after the slow writer"; exit 1; }
  echo "slow writer: exit $(cat "$work/slow.status")"
  passed=3
fi

# A writer whose lease runs out before every commit: each write slower than half the
# grace, and the thread that touches its marker held up longer still. It must not put
# its file in place on a lease that ran out (nor on one four times too long): after five
# starts it gives up with exit 1 and says why, the databank as it was and whole.
if command -v strace >/dev/null; then
  export KORVAN_STALE_SECONDS=2
  seed_share_databank
  before=$(sha256sum <"$work/share/db")
  (
    enter_mount 1
    strace -f -o "$work/lapsed.log" -e trace=write,utimensat \
      -e inject=write:delay_enter=1200000 -e inject=utimensat:delay_enter=4000000 \
      "$xeb" set 'S:\db' lapsed yes 2>"$work/lapsed.err"
    echo $? >"$work/lapsed.status"
  )
  grep -q 'utimensat.*DELAYED' "$work/lapsed.log" || { echo "the lease was not held up"; exit 1; }
  [ "$(cat "$work/lapsed.status")" = 1 ] ||
    { echo "a writer whose lease ran out ended with $(cat "$work/lapsed.status"): $(cat "$work/lapsed.err")"; exit 1; }
  grep -q 'gave up after 5 starts' "$work/lapsed.err" || { echo "no reason given: $(cat "$work/lapsed.err")"; exit 1; }
  [ "$(sha256sum <"$work/share/db")" = "$before" ] || { echo "the databank changed under a lease that ran out"; exit 1; }
  [ -z "$(ls -A "$work/share/temp")" ] || { echo "left after the lapsed writer: $(ls -A "$work/share/temp")"; exit 1; }
  # (.fuse_hidden…: sshfs's name for a file deleted while open, gone once it is closed)
  [ -z "$(ls -A "$work/share" | grep -v '^db$\|^temp$\|^\.fuse_hidden')" ] || { echo "left beside the databank: $(ls -A "$work/share")"; exit 1; }
  passed=$((passed + 1))
fi
echo "$passed passed, 0 failed"
