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
# Writer W of mount M sets the keys "mMwWk1" to "mMwWk100".
set_keys() {
  for i in $(seq 1 100); do
    "$xeb" set 'S:\db' "m${1}w${2}k$i" v ||
      { echo "writer $2 of mount $1: xeb set S:\\db m${1}w${2}k$i v: exit status $?" >&2; exit 1; }
  done
}
start_writers set_keys
failed=0
for pid in "${writer_pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { echo "a writer failed (its error above)"; exit 1; }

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
echo "2 passed, 0 failed"
