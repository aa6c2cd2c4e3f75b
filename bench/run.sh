#!/usr/bin/env bash
# The benchmark: RAW reads, writes and strings side by side with Tk's own
# PGM, PPM and PNG, on images made here in a temporary folder.
#
#   bash bench/run.sh [--size N] [--runs N] [--csv] [--no-build]
#
#   --size N     pictures of N x N pixels (default 4096)
#   --runs N     timed runs per side and case, after one warm-up (default 7)
#   --csv        the table as CSV
#   --no-build   use the modules already in the build folder
#
# Builds the project first (scripts/build.sh, into build/ or $VEX_BUILD_DIR)
# and runs wish under Xvfb when no display is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
size=4096
runs=7
csv=0
make=1
while [ $# -gt 0 ]; do
    case $1 in
        --size) size=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --csv) csv=1; shift ;;
        --no-build) make=0; shift ;;
        *) echo "usage: bash bench/run.sh [--size N] [--runs N] [--csv] [--no-build]" >&2
           exit 2 ;;
    esac
done
case $size in ''|*[!0-9]*) echo "bench: --size wants a whole number" >&2; exit 2 ;; esac
case $runs in ''|*[!0-9]*|0) echo "bench: --runs wants a positive whole number" >&2; exit 2 ;; esac

if [ "$make" = 1 ]; then
    "$root/scripts/build.sh" >&2
fi
if [ ! -e "$build/lib/libtkvexraw.so" ]; then
    echo "bench: no modules in $build/lib (build first, or drop --no-build)" >&2
    exit 1
fi

# The image generator, rebuilt when its source is newer.
gen=$build/bench/vexbench_gen
if [ ! -x "$gen" ] || [ "$root/bench/gen_images.cpp" -nt "$gen" ]; then
    mkdir -p "$build/bench"
    g++ -std=c++17 -O2 -Wall -Wextra -Werror -o "$gen" "$root/bench/gen_images.cpp"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vexbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$gen" "$work" "$size"

"$root/scripts/with-display.sh" wish "$root/bench/bench.tcl" \
    "$build/lib" "$work" "$size" "$runs" "$csv"
