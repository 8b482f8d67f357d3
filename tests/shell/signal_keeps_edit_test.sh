#!/usr/bin/env bash
# The real korvan on an X server with a window manager: an objectives list edited with
# real keys, whose folder has gone so that it cannot be saved where it belongs, is kept
# in the program folder when SIGHUP or SIGTERM closes the window.
#   signal_keeps_edit_test.sh KORVAN        (under xvfb-run; exits 77 without X tools)
set -euo pipefail
korvan=$1
. "$(dirname "$0")/x_session.sh"

status=0
for signal in HUP TERM; do
  prefix="$scratch/$signal/prefix"
  home="$prefix/drive_c/korvan"
  mkdir -p "$prefix/dosdevices" "$prefix/drive_c/temp" "$home" "$scratch/$signal/d/lists" "$scratch/$signal/state"
  ln -s ../drive_c "$prefix/dosdevices/c:"
  ln -s "$scratch/$signal/d" "$prefix/dosdevices/d:"
  printf 'Use objective disks=1\r\nObjective Drive=d: [d]\r\nOptiDir=\\lists\r\n' > "$home/Korvan.cfg"
  printf 'one\r\n' > "$scratch/$signal/d/lists/Objectives.lst"
  (
    export KORVAN_PREFIX="$prefix" KORVAN_HOME="$home" TEMP="$prefix/drive_c/temp" XDG_STATE_HOME="$scratch/$signal/state"
    unset XEB TMP QT_QPA_PLATFORM
    cd "$home"
    exec "$korvan"
  ) >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  wait_for xdotool search --onlyvisible --name '^XEB Script Korvan v110$'
  window="$(xdotool search --onlyvisible --name '^XEB Script Korvan v110$' | head -1)"
  # Start-up's last step, the look for VELT (not installed here), comes after the load.
  wait_for grep -q ' App not installed' "$home/STATUS.log"
  rm -rf "$scratch/$signal/d/lists"
  xdotool windowactivate --sync "$window"
  xdotool key --clearmodifiers alt+j
  xdotool type --delay 20 two
  xdotool key Return
  # Keys are handled in order: once the key after them has stored its setting (Alt+I
  # ticks "Use objective-based automation"), the edit is in.
  xdotool key --clearmodifiers alt+i
  wait_for grep -q '^Use objectives=1' "$home/Korvan.cfg"
  kill "-$signal" "$pid"
  wait_for bash -c "! kill -0 $pid"
  kept="$home/Objectives.lst.unsaved"
  if [ "$(cat "$kept" 2>/dev/null)" = "$(printf 'one\r\ntwo\r\n')" ]; then
    echo "ok: SIG$signal kept the edit in $kept"
  else
    echo "FAILED: SIG$signal: $kept holds: $(cat "$kept" 2>&1 | od -c | head -3)"
    status=1
  fi
  grep -q 'kept in \[C:\\korvan\\Objectives.lst.unsaved\]' "$home/Objectives.log" ||
    { echo "FAILED: SIG$signal: Objectives.log does not say where"; status=1; }
done
exit "$status"
