#!/usr/bin/env bash
# peers.sh - xeb against the usual shell tools on a databank of 100,000 entries (about
# 3 MB) whose key stands on the last line. One hyperfine run times all five commands;
# the script prints each ratio with its target.
#
#   bench/peers.sh [XEB]     XEB defaults to build/tools/xeb/xeb
set -euo pipefail
cd "$(dirname "$0")/.."
xeb=$(realpath "${1:-build/tools/xeb/xeb}")
for tool in hyperfine python3 git grep sed; do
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

python3 - "$work/peers.json" <<'PY'
import json, sys
mean = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
rows = [("xeb query / grep -m1 -i -F", "xeb-query", "grep", 1.5),
        ("xeb set / sed -i", "xeb-set", "sed-i", 0.7),
        ("xeb set / git config --file", "xeb-set", "git-config", 0.2)]
for label, ours, theirs, target in rows:
    ratio = mean[ours] / mean[theirs]
    verdict = "ok" if ratio <= target else "OVER"
    print(f"{label:30s} {mean[ours]*1000:7.2f} ms / {mean[theirs]*1000:7.2f} ms = {ratio:5.2f}  (at most {target})  {verdict}")
PY
