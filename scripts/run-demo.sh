#!/usr/bin/env bash
# Installs, builds and runs the program on the sample application in demo/:
# in a window when a display is available, else in the terminal it is run
# from, headless when there is neither. Headless, the keys come from
# demo/demo.keys, the screen at the end of the run (the report of the batch
# job) is printed, and then one line for each file the batch job wrote.
# TARVO_PROGRAM names a program already built (nothing is built then).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${TARVO_PROGRAM:-}
if [ -z "$program" ]; then
  bash scripts/build.sh wintarvo
  program=$PWD/build/app/wintarvo
fi
cd demo
# A window with a display; in a terminal without one the program runs in the terminal.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || { [ -t 0 ] && [ -t 1 ]; }; then
  exec "$program" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/start"
status=0
"$program" --headless --keys demo.keys --screen-dump "$work/screen.txt" "$@" || status=$?
echo "--- screen at the end of the run ---"
awk 'NF { last = NR } { row[NR] = $0 } END { for (i = 1; i <= last; i++) print row[i] }' "$work/screen.txt"
written=0
for entry in "prehled.lst:the report as listed" "prehled.pdf:the report as a PDF document" \
             "prehled.htm:the report as an HTML page" "prehled.xml:the report as an XML document" \
             "prehled.rtf:the listing as an RTF document"; do
  file=${entry%%:*}
  if [ -f "$file" ] && [ "$file" -nt "$work/start" ]; then
    [ "$written" -eq 1 ] || echo "--- files the batch job wrote ---"
    written=1
    echo "demo/$file  ${entry#*:}"
  fi
done
exit "$status"
