#!/usr/bin/env bash
# Installs, builds and runs every test, then the sanitizer run
# (scripts/sanitizer-tests.sh). Arguments go to each ctest run (`-R NAME`).
# Every test runs once, except the window tests that wait on the X server
# (label tarvo_tests_window): one of those that fails runs once more, since
# a heavily loaded machine can still make it run out of time; a real fault
# fails both times. Any other failure counts at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
window='^tarvo_tests_window$'
status=0
(cd build && ctest --output-on-failure -j"$(nproc)" -LE "$window" "$@") || status=1
(cd build && ctest --output-on-failure -j"$(nproc)" -L "$window" --repeat until-pass:2 "$@") || status=1
bash scripts/sanitizer-tests.sh "$@" || status=1
exit "$status"
