#!/usr/bin/env bash
# The Debian package on the running system: built by script/package, installed with
# apt-get, used as a user who never saw the repository would, and removed again.
# Checks: the versions, the manual pages, the desktop entry, the completion; korvan
# started offscreen as user nobody with a scratch HOME lays out its prefix there, writes
# nothing under /usr and closes on SIGTERM with status 0; `xeb run-app Korvan` starts it
# again from the path it registered (a link in C:\korvan); xeb run by root from /usr/bin
# keeps its files in root's prefix too; `apt-get remove korvan` takes away every file
# the package brought.
#
# It installs into the running system, so it runs as root only (script/test runs it
# after ctest), and skips when korvan is installed already. Whatever happens, the trap
# removes what the test installed, dependencies included.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"

skip() {
  echo "package test skipped: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it installs a package into the system and needs root"
for tool in dpkg dpkg-query dpkg-deb apt-get setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
state="$(dpkg-query -W -f='${db:Status-Status}' korvan 2>/dev/null || true)"
[ -z "$state" ] || [ "$state" = not-installed ] ||
  skip "the package korvan is on this system already ($state); the test would replace it"

scratch="$(mktemp -d)"
chmod 755 "$scratch"  # user nobody works in it
installed_packages() {
  dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }' | sort
}
installed_packages > "$scratch/packages.before"
korvan_pid=""
probe=""
cleanup() {
  [ -n "$korvan_pid" ] && kill -KILL "$korvan_pid" 2>/dev/null
  [ -n "$probe" ] && rm -f "/usr/bin/$probe"
  # What the test installed and did not remove itself: korvan, and any dependency
  # that apt brought in with it.
  installed_packages > "$scratch/packages.after"
  local added
  added="$(comm -13 "$scratch/packages.before" "$scratch/packages.after")"
  if [ -n "$added" ]; then
    echo "package test: removing what it installed: $added"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq $added >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}
# fail, wait_until: the shell helpers every test shares.
source "$repo/tests/support/common.sh"

# --- Build and install -------------------------------------------------------------
version="$(sed -n 's/^project(korvan VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
"$repo/script/package" "$scratch" > "$scratch/package.log" 2>&1 || { cat "$scratch/package.log"; fail "script/package"; }
deb="korvan_${version}_$(dpkg --print-architecture).deb"
[ -f "$scratch/$deb" ] || fail "script/package made no $deb"
chmod 644 "$scratch/$deb"

# Which of the package's paths exist before it is installed (shared folders such as
# /usr/bin do): after its removal, the others must be gone again.
dpkg-deb --fsys-tarfile "$scratch/$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' > "$scratch/paths"
while IFS= read -r path; do
  [ -e "$path" ] && echo "$path"
done < "$scratch/paths" > "$scratch/paths.existing"

(cd "$scratch" && DEBIAN_FRONTEND=noninteractive apt-get install -y "./$deb") > "$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "apt-get install ./$deb"; }
dpkg -L korvan > "$scratch/installed"
check "dpkg -L korvan lists the package's files" grep -qx /usr/bin/korvan "$scratch/installed"

# --- The installed programs --------------------------------------------------------
check "xeb --version prints xeb $version" test "$(/usr/bin/xeb --version)" = "xeb $version"
check "velt-standin --version prints velt-standin $version" \
  test "$(/usr/bin/velt-standin --version)" = "velt-standin $version"
for page in korvan xeb velt-standin; do
  check "man -w $page finds the installed page" test "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz"
  check "man --warnings finds nothing to say on $page(1)" \
    test -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
done
check "the user guide and its pictures are installed where F1 finds them" \
  test -s /usr/share/doc/korvan/docs/guide.md -a -s /usr/share/doc/korvan/docs/window.png \
       -a -s /usr/share/doc/korvan/docs/window-maximized.png
check "man korvan says what the user guide says" \
  bash "$repo/tests/package/guide_test.sh" /usr/share/doc/korvan/docs/guide.md /usr/share/man/man1/korvan.1.gz
check "desktop-file-validate accepts the desktop entry" desktop-file-validate /usr/share/applications/korvan.desktop
check "the desktop entry names the installed icon" \
  bash -c 'grep -qx "Icon=korvan" /usr/share/applications/korvan.desktop &&
           test -s /usr/share/icons/hicolor/scalable/apps/korvan.svg'
completes() {
  bash -c '. /usr/share/bash-completion/completions/xeb
           COMP_LINE="xeb que" COMP_POINT=7 COMP_WORDBREAKS=" :"
           _xeb && printf "%s\n" "${COMPREPLY[@]}"' | sort | paste -sd ' ' | grep -qx 'query query-line'
}
check "the installed completion completes xeb's commands" completes

# --- korvan as a user: nobody, with a scratch HOME ---------------------------------
touch "$scratch/before-use"
home="$scratch/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
chown -R nobody: "$home"
(cd "$home" && env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/runtime" \
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups /usr/bin/korvan) > "$scratch/korvan.log" 2>&1 &
korvan_pid=$!
program_folder="$home/.korvan/drive_c/korvan"
# STATUS lies in the temp folder, which is the program folder when XEB, TEMP and TMP
# are unset.
status_says() { tr -d '\r' 2>/dev/null < "$program_folder/STATUS" | grep -qxF "$1"; }
if wait_until 60 status_says 'Korvan running=Yes'; then
  check "korvan laid out the prefix in the user's HOME" \
    test -L "$home/.korvan/dosdevices/c:" -a -L "$home/.korvan/dosdevices/z:" -a -f "$home/.korvan/drive_c/FileLoc"
  check "korvan keeps its settings and logs in C:\\korvan of the prefix" \
    test -f "$program_folder/Korvan.cfg" -a -f "$program_folder/Database_IO.log"
  check "korvan registered C:\\korvan\\korvan.EXE as its path" status_says 'Korvan path=C:\korvan\korvan.EXE'
  kill -TERM "$korvan_pid"
  code=0
  wait "$korvan_pid" || code=$?
  korvan_pid=""
  check "korvan closed on SIGTERM with status 0 (status $code)" test "$code" = 0
  check "korvan marked itself as no longer running" status_says 'Korvan running=No'
  check "korvan placed C:\\korvan\\korvan, a link to /usr/bin/korvan" \
    test "$(readlink "$program_folder/korvan")" = /usr/bin/korvan
  # Another program of the family starts korvan from its registered path.
  code=0
  (cd "$home" && env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/runtime" \
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups /usr/bin/xeb run-app Korvan) || code=$?
  check "xeb run-app Korvan exits 0 (status $code)" test "$code" = 0
  check "xeb run-app Korvan started korvan" wait_until 60 status_says 'Korvan running=Yes'
  # The korvan that xeb started: its own session, found by its program and its HOME.
  started_korvan() {
    local p
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/exe" 2>/dev/null)" = /usr/bin/korvan ] &&
        tr '\0' '\n' < "$p/environ" 2>/dev/null | grep -qxF "HOME=$home" && echo "${p#/proc/}"
    done
    return 0
  }
  korvan_pid="$(started_korvan | head -n 1)"
  if [ -n "$korvan_pid" ]; then
    kill -TERM "$korvan_pid"
    check "the korvan that xeb started closed on SIGTERM" wait_until 30 status_says 'Korvan running=No'
    korvan_pid=""
  fi
else
  cat "$scratch/korvan.log"
  check "korvan registered itself as running within 60 s" false
fi
# --- xeb run by root from /usr/bin: its program folder is root's C:\korvan too ------
probe="package-test-probe.$$"  # a databank name nobody else uses; the trap removes a stray one
check "xeb keeps bare databank names in C:\\korvan of the prefix, not in /usr/bin" \
  bash -c 'HOME="$1" /usr/bin/xeb set "$2" key value && test -f "$1/.korvan/drive_c/korvan/$2" &&
           test ! -e "/usr/bin/$2"' _ "$scratch/root-home" "$probe"
written_under_usr() {
  local folders
  folders="$(while IFS= read -r path; do [ -d "$path" ] && echo "$path"; done < "$scratch/installed")"
  # shellcheck disable=SC2086
  find $folders -maxdepth 1 -newer "$scratch/before-use" -print
}
check "korvan and xeb wrote nothing into the package's folders under /usr" test -z "$(written_under_usr)"

# --- Removal -----------------------------------------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get remove -y korvan > "$scratch/remove.log" 2>&1 ||
  { cat "$scratch/remove.log"; fail "apt-get remove korvan"; }
left_files() {
  while IFS= read -r path; do
    [ -d "$path" ] && ! [ -L "$path" ] && continue
    [ -e "$path" ] || [ -L "$path" ] && echo "$path"
  done < "$scratch/installed"
  # Folders the package made.
  grep -vxF -f "$scratch/paths.existing" "$scratch/paths" | while IFS= read -r path; do
    [ -e "$path" ] && echo "$path"
  done
  return 0
}
left="$(left_files)"
check "apt-get remove korvan removed every installed file${left:+ (left: $left)}" test -z "$left"
not_installed() {
  local state
  state="$(dpkg-query -W -f='${db:Status-Status}' korvan 2>/dev/null || true)"
  [ -z "$state" ] || [ "$state" = not-installed ]
}
check "dpkg knows korvan as not installed" not_installed

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
