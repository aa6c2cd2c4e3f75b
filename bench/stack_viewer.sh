#!/usr/bin/env bash
# The viewer's benchmark of planes: rawview on a volume of float planes
# (512 planes of 1024 x 1024 by default: 2 GiB of samples), loaded once,
# then stepped through by Page Down, by the plane slider and by play.
# Prints the planes a second from the key to the updated photo, each
# step's time, and the time of opening, of the stack's statistics and of
# the maximum projection.
#
#   bash bench/stack_viewer.sh [--side N] [--planes N] [--steps N] [--no-build]
#
#   --side N     each plane is N x N floats (default 1024)
#   --planes N   planes in the volume (default 512)
#   --steps N    steps of each kind (default 200)
#   --no-build   use the modules already in the build folder
#
# The volume is made in a temporary folder and read once before timing,
# so that the load finds it in the page cache. Runs under an Xvfb screen
# when no display is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
side=1024
planes=512
steps=200
source "$root/bench/common.sh"
bench_options "bash bench/stack_viewer.sh [--side N] [--planes N] [--steps N] [--no-build]" \
    side planes steps -- "$@"
bench_counts "$side" "$planes" "$steps"

bench_modules

bench_workdir vexstack
file=$work/volume.f32
echo "making a $side x $side x $planes float volume ..." >&2
tclsh "$root/bench/stack_viewer.tcl" make "$file" "$side" "$planes"
cat "$file" >/dev/null

VEX_XVFB_SCREEN=1920x1200x24 "$root/scripts/with-display.sh" \
    wish "$root/bench/stack_viewer.tcl" view "$build/lib" "$root/apps" "$file" "$side" "$planes" "$steps"
