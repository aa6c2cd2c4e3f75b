#!/usr/bin/env bash
# Where the time of a benchmark case goes: one side of one case run under
# callgrind (instruction counts per function, inclusive) or perf record
# (cpu-clock samples per function), on images made here.
#
#   bash bench/profile.sh [--size N] [--tool callgrind|perf] [--side raw|tk] CASE...
#
#   CASE   a key of bench/cases.tcl: fast, byte, rgb8, short, float, rgbf, gamma,
#          sgamma, rgbfgamma, bottomup, bytes, base64, write, string
#   --size N   pictures of N x N (default 1024 for callgrind, 4096 for perf)
#
# perf gives milliseconds of one run per kind of work (samples of five runs
# less those of a run that only starts wish, over five); callgrind gives
# instruction counts per function of one run.
#   --tool     callgrind (default) or perf
#   --side     raw (default) or tk
#
# Uses the modules already built in build/ (or $VEX_BUILD_DIR); keeps the
# raw profiles in $VEX_BUILD_DIR/bench/profile/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
tool=callgrind
side=raw
size=
keys=()
while [ $# -gt 0 ]; do
    case $1 in
        --size) size=$2; shift 2 ;;
        --tool) tool=$2; shift 2 ;;
        --side) side=$2; shift 2 ;;
        -*) echo "usage: bash bench/profile.sh [--size N] [--tool callgrind|perf] [--side raw|tk] CASE..." >&2
            exit 2 ;;
        *) keys+=("$1"); shift ;;
    esac
done
[ ${#keys[@]} -gt 0 ] || { echo "bench: name at least one case" >&2; exit 2; }
if [ -z "$size" ]; then
    size=$([ "$tool" = perf ] && echo 4096 || echo 1024)
fi

gen=$build/bench/vexbench_gen
if [ ! -x "$gen" ] || [ "$root/bench/gen_images.cpp" -nt "$gen" ]; then
    mkdir -p "$build/bench"
    g++ -std=c++17 -O2 -Wall -Wextra -Werror -o "$gen" "$root/bench/gen_images.cpp"
fi
out=$build/bench/profile
freq=1000

# Samples of a perf profile per kind of work, as "kind|samples" lines.
perfKinds() {
    perf report -i "$1" --stdio --sort dso,symbol -F sample,dso,sym 2>/dev/null \
        | grep -v '^#' | grep -v '^$' | awk '{
            n = $1; dso = $2; sym = $4
            if (dso ~ /libtkvex/) k = "vex::raw and vex::base code"
            else if (sym == "Tk_PhotoPutBlock") k = "Tk_PhotoPutBlock"
            else if (dso ~ /libtk/) k = "Tk, other (photo sizing, alpha scan, PPM/PNG)"
            else if (dso ~ /libtcl/) k = "Tcl (channels, objects, allocator)"
            else if (dso ~ /libz/) k = "zlib"
            else if (dso ~ /libc/ && sym ~ /mem(cpy|move|set)/) k = "libc memcpy, memmove, memset"
            else if (dso ~ /libc/) k = "libc, other"
            else if (dso ~ /kernel/ && sym ~ /copy_to_iter|copy_from_iter|filemap|vfs|ext4|_read|_write|rw_verify|fsnotify|atime|syscall|SYSCALL|fdget/) k = "kernel: file reads and writes"
            else if (dso ~ /kernel/) k = "kernel: page faults, zeroing, unmapping"
            else k = "other"
            share[k] += n
        } END { for (k in share) print k "|" share[k] }' | sort -t '|' -k 1,1
}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/vexbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$gen" "$work" "$size"

for key in "${keys[@]}"; do
    echo "=== $key ($side side, ${size}x$size, $tool)"
    case $tool in
        callgrind)
            # On the RAW side only the format procedures are counted (Tk's
            # own calls from them included); Tk's side has no symbols to
            # toggle on, so it is counted whole, start-up included.
            file=$out/callgrind.$key.$side.$size
            toggles=()
            if [ "$side" = raw ]; then
                for proc in ChnMatch ChnRead ChnWrite ObjMatch ObjRead StringWrite; do
                    toggles+=("--toggle-collect=vexraw::$proc(*")
                done
                toggles+=(--collect-atstart=no)
            fi
            "$root/scripts/with-display.sh" valgrind --tool=callgrind -q \
                "${toggles[@]}" --callgrind-out-file="$file" \
                wish "$root/bench/one_case.tcl" "$build/lib" "$work" "$size" "$key" "$side"
            echo "--- exclusive"
            callgrind_annotate --auto=no "$file" | sed -n '/^Ir/,$p' | sed -n '3,22p'
            echo "--- inclusive (this project, Tk's photo calls, Tcl's channel I/O)"
            callgrind_annotate --auto=no --inclusive=yes "$file" \
                | grep -E 'PROGRAM TOTALS|libtkvex|Tk_Photo|Tcl_Read|Tcl_Write|Tcl_Alloc|pow' \
                | sed -n '1,25p'
            ;;
        perf)
            # Two runs of wish: one that only starts (and, for write and
            # string, makes the source photo), one that runs the case five
            # times; the difference of their samples, per kind of work,
            # divided by five is the time of one run.
            runs=5
            for times in 0 $runs; do
                "$root/scripts/with-display.sh" perf record -q -e cpu-clock -F $freq \
                    -o "$out/perf.$key.$side.$size.$times" \
                    wish "$root/bench/one_case.tcl" "$build/lib" "$work" "$size" "$key" "$side" $times \
                    >/dev/null 2>&1
            done
            echo "--- milliseconds of one run, by kind of work"
            join -t '|' -a 1 -a 2 -e 0 -o 0,1.2,2.2 \
                <(perfKinds "$out/perf.$key.$side.$size.$runs") \
                <(perfKinds "$out/perf.$key.$side.$size.0") \
                | awk -F '|' -v per=$((1000 / freq)) -v runs=$runs '{
                    ms = ($2 - $3) * per / runs; total += ms
                    printf "%8.1f  %s\n", ms, $1 } END { printf "%8.1f  total\n", total }' \
                | sort -rn
            echo "--- top symbols, samples of $runs runs and start-up"
            perf report -i "$out/perf.$key.$side.$size.$runs" --stdio --sort dso,symbol \
                -F sample,dso,sym 2>/dev/null | grep -v '^#' | grep -v '^$' | sort -rn \
                | sed -n '1,12p' | sed -e 's/  *- *- *$//'
            ;;
        *) echo "bench: unknown tool $tool" >&2; exit 2 ;;
    esac
done
