#!/usr/bin/env bash
# Windows clients over SMB against local xeb writers. A Samba server of this test's own
# (its own smb.conf in the scratch folder, loopback only, a free port, no system service
# touched) exports a folder that is drive S: of the scratch prefix; the temp folder lies
# on the share too. Two clients speak SMB through smbclient, taking turns between
# themselves, and follow the family's protocol as a program built for Windows does:
# wait while the swap file exists, rename
# the databank onto the swap name (a rename that must not replace: Samba checks the
# target, then renames), read the swap, write the databank anew with its key set, delete
# the swap. Meanwhile three local xeb writers set keys of their own. 10 rounds; after
# each, every set of every writer is in the databank and no swap is left.
#   windows_clients_over_smb.sh XEB
# Exit status 77 when not root (smbd must run as root) or Samba is missing.
set -euo pipefail
. "$(dirname "$0")/../support/common.sh"
xeb=$(realpath "$1")
rounds=${ROUNDS:-10}
local_sets=20   # sets of each local writer a round
client_sets=8   # sets of each SMB client a round

[ "$(id -u)" = 0 ] || skip "smbd runs as root"
command -v smbd >/dev/null && command -v smbclient >/dev/null || skip "samba and smbclient are not installed"

scratch_prefix smb
smbd_pid=
cleanup() {
  local status=$?
  if [ -n "$smbd_pid" ]; then
    kill "$smbd_pid" 2>/dev/null || true
    wait "$smbd_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
  exit "$status"
}
trap cleanup EXIT

share="$root/share"
samba="$root/samba"
mkdir -p "$share/data" "$share/temp" "$samba"/{run,lock,state,cache,private,ncalrpc}
"$xeb" host-path 'C:\' >/dev/null  # lays out the drives
ln -s "$share" "$KORVAN_PREFIX/dosdevices/s:"
export TEMP="$share/temp"  # S:\temp, for xeb as for the clients
databank='S:\data\vars'
swap='temp\DSP.data.vars.TMP'
crlf "start=1" > "$share/data/vars"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$samba/smb.conf" <<CONF
[global]
  server role = standalone server
  map to guest = Bad User
  guest account = root
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  server min protocol = SMB2
  pid directory = $samba/run
  lock directory = $samba/lock
  state directory = $samba/state
  cache directory = $samba/cache
  private dir = $samba/private
  ncalrpc dir = $samba/ncalrpc
  log file = $samba/log.%m
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[share]
  path = $share
  read only = no
  guest ok = yes
  force user = root
CONF
# A session of its own: stopping, smbd signals its whole process group, which must not
# be this script's.
setsid smbd -F --no-process-group -s "$samba/smb.conf" --debug-stdout > "$samba/smbd.log" 2>&1 &
smbd_pid=$!
smb() { smbclient -N -p "$port" //127.0.0.1/share -c "$1" 2>&1; }
wait_until 20 smb 'ls' >/dev/null || fail "smbd did not answer on port $port: $(tail -5 "$samba/smbd.log")"

# One client's sets, by the protocol of a program built for Windows. The two clients take
# turns among themselves (a flock of this test's): Samba's check-then-rename cannot keep
# two SMB clients apart (one moves the other's new databank over its swap, or deletes the
# other's swap), which is the clients' affair and no writer of ours can mend. What is
# tried is the clients against the local writers, whose markers the rename can meet.
client() {
  local name=$1 round=$2 i copy="$root/$1.copy"
  exec {turn}>>"$root/clients-turn"
  for ((i = 1; i <= client_sets; i++)); do
    local key="${name}_${round}_$i"
    for ((try = 0; ; try++)); do
      ((try < 2000)) || { echo "$name gave up on $key" >&2; return 1; }
      flock "$turn"
      # Wait while the swap exists; then the rename, which fails when it was taken meanwhile.
      if smb "ls $swap" >/dev/null || ! smb "rename data\\vars $swap" >/dev/null; then
        flock -u "$turn"
        printf . >> "$root/met-a-lock"
        sleep 0.02
        continue
      fi
      local said
      said=$(smb "get $swap $copy") || { echo "$name could not read its swap: $said" >&2; return 1; }
      { grep -av "^$key=" "$copy" || true; crlf "$key=$round.$i"; } > "$copy.new"
      said=$(smb "put $copy.new data\\vars; del $swap") || { echo "$name could not write back: $said" >&2; return 1; }
      flock -u "$turn"
      break
    done
  done
}

writer() {
  local name=$1 round=$2 i
  for ((i = 1; i <= local_sets; i++)); do
    "$xeb" set "$databank" "${name}_${round}_$i" "$round.$i" || echo "$name: set ${name}_${round}_$i exited $?" >&2
  done
}

lost_total=0
for ((round = 1; round <= rounds; round++)); do
  pids=()
  for name in client1 client2; do client "$name" "$round" & pids+=($!); done
  for name in local1 local2 local3; do writer "$name" "$round" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid" || fail "round $round: a writer failed"; done
  lost=()
  for name in client1 client2 local1 local2 local3; do
    count=$([ "${name#client}" != "$name" ] && echo "$client_sets" || echo "$local_sets")
    for ((i = 1; i <= count; i++)); do
      grep -aq "^${name}_${round}_$i=$round.$i"$'\r'"\$" "$share/data/vars" || lost+=("${name}_${round}_$i")
    done
  done
  left=$(ls -A "$share/temp")
  echo "round $round: ${#lost[@]} of $((2 * client_sets + 3 * local_sets)) sets lost${lost:+ (${lost[*]})}${left:+; left in the temp folder: $left}"
  lost_total=$((lost_total + ${#lost[@]}))
  [ -z "$left" ] || fail "round $round: left in the temp folder: $left"
done
[ "$lost_total" = 0 ] || fail "$lost_total sets lost in $rounds rounds"
# The clients must have met the local writers' locks, or the test told nothing.
met=$(wc -c < "$root/met-a-lock" 2>/dev/null || echo 0)
[ "$met" -gt 0 ] || fail "the SMB clients never found the lock taken"
echo "ok: every set of $rounds rounds stored; the SMB clients found the lock taken $met times"
