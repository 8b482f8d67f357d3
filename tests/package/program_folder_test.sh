#!/usr/bin/env bash
# The program folder of an installed program: xeb run from a folder its user cannot
# write keeps bare databank names (and logs) in C:\korvan of the user's prefix, made on
# first use; run from a folder of the user's own, it keeps them beside itself; and
# KORVAN_HOME wins over both. As root, the installed copy runs as user nobody.
#   program_folder_test.sh XEB
set -euo pipefail
xeb=$1
scratch="$(mktemp -d)"
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

mkdir "$scratch/installed" "$scratch/own" "$scratch/home" "$scratch/named"
cp "$xeb" "$scratch/installed/xeb"
cp "$xeb" "$scratch/own/xeb"
chmod 555 "$scratch/installed"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody: "$scratch/home" "$scratch/own" "$scratch/named"
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
run() { env -i HOME="$scratch/home" PATH=/usr/bin:/bin "$@"; }

failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
run "${as_user[@]}" "$scratch/installed/xeb" set Probe key installed
check "an installed xeb writes a bare name into C:\\korvan of the prefix" \
  test -f "$scratch/home/.korvan/drive_c/korvan/Probe" -a ! -e "$scratch/installed/Probe"
check "and reads it from there" \
  test "$(run "${as_user[@]}" "$scratch/installed/xeb" query Probe key)" = installed
run "${as_user[@]}" "$scratch/own/xeb" set Probe key own
check "xeb in a folder of the user's own writes beside itself" \
  test "$(tr -d '\r' < "$scratch/own/Probe" 2>/dev/null)" = key=own
run KORVAN_HOME="$scratch/named" "${as_user[@]}" "$scratch/installed/xeb" set Probe key named
check "KORVAN_HOME names the program folder of an installed xeb" \
  test "$(tr -d '\r' < "$scratch/named/Probe" 2>/dev/null)" = key=named
exit "$failed"
