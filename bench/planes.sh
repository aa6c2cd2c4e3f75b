#!/usr/bin/env bash
# The benchmark of planes and bands: each figure a ratio of two reads
# through the format measured in one run, best of several runs each, from
# a warm page cache.
#
#   bash bench/planes.sh [--runs N] [--no-build]
#
# The files of the plane and of the band and line cubes are sparse: only
# the bytes a case reads are written, the rest are holes (the 1000-plane
# 1024 x 1024 float file is 4 GB long but holds one plane on disk; the
# 200-band cubes 800 MB each). The pixel-interleaved cube, every byte of
# which a read of one band takes, is written whole, at 512 x 512 (200 MB),
# and so is the 512^3 float volume of the projection (512 MB).
# They are made in a temporary folder and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
runs=7
source "$root/bench/common.sh"
bench_options "bash bench/planes.sh [--runs N] [--no-build]" runs -- "$@"
bench_counts "$runs"
bench_modules
bench_workdir vexplanes
"$root/scripts/with-display.sh" tclsh "$root/bench/planes.tcl" "$build/lib" "$work" "$runs"
