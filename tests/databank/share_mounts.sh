# Sourced by the scripts that need two machines sharing one folder: a loopback ssh
# server of their own and two sshfs mounts of one folder, mounted as the README says,
# each mount with a Korvan prefix of its own whose drive S: is that mount.
# After it: $work (a scratch folder removed at exit), $work/share (the server's folder,
# the truth no client cache can tell), $work/mount1 and $work/mount2, $work/prefix1 and
# $work/prefix2. The options can be changed through KORVAN_SHARE_OPTIONS.
# Then seed_share_databank and start_writers (below) set up the writers on the mounts.
# Exits 77 (skipped) where this machine cannot do it: not root, no sshd, sshfs or FUSE.

[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
for tool in /usr/sbin/sshd sshfs ssh-keygen fusermount3; do
  command -v "$tool" >/dev/null || { echo "no $tool here"; exit 77; }
done
[ -e /dev/fuse ] || { echo "no /dev/fuse"; exit 77; }

work=$(mktemp -d /tmp/korvan-share-XXXXXX)
sshd_pid=""
share_cleanup() {
  for mount in "$work"/mount1 "$work"/mount2; do fusermount3 -u -z "$mount" 2>/dev/null; done
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap share_cleanup EXIT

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

for m in 1 2; do
  mkdir -p "$work/prefix$m/drive_c/korvan" "$work/prefix$m/dosdevices"
  ln -s ../drive_c "$work/prefix$m/dosdevices/c:"
  ln -s "$work/mount$m" "$work/prefix$m/dosdevices/s:"
done

# The databank S:\db on the share: 2,000 keys "oldN=kept", so that a rewrite takes long
# enough for the writers to meet.
seed_share_databank() {
  local i
  for i in $(seq 0 1999); do printf 'old%d=kept\r\n' "$i"; done >"$work/share/db"
}

# A writer's environment on mount $1: that mount's prefix, the temp folder on the share.
enter_mount() {
  export KORVAN_PREFIX="$work/prefix$1" KORVAN_HOME="$work/prefix$1/drive_c/korvan" XEB='S:\temp'
  unset TEMP TMP
}

# Three writers on each mount, each a subshell in its mount's environment running the
# command "$@" followed by the mount and writer numbers. Their pids are left in writer_pids.
start_writers() {
  writer_pids=()
  local m w
  for m in 1 2; do
    for w in 1 2 3; do
      (enter_mount "$m" && "$@" "$m" "$w") &
      writer_pids+=($!)
    done
  done
}
