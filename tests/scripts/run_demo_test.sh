#!/usr/bin/env bash
# scripts/run-demo.sh on a machine without a display, in a copy of the tree
# with the program already built (TARVO_PROGRAM): the run ends with the batch
# job's report on the printed screen and one line for each file the job
# wrote, and the PDF it names holds the same report (read back with
# pdftotext).
#   run_demo_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/demo"
cp -r "$source_dir/scripts" "$work/tree/"
# the sample as it is kept, never what a run left in the source tree
for file in "$source_dir"/demo/*.cmd "$source_dir"/demo/*.keys "$source_dir"/demo/*.rvf "$source_dir"/demo/*.hlp \
            "$source_dir"/demo/*.grd "$source_dir"/demo/init5w; do
  cp "$file" "$work/tree/demo/"
done
status=0
env -u DISPLAY -u WAYLAND_DISPLAY TARVO_PROGRAM="$program" bash "$work/tree/scripts/run-demo.sh" \
  > "$work/out" 2> "$work/err" || status=$?
cat "$work/out"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
[ "$status" -eq 0 ] || fail "run-demo.sh ended with $status: $(cat "$work/err")"
grep -q "Přehled velkých faktur podle měst" "$work/out" || fail "the report's window is not on the printed screen"
grep -q "Celkem" "$work/out" || fail "the report's total is not on the printed screen"
# the printed screen ends with one line for each file the batch job wrote
mapfile -t last < <(tail -n 5 "$work/out")
expected=(demo/prehled.lst demo/prehled.pdf demo/prehled.htm demo/prehled.xml demo/prehled.rtf)
for i in "${!expected[@]}"; do
  [[ "${last[$i]:-}" == "${expected[$i]} "* ]] || fail "line $((i + 1)) of the last five does not name ${expected[$i]}: ${last[$i]:-}"
done
if [ -f "$work/tree/demo/prehled.pdf" ]; then
  pdftotext "$work/tree/demo/prehled.pdf" - | grep -q "Celkem" || fail "demo/prehled.pdf does not hold the report"
else
  fail "no demo/prehled.pdf"
fi
[ "$failed" -eq 0 ] && echo PASS
exit "$failed"
