#!/usr/bin/env bash
# Where the time of a benchmark case goes: one side of one case run under
# callgrind (instruction counts per function, inclusive) or perf record
# (cpu-clock samples per function), on images made here.
#
#   bash bench/profile.sh [--size N] [--tool callgrind|perf] [--side raw|tk] CASE...
#
#   CASE   fast, rgb8, short, float, rgbf, gamma, bottomup, write, string
#   --size N   pictures of N x N (default 1024 for callgrind, 4096 for perf)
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
            file=$out/perf.$key.$side.$size
            "$root/scripts/with-display.sh" perf record -q -e cpu-clock -F 2000 -o "$file" \
                wish "$root/bench/one_case.tcl" "$build/lib" "$work" "$size" "$key" "$side" 5 \
                >/dev/null 2>&1
            report=$(perf report -i "$file" --stdio --sort dso,symbol -F overhead,dso,sym 2>/dev/null \
                | grep -v '^#' | grep -v '^$')
            echo "--- shares by kind (whole process: start-up and 5 runs)"
            awk '{
                pct = $1; sub(/%/, "", pct); dso = $2; sym = $4
                if (dso ~ /libtkvex/) k = "vex::raw and vex::base code"
                else if (sym == "Tk_PhotoPutBlock") k = "Tk_PhotoPutBlock"
                else if (dso ~ /libtk/) k = "Tk, other (photo sizing, alpha scan)"
                else if (dso ~ /libtcl/) k = "Tcl (channels, allocator, interpreter)"
                else if (dso ~ /libc/ && sym ~ /mem(cpy|move|set)/) k = "libc " sym
                else if (dso ~ /libc/) k = "libc, other"
                else if (dso ~ /kernel/ && sym ~ /copy_to_iter|filemap|vfs|ext4|_read|rw_verify|fsnotify|atime|syscall|SYSCALL|fdget/) k = "kernel: file reads and writes"
                else if (dso ~ /kernel/) k = "kernel: page faults, zeroing, unmapping, other"
                else k = "other (" dso ")"
                share[k] += pct
            } END { for (k in share) printf "%7.2f%%  %s\n", share[k], k }' <<<"$report" | sort -rn
            echo "--- top symbols"
            sort -rn <<<"$report" | sed -n '1,15p'
            ;;
        *) echo "bench: unknown tool $tool" >&2; exit 2 ;;
    esac
done
