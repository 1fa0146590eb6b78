#!/usr/bin/env bash
# Installs, builds and runs the program on the sample application in demo/:
# in a window when a display is available, headless otherwise (then the
# keys come from demo/demo.keys and the final screen is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../build/app/wintarvo "$@"
fi
status=0
../build/app/wintarvo --headless --keys demo.keys --screen-dump ../build/demo-screen.txt "$@" || status=$?
echo "--- screen at the end of the run (build/demo-screen.txt) ---"
awk 'NF { last = NR } { row[NR] = $0 } END { for (i = 1; i <= last; i++) print row[i] }' ../build/demo-screen.txt
exit "$status"
