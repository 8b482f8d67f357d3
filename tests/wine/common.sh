# common.sh - what the Wine tests add to the shared shell helpers: a clean skip where
# Wine or the Windows peer is missing.
. "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"

# Wine and the peer, or a clean skip.
need_wine() {
  command -v wine >/dev/null || skip "Wine is not installed (script/setup installs wine64)"
  [ -n "${peer:-}" ] && [ -f "$peer" ] ||
    skip "no Windows test peer: the cross compiler is missing (script/setup installs gcc-mingw-w64-x86-64)"
  [ -f "$prefix/system.reg" ] || skip "the shared Wine prefix was not made (see wine.PrefixMadeByKorvanAdoptedByWine)"
}
