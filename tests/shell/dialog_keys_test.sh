#!/usr/bin/env bash
# The real korvan on an X server with a window manager: Ctrl+O opens the file dialog,
# and a program path typed with real keys in another spelling ("c:/work2/WAIT.LST")
# opens that list.
#   dialog_keys_test.sh KORVAN        (under xvfb-run; exits 77 without X tools)
set -euo pipefail
korvan=$1
. "$(dirname "$0")/x_session.sh"

prefix="$scratch/prefix"
home="$prefix/drive_c/korvan"
mkdir -p "$prefix/dosdevices" "$prefix/drive_c/temp" "$home" "$prefix/drive_c/work2"
ln -s ../drive_c "$prefix/dosdevices/c:"
printf 'one\r\n' > "$prefix/drive_c/work2/wait.lst"
(
  export KORVAN_PREFIX="$prefix" KORVAN_HOME="$home" TEMP="$prefix/drive_c/temp"
  unset XEB TMP QT_QPA_PLATFORM
  cd "$home"
  exec "$korvan"
) >/dev/null 2>&1 &
pid=$!
pids+=($pid)
wait_for xdotool search --onlyvisible --name '^XEB Script Korvan v110$'
window="$(xdotool search --onlyvisible --name '^XEB Script Korvan v110$' | head -1)"
wait_for grep -q ' App not installed' "$home/STATUS.log"
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers ctrl+o
wait_for xdotool search --onlyvisible --name '^Open objectives list$'
dialog="$(xdotool search --onlyvisible --name '^Open objectives list$' | head -1)"
xdotool windowactivate --sync "$dialog"
xdotool type --delay 20 'c:/work2/WAIT.LST'
xdotool key Return
# Opening the list ticks the objective disk and remembers the list's folder.
wait_for grep -q '^OptiDir=\\work2' "$home/Korvan.cfg"
grep -q '^Use objective disks=1' "$home/Korvan.cfg" || { echo "FAILED: the objective disk is not ticked"; exit 1; }
echo "ok: a program path typed with real keys opened C:\\work2\\wait.lst"
kill -TERM "$pid"
