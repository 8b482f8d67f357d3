# common.sh - helpers of the Wine tests: failing with the logs, waiting for a state,
# CR LF lines, and skipping cleanly where Wine or the Windows peer is missing.

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${logs:-}" ]; then
    for log in Database_IO.log DOD_use.log STATUS.log; do
      [ -f "$logs/$log" ] && { echo "--- $log (last lines)" >&2; tail -n 15 "$logs/$log" >&2; }
    done
  fi
  exit 1
}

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
    sleep 0.2
  done
}

crlf() { printf '%s\r\n' "$@"; }

# Wine and the peer, or a clean skip.
need_wine() {
  command -v wine >/dev/null || skip "Wine is not installed (script/setup installs wine64)"
  [ -n "${peer:-}" ] && [ -f "$peer" ] ||
    skip "no Windows test peer: the cross compiler is missing (script/setup installs gcc-mingw-w64-x86-64)"
  [ -f "$prefix/system.reg" ] || skip "the shared Wine prefix was not made (see wine.PrefixMadeByKorvanAdoptedByWine)"
}
