#!/usr/bin/env bash
# peers.sh - xeb against the usual shell tools on a databank of 1,000,000 entries (about
# 37 MB) whose key stands on the last line. The floor is copying the file once (cp, then
# mv over it), which is what a rewrite that reads and writes the file once costs. One
# hyperfine run times every command; the script prints each ratio with its target.
#
#   bench/peers.sh [XEB]     XEB defaults to build/tools/xeb/xeb
set -euo pipefail
cd "$(dirname "$0")/.."
xeb=$(realpath "${1:-build/tools/xeb/xeb}")
for tool in hyperfine grep sed awk cp mv; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/korvan-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
export KORVAN_PREFIX=$work/prefix KORVAN_HOME=$work/home TEMP=$work/temp
unset XEB TMP
mkdir -p "$KORVAN_HOME" "$TEMP"

awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "KEY%07d=v%05d-abcdefghijklm\r\n", i, i % 100000 }' \
  >"$KORVAN_HOME/bench"
cp "$KORVAN_HOME/bench" "$work/sed.db"
cp "$KORVAN_HOME/bench" "$work/copied.db"
echo "databank: $(wc -c <"$KORVAN_HOME/bench") bytes, 1,000,000 entries"

hyperfine -N --warmup 5 --min-runs 30 --export-json "$work/peers.json" \
  -n xeb-query "$xeb query bench KEY1000000" \
  -n grep "grep -m1 -i -F KEY1000000= $KORVAN_HOME/bench" \
  -n xeb-set "$xeb set bench KEY1000000 changed" \
  -n sed-i "sed -i s/^KEY1000000=[^\\r]*/KEY1000000=changed/ $work/sed.db" \
  -n cp-mv "sh -c 'cp $work/copied.db $work/copied.new && mv $work/copied.new $work/copied.db'" >&2

# The mean of each command from hyperfine's JSON (one "command" and one "mean" field
# per result), then each ratio against its target.
awk '
  /"command":/ { split($0, f, "\""); command = f[4] }
  /"mean":/    { value = $2; sub(/,$/, "", value); mean[command] = value }
  function row(label, ours, theirs, target,   ratio) {
    ratio = mean[ours] / mean[theirs]
    printf "%-34s %7.2f ms / %7.2f ms = %5.2f  (at most %s)  %s\n", label, mean[ours] * 1000,
           mean[theirs] * 1000, ratio, target, (ratio <= target ? "ok" : "OVER")
  }
  END {
    row("xeb set / cp + mv (the floor)", "xeb-set", "cp-mv", 1.0)
    row("xeb set / sed -i", "xeb-set", "sed-i", 0.45)
    row("xeb query / grep -m1 -i -F", "xeb-query", "grep", 0.7)
  }' "$work/peers.json"
