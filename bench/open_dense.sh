#!/usr/bin/env bash
# The benchmark of a dense file larger than memory: a file of float planes
# of varied samples (a gradient, a wave, noise, NaN and Inf stripes;
# bench/dense_file.cpp) written whole, as large as the disk allows (at
# most --max-gb GiB, leaving --keep-free-gb GiB free), so that it cannot
# all sit in the page cache. Before each run the file is evicted from the
# page cache (POSIX_FADV_DONTNEED), so that its first reads are cold:
#  - rawview driven by events (open_dense.tcl view): the first picture,
#    zoom, plane steps fitted and at 1:1 onto planes not read yet and back
#    over them, pan at 1:1, VmRSS throughout;
#  - the first picture without the viewer (open_dense.tcl first), with
#    the bytes read, by the modules of --before LIBDIR too when given;
#  - cat FILE > /dev/null against stats -command -plane all, each cold.
#
#   bash bench/open_dense.sh [--side N] [--max-gb N] [--keep-free-gb N]
#                            [--steps N] [--before LIBDIR] [--no-build]
#
#   --side N           each plane is N x N floats (default 8192)
#   --max-gb N         the file's size at most (default 36 GiB)
#   --keep-free-gb N   GiB left free on the disk (default 20)
#   --steps N          steps of each kind in rawview (default 20)
#   --before LIBDIR    also the first picture by the modules in LIBDIR
#                      (another build, for a figure before a change)
#
# The file is made in a temporary folder (TMPDIR) and removed at the end,
# or on an interrupt. Runs under an Xvfb screen when no display is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
side=8192
max_gb=36
keep_free_gb=20
steps=20
before=
source "$root/bench/common.sh"
bench_options "bash bench/open_dense.sh [--side N] [--max-gb N] [--keep-free-gb N] [--steps N] [--before LIBDIR] [--no-build]" \
    side max-gb keep-free-gb steps before -- "$@"
bench_counts "$side" "$max_gb" "$keep_free_gb" "$steps"
if [ -n "$before" ] && [ ! -e "$before/libtkvexraw.so" ]; then
    echo "bench: no modules in $before" >&2
    exit 1
fi
bench_modules

tool=$build/bench/vexbench_dense
if [ ! -x "$tool" ] || [ "$root/bench/dense_file.cpp" -nt "$tool" ]; then
    mkdir -p "$build/bench"
    g++ -std=c++17 -O2 -Wall -Wextra -Werror -pthread -o "$tool" "$root/bench/dense_file.cpp"
fi

bench_workdir vexdense
# An interrupt ends the script, and so runs the EXIT trap that removes
# the file.
trap 'exit 130' INT TERM HUP
file=$work/dense.f32

# As many planes as fit below the cap with keep-free-gb left on the disk.
plane=$((side * side * 4))
avail=$(df -B1 --output=avail "$work" | tail -1)
room=$((avail - keep_free_gb * (1 << 30)))
cap=$((max_gb * (1 << 30)))
size=$((room < cap ? room : cap))
planes=$((size > 0 ? size / plane : 0))
if [ "$planes" -lt 2 ]; then
    echo "bench: $((avail >> 30)) GiB free: no room for two planes of $side^2 floats with $keep_free_gb GiB left" >&2
    exit 1
fi
echo "writing $planes planes of $side x $side floats ($((planes * plane >> 20)) MiB; $((avail >> 30)) GiB free) ..." >&2
t0=$(date +%s%N)
"$tool" write "$file" "$side" "$planes" 4
t1=$(date +%s%N)
echo "written in $(((t1 - t0) / 1000000)) ms; RAM $(free -g | awk '/^Mem:/ {print $2}') GiB" >&2

display() {
    VEX_XVFB_SCREEN=1920x1200x24 "$root/scripts/with-display.sh" "$@"
}

if [ -n "$before" ]; then
    echo "rawview, the modules of $before:"
    "$tool" evict "$file"
    display wish "$root/bench/open_dense.tcl" view "$before" "$root/apps" "$file" "$side" "$planes" 0
fi
echo "rawview:"
"$tool" evict "$file"
display wish "$root/bench/open_dense.tcl" view "$build/lib" "$root/apps" "$file" "$side" "$planes" "$steps"

if [ -n "$before" ]; then
    echo "first picture without the viewer, the modules of $before:"
    "$tool" evict "$file"
    display tclsh "$root/bench/open_dense.tcl" first "$before" "$file" "$side" "$planes"
fi
echo "first picture without the viewer:"
"$tool" evict "$file"
display tclsh "$root/bench/open_dense.tcl" first "$build/lib" "$file" "$side" "$planes"

echo "whole-file pass against cat, both cold:"
display tclsh "$root/bench/open_dense.tcl" pass "$build/lib" "$tool" "$file" "$side" "$planes"
