#!/usr/bin/env bash
# Two machines writing one databank through a shared folder: a loopback ssh server of
# the test's own and two sshfs mounts of one folder, mounted as the README says, each
# mount with a Korvan prefix of its own. Three writers on each mount set keys at once,
# the temp folder lying on the share; every key must be stored once and no swap file
# left. A link refused with EPERM sends the writer back to waiting. Then a writer on one
# machine is stopped while it holds the lock, past the grace: the other machine's writers
# go on, and when it resumes it loses no one's set.
#   network_share.sh XEB
# Exit 77 (skipped) where this machine cannot run it: not root, no sshd, sshfs or FUSE.
set -u
xeb=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
for tool in /usr/sbin/sshd sshfs ssh-keygen fusermount3; do
  command -v "$tool" >/dev/null || { echo "no $tool here"; exit 77; }
done
[ -e /dev/fuse ] || { echo "no /dev/fuse"; exit 77; }

work=$(mktemp -d /tmp/korvan-share-XXXXXX)
sshd_pid=""
cleanup() {
  for mount in "$work"/mount1 "$work"/mount2; do fusermount3 -u -z "$mount" 2>/dev/null; done
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/share/temp" "$work/mount1" "$work/mount2" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"

# A free port on the loopback address.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
sshd_pid=$!

ssh_options="IdentityFile=$work/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,port=$port,${KORVAN_SHARE_OPTIONS:-attr_timeout=0,entry_timeout=0,negative_timeout=0,dir_cache=no}"
mounted=0
for attempt in $(seq 1 100); do
  if sshfs -o "$ssh_options" "root@127.0.0.1:$work/share" "$work/mount1" 2>/dev/null; then
    mounted=1
    break
  fi
  sleep 0.1
done
[ "$mounted" = 1 ] || { echo "the ssh server did not come up"; cat "$work/sshd.log"; exit 1; }
sshfs -o "$ssh_options" "root@127.0.0.1:$work/share" "$work/mount2" || { echo "second mount failed"; exit 1; }

# Each "machine": a prefix whose drive S: is its mount of the share.
for m in 1 2; do
  mkdir -p "$work/prefix$m/drive_c/korvan" "$work/prefix$m/dosdevices"
  ln -s ../drive_c "$work/prefix$m/dosdevices/c:"
  ln -s "$work/mount$m" "$work/prefix$m/dosdevices/s:"
done

for i in $(seq 0 1999); do printf 'old%d=kept\r\n' "$i"; done >"$work/share/db"

pids=()
for m in 1 2; do
  for w in 1 2 3; do
    (
      export KORVAN_PREFIX="$work/prefix$m" KORVAN_HOME="$work/prefix$m/drive_c/korvan" XEB='S:\temp'
      unset TEMP TMP
      for i in $(seq 1 100); do
        "$xeb" set 'S:\db' "m${m}w${w}k$i" v || exit 1
      done
    ) &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { echo "a writer failed"; exit 1; }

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
    export KORVAN_PREFIX="$work/prefix1" KORVAN_HOME="$work/prefix1/drive_c/korvan" XEB='S:\temp'
    unset TEMP TMP
    strace -f -o "$work/strace.log" -e trace=link,linkat -e inject=link,linkat:error=EPERM:when=1 \
      "$xeb" set 'S:\db' refused-once yes
  ) || { echo "a set whose first link was refused with EPERM failed"; exit 1; }
  grep -q 'EPERM (Operation not permitted) (INJECTED)' "$work/strace.log" || { echo "no link was refused"; exit 1; }
  grep -q '^refused-once=yes' "$work/share/db" || { echo "the set whose first link was refused is missing"; exit 1; }
  [ -z "$(ls "$work/share/temp")" ] || { echo "swap files left after the refused link"; exit 1; }
fi

# A writer on machine 1 stopped while its marker stands, with a grace of 3 s.
on() {  # on MACHINE COMMAND...: runs a command as a program of that machine
  local m=$1; shift
  KORVAN_PREFIX="$work/prefix$m" KORVAN_HOME="$work/prefix$m/drive_c/korvan" XEB='S:\temp' TEMP= TMP= \
    KORVAN_STALE_SECONDS=3 "$@"
}
holder() {  # the process number in the marker at the swap path on the server, or nothing
  for swap in "$work"/share/temp/DSP.*.TMP; do
    [ -f "$swap" ] && tr -d '\r' <"$swap" | sed -n 's/^holder: [^ ]* \([0-9]*\) .*/\1/p'
  done
}
others=()
for w in 1 2 3; do
  ( for i in $(seq 1 40); do on 2 "$xeb" set 'S:\db' "late${w}k$i" v || exit 1; done ) &
  others+=($!)
done
victim=""
for n in $(seq 1 200); do
  on 1 "$xeb" set 'S:\db' victim "$n" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && [ "$(holder)" != "$pid" ]; do :; done
  if kill -STOP "$pid" 2>/dev/null && [ "$(holder)" = "$pid" ]; then victim=$pid; value=$n; break; fi
  kill -CONT "$pid" 2>/dev/null
  wait "$pid" || { echo "a victim failed"; exit 1; }
done
[ -n "$victim" ] || { echo "no writer could be stopped inside its rewrite"; exit 1; }
before=$(grep -c '^late' "$work/share/db")
# Until the others have taken the lock over and stored some sets (30 s at most).
for i in $(seq 1 300); do
  [ "$(holder)" != "$victim" ] && [ "$(grep -c '^late' "$work/share/db")" -ge $((before + 5)) ] && break
  sleep 0.1
done
[ "$(holder)" != "$victim" ] || { echo "the stopped writer's lock was never taken over"; exit 1; }
kill -CONT "$victim"
wait "$victim" || { echo "the resumed writer failed"; exit 1; }
for pid in "${others[@]}"; do wait "$pid" || { echo "a writer of machine 2 failed"; exit 1; }; done
late=$(tr -d '\r' <"$work/share/db" | grep -c '^late[123]k')
stored=$(tr -d '\r' <"$work/share/db" | grep -c "^victim=$value\$")
echo "after a writer stopped past the grace: $late of 120 sets of the other machine, victim stored $stored"
[ "$late" = 120 ] && [ "$stored" = 1 ] || exit 1
swaps=$(ls "$work/share/temp")
[ -z "$swaps" ] || { echo "swap files left: $swaps"; exit 1; }
echo "3 passed, 0 failed"
