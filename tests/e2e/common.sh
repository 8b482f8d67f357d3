# common.sh - what the end-to-end scripts share: a scratch prefix of their own, a failure
# that shows the last lines of the logs, and a bounded wait for a state. Sourced by each
# script after `set -euo pipefail`.

# Lays out a scratch prefix in a new folder /tmp/korvan-$1-XXXXXX and points Korvan, xeb
# and the stand-in at it: program folder C:\korvan ($home), temp folder C:\temp, the
# window offscreen. $root is the folder to remove at the end.
scratch_prefix() {
  root=$(mktemp -d "/tmp/korvan-$1-XXXXXX")
  export KORVAN_PREFIX="$root/prefix"
  export KORVAN_HOME="$KORVAN_PREFIX/drive_c/korvan"
  export TEMP="$KORVAN_PREFIX/drive_c/temp"
  export QT_QPA_PLATFORM=offscreen
  unset XEB TMP
  mkdir -p "$KORVAN_HOME" "$TEMP" "$KORVAN_PREFIX/drive_c/scripts"
  home="$KORVAN_HOME"
}

fail() {
  echo "FAIL: $*" >&2
  for log in Database_IO.log DOD_use.log STATUS.log; do
    [ -f "$home/$log" ] && { echo "--- $log (last lines)" >&2; tail -n 15 "$home/$log" >&2; }
  done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_until() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

crlf() { printf '%s\r\n' "$@"; }
