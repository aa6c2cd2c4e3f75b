#!/usr/bin/env bash
# The viewer's benchmark of a file larger than memory: rawview driven by
# events on a sparse file of float planes (400 planes of 8192 x 8192 by
# default: 100 GiB, made by truncate with two stripes of 16 written rows
# in each plane), which it opens (vex::raw::open) rather than loads.
# Prints the time to the first picture, and of zoom steps, pan steps and
# plane steps, each from the event to the updated photo, and VmRSS sampled
# throughout against the cache (256 MB) plus 200 MB. Of a single plane
# (--planes 1, e.g. --side 163840: 100 GiB), the steps during the
# background build of its overviews, the time until they exist, and the
# steps at the overviews' scale afterwards.
#
#   bash bench/open_viewer.sh [--side N] [--planes N] [--steps N] [--cache MB] [--no-build]
#
#   --side N     each plane is N x N floats (default 8192)
#   --planes N   planes in the file (default 400)
#   --steps N    steps of each kind (default 40)
#   --cache MB   the opened image's cache (rawview --cache; default 256)
#   --no-build   use the modules already in the build folder
#
# The file is made in a temporary folder and removed at the end. Runs
# under an Xvfb screen when no display is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
side=8192
planes=400
steps=40
cache=256
make=1
while [ $# -gt 0 ]; do
    case $1 in
        --side) side=$2; shift 2 ;;
        --planes) planes=$2; shift 2 ;;
        --steps) steps=$2; shift 2 ;;
        --cache) cache=$2; shift 2 ;;
        --no-build) make=0; shift ;;
        *) echo "usage: bash bench/open_viewer.sh [--side N] [--planes N] [--steps N] [--cache MB] [--no-build]" >&2
           exit 2 ;;
    esac
done
source "$root/bench/common.sh"
bench_counts "$side" "$planes" "$steps" "$cache"
bench_modules
bench_workdir vexopenview
file=$work/sparse.f32
echo "making a sparse $side x $side x $planes float file ..." >&2
tclsh "$root/bench/open_viewer.tcl" make "$file" "$side" "$planes"

VEX_XVFB_SCREEN=1920x1200x24 "$root/scripts/with-display.sh" \
    wish "$root/bench/open_viewer.tcl" view "$build/lib" "$root/apps" "$file" "$side" "$planes" "$steps" "$cache"
