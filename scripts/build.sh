#!/usr/bin/env bash
# Configures and builds into build/: every target, or only the targets named
# (`scripts/build.sh wintarvo`). One build type for every script that uses
# build/ (RelWithDebInfo unless BUILD_TYPE says otherwise), so that
# scripts/run-demo.sh and scripts/test.sh share one tree and the second
# builds only what the first did not.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
type=${BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$type" ${CMAKE_ARGS:-} >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
