#!/usr/bin/env bash
# The benchmark of other programs' headers: a 4096 x 4096 float image
# behind each kind (MetaImage .mha and .mhd, NRRD .nrrd and .nhdr, ENVI,
# FITS) read through the format, each against the same samples behind a
# RAW header of the same byte order, best of several runs each, from a
# warm page cache. The target: each ratio at most 1.05.
#
#   bash bench/headers.sh [--runs N] [--no-build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
runs=7
source "$root/bench/common.sh"
bench_options "bash bench/headers.sh [--runs N] [--no-build]" runs -- "$@"
bench_counts "$runs"
bench_modules
bench_workdir vexheaders
"$root/scripts/with-display.sh" tclsh "$root/bench/headers.tcl" "$build/lib" "$work" "$runs"
