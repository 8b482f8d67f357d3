#!/usr/bin/env bash
# peers.sh - xeb against the usual shell tools on a databank of 100,000 entries (about
# 3 MB) whose key stands on the last line. One hyperfine run times all five commands;
# the script prints each ratio with its target.
#
#   bench/peers.sh [XEB]     XEB defaults to build/tools/xeb/xeb
set -euo pipefail
cd "$(dirname "$0")/.."
xeb=$(realpath "${1:-build/tools/xeb/xeb}")
for tool in hyperfine git grep sed awk; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/korvan-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVAN_PREFIX=$work/prefix KORVAN_HOME=$work/home TEMP=$work/temp
unset XEB TMP
mkdir -p "$KORVAN_HOME" "$TEMP"

# The same 100,000 entries as a databank (CR LF lines) and as a git config file.
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf "KEY%06d=v%05d-abcdefghijklm\r\n", i, i % 100000 }' \
  >"$KORVAN_HOME/bench"
cp "$KORVAN_HOME/bench" "$work/sed.db"
awk 'BEGIN { print "[bench]"; for (i = 1; i <= 100000; i++) printf "\tkey%06d = v%05d-abcdefghijklm\n", i, i % 100000 }' \
  >"$work/git.cfg"
echo "databank: $(wc -c <"$KORVAN_HOME/bench") bytes; git config file: $(wc -c <"$work/git.cfg") bytes"

hyperfine -N --warmup 10 --min-runs 40 --export-json "$work/peers.json" \
  -n xeb-query "$xeb query bench KEY100000" \
  -n grep "grep -m1 -i -F KEY100000= $KORVAN_HOME/bench" \
  -n xeb-set "$xeb set bench KEY100000 changed" \
  -n sed-i "sed -i s/^KEY100000=[^\\r]*/KEY100000=changed/ $work/sed.db" \
  -n git-config "git config --file $work/git.cfg bench.key100000 changed" >&2

# The mean of each command from hyperfine's JSON (one "command" and one "mean" field
# per result), then each ratio against its target.
awk '
  /"command":/ { split($0, f, "\""); command = f[4] }
  /"mean":/    { value = $2; sub(/,$/, "", value); mean[command] = value }
  function row(label, ours, theirs, target,   ratio) {
    ratio = mean[ours] / mean[theirs]
    printf "%-30s %7.2f ms / %7.2f ms = %5.2f  (at most %s)  %s\n", label, mean[ours] * 1000,
           mean[theirs] * 1000, ratio, target, (ratio <= target ? "ok" : "OVER")
  }
  END {
    row("xeb query / grep -m1 -i -F", "xeb-query", "grep", 1.5)
    row("xeb set / sed -i", "xeb-set", "sed-i", 0.7)
    row("xeb set / git config --file", "xeb-set", "git-config", 0.2)
  }' "$work/peers.json"
