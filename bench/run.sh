#!/usr/bin/env bash
# The benchmark: RAW reads, writes and strings side by side with Tk's own
# PGM, PPM and PNG, on images made here, with the peak memory of each side
# and what each fast path of the reader gains.
#
#   bash bench/run.sh [--size N[,N...]] [--runs N] [--cases KEY,...]
#                     [--no-paths] [--no-floor] [--images DIR] [--csv]
#                     [--no-build]
#
#   --size N,...  pictures of N x N pixels, one table per size (default
#                 4096); --size may be given more than once
#   --runs N      timed runs per side and case, after one warm-up (default 7,
#                 31 for sizes up to 1024, whose reads take a millisecond)
#   --cases K,... only these cases (keys in bench/cases.tcl); by default all
#                 up to 4096, the reads the size targets name beyond it
#   --no-paths    leave out the table of the fast paths on and off
#   --no-floor    leave out the floor of the file reads (timed up to 4096 x
#                 4096: Tk's own sizing and puts of the same pixels in the
#                 same blocks, through a format built for the benchmark
#                 alone, bench/floor_format.cpp)
#   --images DIR  keep the images in DIR/SIZE and use those already there
#                 (default: a temporary folder, removed at the end; the
#                 16384 x 16384 set is several GB)
#   --csv         the tables as CSV
#   --no-build    use the modules already in the build folder
#
# Each size's images are made once and serve every case and path.  Builds
# the project first (scripts/build.sh, into build/ or $VEX_BUILD_DIR) and
# runs wish under Xvfb when no display is set.  VEX_THREADS, if set, reaches
# the reader as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
sizes=()
runs=
csv=0
make=1
cases=
paths=1
floor=1
images=
usage="usage: bash bench/run.sh [--size N[,N...]] [--runs N] [--cases KEY,...] [--no-paths] [--no-floor] [--images DIR] [--csv] [--no-build]"
while [ $# -gt 0 ]; do
    case $1 in
        --size) IFS=, read -r -a more <<<"$2"; sizes+=("${more[@]}"); shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --cases) cases=${2//,/ }; shift 2 ;;
        --no-paths) paths=0; shift ;;
        --no-floor) floor=0; shift ;;
        --images) images=$2; shift 2 ;;
        --csv) csv=1; shift ;;
        --no-build) make=0; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(4096)
for s in "${sizes[@]}"; do
    case $s in ''|*[!0-9]*) echo "bench: --size wants whole numbers" >&2; exit 2 ;; esac
done
case $runs in ''|*[!0-9]*|0) [ -z "$runs" ] || { echo "bench: --runs wants a positive whole number" >&2; exit 2; } ;; esac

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

# The floor format, a module of the benchmark's own (never installed).
floorLib=$build/bench/libvexfloor.so
if [ "$floor" = 1 ] && { [ ! -e "$floorLib" ] || [ "$root/bench/floor_format.cpp" -nt "$floorLib" ]; }; then
    mkdir -p "$build/bench"
    g++ -std=c++17 -O2 -fPIC -shared -fvisibility=hidden -Wall -Wextra -Werror \
        -DUSE_TCL_STUBS -DUSE_TK_STUBS -I/usr/include/tcl8.6 -o "$floorLib" \
        "$root/bench/floor_format.cpp" -ltkstub8.6 -ltclstub8.6 -Wl,--no-undefined
fi

if [ -n "$images" ]; then
    mkdir -p "$images"
    work=$(cd "$images" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/vexbench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

# The case keys of a size, and the image files they read.
tclsh=$(command -v tclsh8.6 || command -v tclsh)
caseInfo() { # size, cases -> "keys|files"
    "$tclsh" <<EOF
set size $1
source [list $root/bench/cases.tcl]
set keys [list $2]
if {![llength \$keys]} { set keys [defaultCases \$size] }
set files {}
foreach k \$keys {
    set c [lsearch -inline -index 0 \$cases \$k]
    if {\$c eq ""} { puts stderr "bench: no case \$k"; exit 2 }
    lappend files {*}[lindex \$c 5]
}
puts "\$keys|[lsort -unique \$files]"
EOF
}

[ "$csv" = 1 ] && echo "size,case,raw_ms,reference_ms,ratio,raw_mpx_per_s,raw_peak_mib,reference_peak_mib,peak_ratio,picture,floor_ms,floor_file_ms"
for size in "${sizes[@]}"; do
    info=$(caseInfo "$size" "$cases")
    keys=${info%%|*}
    files=${info#*|}
    dir=$work/$size
    mkdir -p "$dir"
    missing=()
    for f in $files; do
        [ -e "$dir/$f" ] || missing+=("$f")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        "$gen" "$dir" "$size" "${missing[@]}"
    fi
    n=$runs
    [ -n "$n" ] || n=$([ "$size" -le 1024 ] && echo 31 || echo 7)
    sizeFloor=
    [ "$floor" = 1 ] && [ "$size" -le 4096 ] && sizeFloor=$floorLib
    "$root/scripts/with-display.sh" wish "$root/bench/bench.tcl" \
        "$build/lib" "$dir" "$size" "$n" "$csv" "$keys" "$paths" "$sizeFloor"
    [ "$csv" = 1 ] || echo
done
