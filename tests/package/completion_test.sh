#!/usr/bin/env bash
# The bash completion of xeb, called the way readline calls it, on a scratch prefix:
# one row per command line typed, with the replies expected (sorted, joined by "|").
# Replies are what readline puts in place of the word being completed: after the colon
# of a drive, escaped outside quotes, literal inside single quotes.
#   completion_test.sh COMPLETION_FILE XEB
set -euo pipefail
completion=$1
xeb=$(realpath "$2")
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# xeb as the completion finds it on the PATH; its help names two commands more, the
# way commands with an optional argument are listed.
mkdir "$scratch/bin"
cat > "$scratch/bin/xeb" <<SCRIPT
#!/bin/sh
"$xeb" "\$@" || exit
[ "\$1" = --help ] && printf '  locks [FOLDER]\n  recover NAME [--restore-swap|--keep-databank]\n'
exit 0
SCRIPT
chmod +x "$scratch/bin/xeb"
export PATH="$scratch/bin:$PATH" HOME="$scratch/home" KORVAN_PREFIX="$scratch/prefix"
unset XEB TEMP TMP KORVAN_HOME
xeb host-path 'C:\' >/dev/null  # lays out the prefix: c: and z:
c="$KORVAN_PREFIX/drive_c"
mkdir -p "$c/Korvan/Sub" "$scratch/disk/Scripts"
touch "$c/Korvan/Data_Variables" "$c/Korvan/my file" "$c/Korvan/.hidden" "$scratch/host-file"
ln -s "$scratch/disk" "$KORVAN_PREFIX/dosdevices/d:"

. "$completion"
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
replies() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  _xeb
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|'
  return 0
}

failed=0
row() {
  local got
  got="$(replies "$1")"
  if [ "$got" != "$2" ]; then
    printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$got"
    failed=1
  fi
}
row 'xeb q' 'query|query-line'
row 'xeb --log q' 'query|query-line'
row 'xeb --v' '--version'
row 'xeb rec' 'recover|recover-entries'
row 'xeb query ' 'C:\\|D:\\|Z:\\'
row 'xeb query c' 'C:\\'
row 'xeb query C:' '\\'
row 'xeb query C:\' '\\Korvan\\'
row 'xeb query C:\\k' '\\Korvan\\'
row 'xeb query C:\\korvan\\' '\\korvan\\Data_Variables|\\korvan\\Sub\\|\\korvan\\my\ file'
row 'xeb query C:\\KORVAN\\m' '\\KORVAN\\my\ file'
row 'xeb query C:\\korvan\\.' '\\korvan\\.hidden'
row "xeb query 'C:\\KORVAN\\D" 'C:\KORVAN\Data_Variables'
row "xeb query 'C:\\Korvan\\'m" 'C:\\Korvan\\my\ file'
row 'xeb query "C:\\korvan\\S' 'C:\\korvan\\Sub\\'
row 'xeb query d:\\s' '\\Scripts\\'
row 'xeb query C:\\nowhere\\x' ''
row 'xeb query Q:\\' ''
row 'xeb locks ' 'C:\\|D:\\|Z:\\'
row 'xeb recover C:\\Korvan\\D' '\\Korvan\\Data_Variables'
row 'xeb recover C:\\x ' '--keep-databank|--restore-swap'
row 'xeb recover C:\\x --r' '--restore-swap'
row 'xeb recover-entries C:\\Korvan\\D' '\\Korvan\\Data_Variables'
row 'xeb recover-entries C:\\x ' '--keep-file|--requeue-missing'
row 'xeb write-entry C:\\x ' ''
row 'xeb set C:\\x key ' ''
row 'xeb query C:\\x key ' ''
row 'xeb frobnicate ' ''
row "xeb program-path $scratch/host-f" "$scratch/host-file"
row 'xeb run' 'run-app|run-list'
row 'xeb run-list -' '--log|--no-start|--quiet|--timeout'
row 'xeb run-list --q' '--quiet'
row 'xeb run-list --timeout ' ''
row 'xeb run-list --timeout 5 C:\\korvan\\D' '\\korvan\\Data_Variables'
row 'xeb --log run-list --quiet --no-start C:\\K' '\\Korvan\\'
row 'xeb run-list C:\\korvan\\Data_Variables ' ''

[ "$failed" = 0 ] && echo "ok: every completion as expected"
exit "$failed"
