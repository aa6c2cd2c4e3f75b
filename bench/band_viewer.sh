#!/usr/bin/env bash
# The viewer's benchmark of bands: rawview on a cube of float bands (200
# bands of 1024 x 1024 by default: 800 MiB of samples) stored pixel by
# pixel and band by band, a band chosen with the band chooser STEPS times
# (grey, then three as RGB), from the event to the updated photo with the
# statistics and histogram of the bands shown. Each cube is timed with
# every channel kept (the default memory of bands), with the channels
# shown alone (--bandmemory 0: a band chosen loads the file again), and
# with the viewer of another revision (--before REV, default main) as it
# stands there. Prints each step's median and largest time in ms.
#
#   bash bench/band_viewer.sh [--side N] [--bands N] [--steps N] [--before REV] [--no-build]
#
#   --side N      each band is N x N floats (default 1024)
#   --bands N     bands in the cube (default 200)
#   --steps N     band changes of each kind (default 20)
#   --before REV  the revision whose apps/ is timed as "before" (default
#                 main; "none" skips it)
#   --no-build    use the modules already in the build folder
#
# The cubes are made by numpy (Debian's python3-numpy) in a temporary folder and read once before
# timing, so that the loads find them in the page cache. Runs under an
# Xvfb screen when no display is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
side=1024
bands=200
steps=20
before=main
source "$root/bench/common.sh"
bench_options "bash bench/band_viewer.sh [--side N] [--bands N] [--steps N] [--before REV] [--no-build]" \
    side bands steps before -- "$@"
bench_counts "$side" "$bands" "$steps"

bench_modules

bench_workdir vexbands
if [ "$before" != none ]; then
    mkdir "$work/before"
    git -C "$root" archive "$before" apps | tar -x -C "$work/before"
fi
for interleave in pixel band; do
    file=$work/cube-$interleave.f32
    echo "making a $side x $side x $bands float cube, $interleave interleave ..." >&2
    /usr/bin/python3 "$root/bench/band_viewer.py" "$file" "$side" "$bands" "$interleave"
    cat "$file" >/dev/null
    runs=("every channel kept|$root/apps|"
          "channels shown alone (--bandmemory 0)|$root/apps|0")
    [ "$before" != none ] && runs+=("before ($before)|$work/before/apps|")
    for run in "${runs[@]}"; do
        IFS='|' read -r label apps memory <<<"$run"
        echo "== $interleave interleave: $label"
        VEX_XVFB_SCREEN=1920x1200x24 "$root/scripts/with-display.sh" \
            wish "$root/bench/band_viewer.tcl" "$build/lib" "$apps" "$file" "$side" "$bands" \
            "$interleave" "$steps" "$memory"
    done
    rm -f "$file"
done
