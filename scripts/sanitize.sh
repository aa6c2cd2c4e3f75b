#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (-DVEX_SANITIZE=ON) in build-asan (or $VEX_ASAN_BUILD_DIR) and runs them;
# any report fails the run.
#
#   scripts/sanitize.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_ASAN_BUILD_DIR:-$root/build-asan}
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEX_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest -R '^unit\.' --output-on-failure -j "$jobs"
