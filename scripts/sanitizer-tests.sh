#!/usr/bin/env bash
# The suites that count on AddressSanitizer to turn a read past the end into a
# failure, run in a build of their own with it (and UBSan): the damaged-input
# suite (which runs the real program), the help file's suite and the picture decoders. Only their
# targets are built, in build-asan/ beside build/. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_ASAN=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build build-asan -j"$(nproc)" --target wintarvo tarvo_tests_damaged_input_tests tarvo_tools_help_tests tarvo_graphics_pictures_tests
# Leaks are not what these suites look for (a run ends by leaving the process).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-asan
ctest --output-on-failure -j"$(nproc)" -L '^(tarvo_tests_damaged_input|tarvo_tools_help|tarvo_graphics_pictures)$' "$@"
