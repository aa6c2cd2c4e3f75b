#!/usr/bin/env bash
# The benchmark of region reads of a file larger than memory: a 1024 x
# 1024 region of a 100 GB sparse float plane (-min and -max given) against
# the read of a 1024 x 1024 float file, each the best of several runs,
# from a warm page cache, in one run.
#
#   bash bench/region_read.sh [--runs N] [--no-build]
#
# The 100 GB file is sparse: only the region's rows are written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
runs=15
source "$root/bench/common.sh"
bench_options "bash bench/region_read.sh [--runs N] [--no-build]" runs -- "$@"
bench_counts "$runs"
bench_modules
bench_workdir vexregion
"$root/scripts/with-display.sh" tclsh "$root/bench/region_read.tcl" "$build/lib" "$work" "$runs"
