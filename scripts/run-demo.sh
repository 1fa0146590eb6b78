#!/usr/bin/env bash
# Installs, builds and runs the program on the sample application in demo/:
# in a window when a display is available, else in the terminal it is run
# from, headless when there is neither (then the
# keys come from demo/demo.keys and the final screen is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd demo
# A window with a display; in a terminal without one the program runs in the terminal.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || { [ -t 0 ] && [ -t 1 ]; }; then
  exec ../build/app/wintarvo "$@"
fi
status=0
../build/app/wintarvo --headless --keys demo.keys --screen-dump ../build/demo-screen.txt "$@" || status=$?
echo "--- screen at the end of the run (build/demo-screen.txt) ---"
awk 'NF { last = NR } { row[NR] = $0 } END { for (i = 1; i <= last; i++) print row[i] }' ../build/demo-screen.txt
exit "$status"
