#!/usr/bin/env bash
# Installs, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} bash scripts/build.sh
cd build
# A test that fails is run once more before the run counts it as failed: a
# window test that waits on the X server (the notification-area test) can
# still run out of time on a heavily loaded machine; a real fault fails both
# times.
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2 "$@"
