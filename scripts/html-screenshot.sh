#!/usr/bin/env bash
# The demo's report as an HTML page (demo/prehled_html.cmd) opened in headless
# Chromium, saved as a PNG picture for the README.
#   scripts/html-screenshot.sh [OUTPUT_DIRECTORY [PAGE]]   (default docs/screenshots)
# Without PAGE the batch job runs headless in a scratch directory to write it.
# Needs chromium (scripts/install-deps.sh); every wait is bounded.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-docs/screenshots}
page=${2:-}
program=${TARVO_PROGRAM:-$root/build/app/wintarvo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$page" ]; then
  [ -x "$program" ] || bash scripts/build.sh wintarvo
  cp demo/* "$work"/
  printf '"bye" CR\n' > "$work/run.keys"
  (cd "$work" && timeout 300 "$program" --headless --keys run.keys davka >/dev/null)
  page=$work/prehled.htm
fi
[ -s "$page" ] || { echo "no HTML page at $page" >&2; exit 1; }
chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || { echo "chromium is not installed" >&2; exit 1; }
# A profile of its own, so no running browser and no user setting takes part.
# --no-sandbox: the sandbox cannot start as root (containers, CI).
timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
  --window-size=440,290 --screenshot="$out/14-prehled-html.png" "file://$page" >/dev/null 2>&1
[ -s "$out/14-prehled-html.png" ] || { echo "chromium made no picture" >&2; exit 1; }
echo "$out/14-prehled-html.png"
