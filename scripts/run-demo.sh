#!/usr/bin/env bash
# Installs, builds and runs the program on the sample application in demo/:
# in a window when a display is available, headless otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../build/app/wintarvo "$@"
else
  exec ../build/app/wintarvo --headless --keys demo.keys --screen-dump ../build/demo-screen.txt "$@"
fi
