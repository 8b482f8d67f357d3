#!/usr/bin/env bash
# Runs bench_runner_script_tick and prints the script runner's rate as a share of the
# plain loop's (target: at least 0.8). Usage: bench/runner_script_tick.sh [build folder]
set -euo pipefail
build=${1:-"$(dirname "$0")/../build"}
program="$build/bench/bench_runner_script_tick"
[ -x "$program" ] || { echo "build $program first (cmake --build $build --target bench_runner_script_tick)" >&2; exit 1; }
"$program" --benchmark_format=csv 2>/dev/null | awk -F, '
  /^"BM_ScriptTick/ { tick = $7 }
  /^"BM_PlainLoop\// { plain = $7 }
  /^"BM_PlainLoopLocked/ { locked = $7 }
  END {
    if (tick == "" || plain == "") { print "no figures" > "/dev/stderr"; exit 1 }
    printf "script tick: %.0f entries/s\nplain loop:  %.0f entries/s\nratio:       %.2f (target >= 0.80)\n", tick, plain, tick / plain
    if (locked != "") printf "for scale, the plain loop with a locked append: %.0f entries/s (%.2f of the plain loop)\n", locked, locked / plain
  }'
