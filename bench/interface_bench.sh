#!/usr/bin/env bash
# The Tcl interface's benchmark: map and load against a read through the
# format, on float images made here in a temporary folder.
#
#   bash bench/interface_bench.sh [--size N] [--big N] [--runs N] [--no-build]
#
#   --size N     the image that map is timed on whole: N x N (default 4096)
#   --big N      the large image of the window, subsample and load cases:
#                N x N (default 16384, a 1 GiB file)
#   --runs N     timed runs per case, after one warm-up (default 5)
#   --no-build   use the modules already in the build folder
#
# Prints one line per case (median milliseconds, and the ratio to the
# format's read where the case has one), then the peak memory of a load of
# the large image in a fresh wish against its lower bound, then what many
# reads and loads leave of the address space (bench/address_space.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
size=4096
big=16384
runs=5
source "$root/bench/common.sh"
bench_options "bash bench/interface_bench.sh [--size N] [--big N] [--runs N] [--no-build]" \
    size big runs -- "$@"
bench_counts "$size" "$big" "$runs"
bench_modules
bench_workdir vexifbench

# Float images with a header: a gradient with a ripple, made row by row.
/usr/bin/python3 - "$work" "$size" "$big" <<'PY'
import sys
import numpy as np
work, sizes = sys.argv[1], [int(v) for v in sys.argv[2:]]
for n, name in zip(sizes, ("small.raw", "big.raw")):
    with open("%s/%s" % (work, name), "wb") as f:
        f.write(("Magic=RAW\nWidth=%d\nHeight=%d\nNumChan=1\nByteOrder=%s\n"
                 "ScanOrder=TopDown\nPixelType=float\n"
                 % (n, n, "Intel" if sys.byteorder == "little" else "Motorola")).encode())
        x = np.arange(n, dtype=np.float32)
        for y in range(0, n, 256):
            rows = np.arange(y, min(n, y + 256), dtype=np.float32)[:, None]
            f.write((x[None, :] * 0.5 + rows * 0.25 + np.sin(x[None, :] * 0.01) * 40)
                    .astype(np.float32).tobytes())
PY

"$root/scripts/with-display.sh" wish "$root/bench/interface_bench.tcl" \
    "$build/lib" "$work" "$runs"
for what in load read; do
    "$root/scripts/with-display.sh" wish "$root/bench/interface_peak.tcl" \
        "$build/lib" "$work/big.raw" "$what"
done
bash "$root/bench/address_space.sh" --no-build
