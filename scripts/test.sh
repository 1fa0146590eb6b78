#!/usr/bin/env bash
# Installs, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} bash scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
