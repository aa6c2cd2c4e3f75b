#!/usr/bin/env bash
# Builds everything and runs every test; ends with ctest's summary line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
cd "$build"
"$root/scripts/with-display.sh" ctest --output-on-failure -j "$(nproc)"
