#!/usr/bin/env bash
# The sample kernels on their own: nanoseconds per sample of each set of
# float lanes, of the curve lookup and of the float extremes, on cache-hot
# rows.
#
#   bash bench/kernels.sh [--samples N] [--verify]
#
#   --samples N  samples per row (default 12288: 48 KiB of floats)
#   --verify     also check every lane against the portable loops over all
#                2^32 float bit patterns (a few minutes)
#
# Compiled here with the project's flags for its arithmetic (no contraction,
# plain x86-64), into build/bench (or $VEX_BUILD_DIR/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
bin=$build/bench/vexbench_kernels
mkdir -p "$build/bench"
if [ ! -x "$bin" ] || [ -n "$(find "$root/samples" "$root/bench/kernel_bench.cpp" -newer "$bin" -name '*.[ch]*' | head -1)" ]; then
    g++ -std=c++17 -O3 -DNDEBUG -ffp-contract=off -Wall -Wextra -Werror -I"$root" \
        -o "$bin" "$root/bench/kernel_bench.cpp" "$root/samples/gamma.cpp" \
        "$root/samples/stretch_curve.cpp"
fi
exec "$bin" "$@"
