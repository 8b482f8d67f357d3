#!/usr/bin/env bash
# The window's budgets, on demo prefixes made by script/make-demo, offscreen:
#   - start-up to a shown window with VELT already running: at most 300 ms
#     (hyperfine over bench_window_startup, beside an empty window of the same size);
#   - memory of a started korvan: at most 1.4 times that of an empty Qt Widgets window
#     of the same size (bench_window_empty);
#   - processor time of korvan idle, of korvan waiting for a VELT that never comes up,
#     and of korvan whose objectives list waits at a WAIT FOR with the status line
#     telling the wait each second: below 1% of one core each, from /proc/<pid>/schedstat (time on a processor, in
#     nanoseconds) over SECONDS_IDLE seconds (20).
# BUILD=FOLDER names the build folder (default build/).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
export BUILD="${BUILD:-$repo/build}"
seconds="${SECONDS_IDLE:-20}"
app="$BUILD/src/app"
export QT_QPA_PLATFORM=offscreen

scratch="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Two demo prefixes: in "running" the stand-in runs; in "waiting" VELT is registered at
# a path where nothing can be started, so korvan's start-up waits for it for ever.
"$repo/script/make-demo" "$scratch/running" >/dev/null
"$repo/script/make-demo" "$scratch/waiting" >/dev/null
"$repo/script/make-demo" "$scratch/waitfor" >/dev/null
# The demo's AUTORUN objectives list would run scripts and wait: these windows stay idle.
for demo in running waiting; do : > "$scratch/$demo/prefix/drive_c/korvan/Objectives.lst"; done
(. "$scratch/waiting/env" && xeb set 'C:\temp\STATUS' 'VELT path' 'C:\velt\nowhere.EXE' >/dev/null)
# In "waitfor" VELT counts as running and the list waits for a variable nobody sets.
printf 'AUTORUN\r\nWAIT FOR (DATA:never)\r\n' > "$scratch/waitfor/prefix/drive_c/korvan/Objectives.lst"
(. "$scratch/waitfor/env" && xeb set 'C:\temp\STATUS' 'VELT running' 'Yes' >/dev/null)

# Runs a program in a demo's environment; started with "&", $! is the program itself.
in_demo() {
  cd "$scratch"
  . "$scratch/$1/env"
  shift
  exec "$@"
}

in_demo running velt-standin >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do
  grep -q '^VELT running=Yes' "$scratch/running/prefix/drive_c/temp/STATUS" && break
  sleep 0.05
done

echo "== Start-up to a shown window (VELT running)"
(cd "$scratch" && . "$scratch/running/env" &&
  hyperfine -N --warmup 3 --runs 30 --export-json "$scratch/startup.json" \
    -n korvan "$app/bench_window_startup" -n "empty window" "$app/bench_window_empty --exit")
startup_ms=$(python3 -c "import json;r=json.load(open('$scratch/startup.json'))['results'];print(round(r[0]['mean']*1000,1))")
echo "korvan start-up: $startup_ms ms (budget 300 ms)"
if command -v xvfb-run >/dev/null; then
  echo "== The same on an X server (xvfb-run)"
  (cd "$scratch" && . "$scratch/running/env" && unset QT_QPA_PLATFORM &&
    xvfb-run -a hyperfine -N --warmup 3 --runs 20 -n "korvan on X" "$app/bench_window_startup") |
    grep -E "Benchmark|Time|Range"
fi

echo "== Memory and processor time ($seconds s)"
in_demo running korvan >/dev/null 2>&1 & idle=$!; pids+=($idle)
in_demo running "$app/bench_window_empty" >/dev/null 2>&1 & empty=$!; pids+=($empty)
in_demo waiting korvan >/dev/null 2>&1 & waiting=$!; pids+=($waiting)
in_demo waitfor korvan >/dev/null 2>&1 & waitfor=$!; pids+=($waitfor)
sleep 2
grep -q 'App now running!' "$scratch/running/prefix/drive_c/korvan/STATUS.log" || echo "warning: korvan did not find VELT running"
grep -q 'App not yet running, waiting' "$scratch/waiting/prefix/drive_c/korvan/STATUS.log" || echo "warning: korvan is not waiting for VELT"

for pid in $idle $empty $waiting $waitfor; do
  [ "$(readlink /proc/$pid/exe)" != /bin/bash ] || { echo "bench: pid $pid is a shell" >&2; exit 1; }
done
rss() { awk '/^Rss:/ {print $2}' "/proc/$1/smaps_rollup"; }
pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
korvan_rss=$(rss $idle) empty_rss=$(rss $empty) korvan_pss=$(pss $idle) empty_pss=$(pss $empty)
echo "korvan: RSS $korvan_rss kB, PSS $korvan_pss kB; empty window: RSS $empty_rss kB, PSS $empty_pss kB"
python3 -c "print('memory ratio (RSS): %.3f (budget 1.4)' % ($korvan_rss / $empty_rss))"

idle0=$(cpu_ns $idle) waiting0=$(cpu_ns $waiting) waitfor0=$(cpu_ns $waitfor)
sleep "$seconds"
idle1=$(cpu_ns $idle) waiting1=$(cpu_ns $waiting) waitfor1=$(cpu_ns $waitfor)
python3 -c "
print('idle korvan:         %.2f%% of one core (budget 1%%)' % (($idle1 - $idle0) / 1e9 / $seconds * 100))
print('korvan waiting VELT: %.2f%% of one core (budget 1%%)' % (($waiting1 - $waiting0) / 1e9 / $seconds * 100))
print('korvan in a WAIT FOR: %.2f%% of one core (budget 1%%)' % (($waitfor1 - $waitfor0) / 1e9 / $seconds * 100))"
