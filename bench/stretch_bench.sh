#!/usr/bin/env bash
# The curves' benchmark: map -stretch of a float image against map -gamma
# 2.2, which goes through the gamma table, on an image made here.
#
#   bash bench/stretch_bench.sh [--size N] [--runs N] [--no-build]
#
# Prints one line per case: the median milliseconds and the ratio to
# map -gamma 2.2 (the aim for log: at most 1.2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
size=4096
runs=7
source "$root/bench/common.sh"
bench_options "bash bench/stretch_bench.sh [--size N] [--runs N] [--no-build]" size runs -- "$@"
bench_counts "$size" "$runs"
bench_modules
bench_workdir vexstretch

# A field of noise and bright sources, as the curves are for.
/usr/bin/python3 - "$work/field.raw" "$size" <<'PY'
import sys
import numpy as np
path, n = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(1)
img = rng.normal(100.0, 5.0, (n, n)).astype(np.float32)
img[rng.integers(0, n, n * 4), rng.integers(0, n, n * 4)] += 10 ** rng.uniform(1, 4, n * 4)
with open(path, "wb") as f:
    f.write(("Magic=RAW\nWidth=%d\nHeight=%d\nNumChan=1\nByteOrder=%s\n"
             "ScanOrder=TopDown\nPixelType=float\n"
             % (n, n, "Intel" if sys.byteorder == "little" else "Motorola")).encode())
    f.write(img.tobytes())
PY

"$root/scripts/with-display.sh" wish "$root/bench/stretch_bench.tcl" \
    "$build/lib" "$work/field.raw" "$runs"
