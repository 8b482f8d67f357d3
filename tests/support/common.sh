# common.sh - what the shell tests share: a scratch prefix of their own, a failure that
# shows the last lines of the activity logs, a clean skip, a bounded wait for a state,
# CR LF lines, and writers in the background that say how they failed. Sourced by each script after `set -euo pipefail`.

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

# The folder whose logs a failure shows: $logs, else the scratch prefix's program folder.
fail() {
  echo "FAIL: $*" >&2
  local folder=${logs:-${home:-}}
  if [ -n "$folder" ]; then
    for log in Database_IO.log DOD_use.log STATUS.log; do
      [ -f "$folder/$log" ] && { echo "--- $log (last lines)" >&2; tail -n 15 "$folder/$log" >&2; }
    done
  fi
  exit 1
}

# ctest counts exit status 77 as skipped (SKIP_RETURN_CODE).
skip() {
  echo "SKIPPED: $*"
  exit 77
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

# The process sleeps in a wait for time or events (nanosleep, poll, select, epoll; the
# x86-64 numbers of /proc/PID/syscall), as a program does between the checks of a wait.
sleeps_in_a_wait() {
  local number
  read -r number _ < "/proc/$1/syscall" 2>/dev/null || return 1
  case $number in 7|23|35|230|232|270|271|281) return 0 ;; *) return 1 ;; esac
}

# Writers run in the background, each told by name when it fails. start_writer NAME
# COMMAND... runs the command (a shell function too) with what it prints kept aside;
# wait_writers WHAT waits for every writer started and fails, saying WHAT, with each
# writer that failed: its name, its command, its exit status and the end of its output.
writer_pids=()
writer_names=()
writer_commands=()
writer_outputs=()
start_writer() {
  local name=$1 output
  shift
  output=$(mktemp "${TMPDIR:-/tmp}/korvan-writer-XXXXXX")
  "$@" >"$output" 2>&1 &
  writer_pids+=($!)
  writer_names+=("$name")
  writer_commands+=("$*")
  writer_outputs+=("$output")
}
wait_writers() {
  local i status failures=""
  for i in "${!writer_pids[@]}"; do
    status=0
    wait "${writer_pids[$i]}" || status=$?
    if ((status != 0)); then
      failures+=$'\n'"writer ${writer_names[$i]} (${writer_commands[$i]}): exit status $status, output:"
      failures+=$'\n'"$(tail -n 5 "${writer_outputs[$i]}")"
    fi
    rm -f "${writer_outputs[$i]}"
  done
  writer_pids=() writer_names=() writer_commands=() writer_outputs=()
  [ -z "$failures" ] || fail "$1: a writer failed:$failures"
}
