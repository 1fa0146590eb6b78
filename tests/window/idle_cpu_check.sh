#!/usr/bin/env bash
# Checks that the program waiting for a key at the "TI:" prompt in a window
# uses next to no processor time: it runs the program on a private Xvfb,
# lets it settle, and measures the processor ticks it used over 5 seconds.
# Usage: tests/window/idle_cpu_check.sh [path/to/wintarvo]   (exit 1 above 5 %)
set -euo pipefail
program=${1:-"$(dirname "$0")/../../build/app/wintarvo"}
program=$(realpath "$program")
work=$(mktemp -d)
# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
xvfb_pid=$!
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
display=":$(head -n 1 "$work/display" 2>/dev/null)"
[ "$display" != ":" ] || { echo "Xvfb did not start"; exit 2; }
(cd "$work" && DISPLAY="$display" exec "$program" </dev/null >/dev/null 2>&1) &
app_pid=$!
sleep 2
ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
before=$(ticks)
sleep 5
after=$(ticks)
hz=$(getconf CLK_TCK)
percent=$(( (after - before) * 100 / (5 * hz) ))
echo "processor time while waiting: $((after - before)) ticks in 5 s ($percent %)"
[ "$percent" -le 5 ]
