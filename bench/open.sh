#!/usr/bin/env bash
# The benchmark of vex::raw::open, figures of one run:
#  - a whole-file pass (stats -command, an overview and every level of
#    overviews of a plane 16 times the cache, each also as a job with
#    -command) over a dense file in the page
#    cache against `cat FILE > /dev/null` of the same file;
#  - on a 100 GiB sparse float file with written stripes: the first
#    picture (open, an estimated range, a 1024^2 map), 1024^2 regions
#    through map, pan and plane steps, and the resident memory (VmRSS)
#    against the cache plus 200 MB.
#
#   bash bench/open.sh [--dense-mb N] [--no-build]
#
# The files are made in a temporary folder and removed at the end; the
# dense one (1024 MB by default) is written whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
dense=1024
source "$root/bench/common.sh"
bench_options "bash bench/open.sh [--dense-mb N] [--no-build]" dense-mb=dense -- "$@"
bench_counts "$dense"
bench_modules
bench_workdir vexopen
"$root/scripts/with-display.sh" tclsh "$root/bench/open.tcl" "$build/lib" "$work" "$dense"
