#!/usr/bin/env bash
# Loading an objectives list into the window's list: a list of one long line (4 MB and
# 15 MB, no line break) and one of many short lines (15 MB), offscreen. Budget: the
# 15 MB line under 1 s and under 100 MB of peak memory, the time growing linearly with
# the size. The list of many lines is shown for comparison (a row of the list widget each).
# Prints one line a case: rows, milliseconds, peak MB.
# BUILD=FOLDER names the build folder (default build/).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$repo/build}"
program="$build/src/app/bench_objectives_rows"
export QT_QPA_PLATFORM=offscreen KORVAN_PREFIX
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
KORVAN_PREFIX="$scratch/prefix"
row='WAIT FOR (DATA:done) a row of an objectives list'
make_list() {  # FILE MEGABYTES SEPARATOR
  python3 -c 'import sys
row, size, sep = sys.argv[2].encode(), int(sys.argv[3]) << 20, sys.argv[4].encode().decode("unicode_escape").encode()
text = (row + sep) * (size // (len(row) + len(sep)) + 1)
open(sys.argv[1], "wb").write(text[:size])' "$1" "$row" "$2" "$3"
}
status=0
for case in "4 one-line" "15 one-line" "15 many-lines"; do
  read -r megabytes kind <<<"$case"
  file="$scratch/list-$megabytes-$kind.lst"
  if [ "$kind" = one-line ]; then make_list "$file" "$megabytes" ""; else make_list "$file" "$megabytes" '\r\n'; fi
  result="$("$program" "$file" 2>/dev/null)"
  printf '%s MB %s:\t%s\n' "$megabytes" "$kind" "$result"
  milliseconds=$(cut -f2 <<<"$result" | cut -d' ' -f1)
  peak=$(cut -f3 <<<"$result" | cut -d' ' -f1)
  if [ "$megabytes" = 15 ] && [ "$kind" = one-line ] && { [ "$milliseconds" -ge 1000 ] || [ "$peak" -ge 100 ]; }; then
    echo "  over budget (1000 ms, 100 MB)"
    status=1
  fi
done
exit "$status"
