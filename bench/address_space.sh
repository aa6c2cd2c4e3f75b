#!/usr/bin/env bash
# What reads, loads and maps leave of the process's address space: the
# virtual size (VmSize) of a fresh wish after one read of a 4096 x 4096
# float image on one thread, against that after a thousand reads through
# the format and loads with maps, of every image size, with the threads
# of a read capped at 1, 2 and 4 (VEX_THREADS) and at the default.
#
#   bash bench/address_space.sh [--count N] [--no-build]
#
#   --count N    reads and loads per process (default 1000)
#   --no-build   use the modules already in the build folder
#
# The images (float grey of 256, 1024, 2048 and 4096 pixels square, short
# RGB of 1024 and 2048) are made in a temporary folder, removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
count=1000
source "$root/bench/common.sh"
bench_options "bash bench/address_space.sh [--count N] [--no-build]" count -- "$@"
bench_counts "$count"
bench_modules
bench_workdir vexspace

/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
work = sys.argv[1]
order = "Intel" if sys.byteorder == "little" else "Motorola"
for n, chans, kind in ((256, 1, "float"), (1024, 1, "float"), (2048, 1, "float"),
                       (4096, 1, "float"), (1024, 3, "short"), (2048, 3, "short")):
    with open("%s/%s%d.raw" % (work, kind, n), "wb") as f:
        f.write(("Magic=RAW\nWidth=%d\nHeight=%d\nNumChan=%d\nByteOrder=%s\n"
                 "ScanOrder=TopDown\nPixelType=%s\n" % (n, n, chans, order, kind)).encode())
        x = np.arange(n * chans, dtype=np.float32)
        for y in range(n):
            row = x * 0.5 + y * 0.25 + np.sin(x * 0.01) * 40
            f.write(row.astype(np.float32 if kind == "float" else np.uint16).tobytes())
PY

run() { # VEX_THREADS value ("" for the default), count
    if [ -n "$1" ]; then
        VEX_THREADS=$1 "$root/scripts/with-display.sh" wish "$root/bench/address_space.tcl" \
            "$build/lib" "$work" "$2"
    else
        env -u VEX_THREADS "$root/scripts/with-display.sh" wish "$root/bench/address_space.tcl" \
            "$build/lib" "$work" "$2"
    fi
}
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", (a - b) / 1048576 }'; }
echo "virtual size (VmSize) of a fresh wish, MiB; what a read leaves, against one read on one"
echo "thread and against the same reads and loads on one thread:"
one=$(run 1 0)
printf '  %-48s %7s\n' "one 4096x4096 read on one thread" "$(mib "$one")"
serial=
for threads in 1 2 4 ""; do
    left=$(run "$threads" "$count")
    [ -n "$serial" ] || serial=$left
    printf '  %-48s %7s   %7s   %7s\n' "$count reads and loads, VEX_THREADS=${threads:-default}" \
        "$(mib "$left")" "$(less "$left" "$one")" "$(less "$left" "$serial")"
done
