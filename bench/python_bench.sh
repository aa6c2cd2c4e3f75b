#!/usr/bin/env bash
# The Python package's benchmark: vexraw.PhotoImage of a float32 array
# against numpy's normalisation plus Pillow's ImageTk.PhotoImage, and
# KeptImage.samples() against a bytes copy of the same size.
#
#   bash bench/python_bench.sh [--size N] [--runs N] [--no-build]
#
#   --size N     the array: N x N float32 (default 4096)
#   --runs N     timed runs per case, after one warm-up (default 7)
#   --no-build   use the modules already in the build folder
#
# Needs Debian's python3-pil and python3-pil.imagetk besides what the
# tests need; installs them when missing (as scripts/setup.sh does).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
size=4096
runs=7
source "$root/bench/common.sh"
bench_options "bash bench/python_bench.sh [--size N] [--runs N] [--no-build]" size runs -- "$@"
missing=()
for p in python3-pil python3-pil.imagetk; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    else
        echo "python_bench: missing packages; run as root: apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi
bench_counts "$size" "$runs"
bench_modules
PYTHONDONTWRITEBYTECODE=1 "$root/scripts/with-display.sh" /usr/bin/python3 \
    "$root/bench/python_bench.py" "$build/lib" "$size" "$runs"
