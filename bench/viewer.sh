#!/usr/bin/env bash
# The viewer's benchmark: rawview on a large float image (the samples'
# large image of apps/make_samples.tcl at another side), against a read of
# the same file through the format. Prints the time and peak memory of
# opening it, and the time from an event to the updated view of window/
# level drags, gamma slider moves, colour map changes, pan drags and wheel
# zooms on a 1280 x 1024 view.
#
#   bash bench/viewer.sh [--size N] [--runs N] [--steps N] [--no-build]
#
#   --size N     the image is N x N floats (default 16384: 1 GiB of samples)
#   --runs N     fresh processes per open and per format read (default 3)
#   --steps N    events per kind of interaction (default 30)
#   --no-build   use the modules already in the build folder
#
# The image is made in a temporary folder (about 30 s at 16384) and read
# once before timing, so that every run finds it in the page cache. Runs
# under an Xvfb screen large enough for a 1280 x 1024 view when no display
# is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
size=16384
runs=3
steps=30
source "$root/bench/common.sh"
bench_options "bash bench/viewer.sh [--size N] [--runs N] [--steps N] [--no-build]" \
    size runs steps -- "$@"
bench_counts "$size" "$runs" "$steps"

bench_modules

bench_workdir vexviewer
file=$work/large_float.raw
echo "making a $size x $size float image ..." >&2
cat >"$work/make.tcl" <<'EOF'
lassign $argv samples path side
source $samples
samples::writeLarge $path $side
EOF
tclsh "$work/make.tcl" "$root/apps/make_samples.tcl" "$file" "$size"
cat "$file" >/dev/null

VEX_XVFB_SCREEN=2560x1600x24 "$root/scripts/with-display.sh" \
    tclsh "$root/bench/viewer.tcl" "$build/lib" "$root/apps" "$file" "$runs" "$steps"
