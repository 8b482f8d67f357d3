# Sourced by the tests that drive the real korvan on an X server with a window manager
# (run under xvfb-run): skips (77) without openbox, xdotool or a display, makes $scratch
# (removed at exit, with every process in $pids), and starts openbox. Gives wait_for.

for tool in openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit 77; }

scratch="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Waits until the command succeeds; fails after ten seconds.
wait_for() {
  for _ in $(seq 200); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "FAILED: gave up waiting for: $*"
  return 1
}

openbox >/dev/null 2>&1 & pids+=($!)
wait_for xdotool get_desktop
