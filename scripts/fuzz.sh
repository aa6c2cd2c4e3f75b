#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each for a fixed time from the build's seed corpus and
# the inputs kept by earlier runs; fails on any crash, leak, timeout or
# broken check of the harness. Crash inputs land in <build>/fuzz/artifacts.
#
#   scripts/fuzz.sh               60 s per target (what CI runs)
#   scripts/fuzz.sh 3600          the long run: an hour per target
#   scripts/fuzz.sh --coverage    line coverage of the reader (reader/, samples/, threads/, memory/), the RAW
#                                 header and the other programs' headers (headers/) reached by the
#                                 seeds and kept inputs
#
# Environment: VEX_FUZZ_BUILD_DIR (default build-fuzzers), VEX_COVERAGE_BUILD_DIR
# (default build-coverage), FUZZ_TARGETS (default: all seven). A target's
# dictionary is fuzz/<target>.dict where there is one, else fuzz/raw.dict.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_FUZZ_BUILD_DIR:-$root/build-fuzzers}
covbuild=${VEX_COVERAGE_BUILD_DIR:-$root/build-coverage}
targets=${FUZZ_TARGETS:-fuzz_read fuzz_read_base64 fuzz_read_file fuzz_write fuzz_interface fuzz_headers fuzz_open}
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4

configure() { # dir, extra cmake arguments...
    local dir=$1; shift
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVEX_FUZZ=ON "$@" >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" --target fuzz_seeds $targets >/dev/null
}

if [ "${1:-}" = "--coverage" ]; then
    "$root/scripts/setup.sh"
    configure "$covbuild" -DVEX_SANITIZE=OFF -DVEX_FUZZ_COVERAGE=ON
    prof=$covbuild/fuzz/profiles
    rm -rf "$prof"; mkdir -p "$prof"
    objects=()
    for t in $targets; do
        dirs=("$covbuild/fuzz/seeds/$t")
        [ -d "$build/fuzz/corpus/$t" ] && dirs+=("$build/fuzz/corpus/$t")
        LLVM_PROFILE_FILE="$prof/$t-%p.profraw" "$covbuild/fuzz/$t" -runs=0 \
            -close_fd_mask=1 "${dirs[@]}" >"$prof/$t.log" 2>&1
        if [ ${#objects[@]} -eq 0 ]; then
            objects=("$covbuild/fuzz/$t")
        else
            objects+=(-object "$covbuild/fuzz/$t")
        fi
    done
    llvm-profdata merge -sparse "$prof"/*.profraw -o "$prof/all.profdata"
    llvm-cov report "${objects[@]}" -instr-profile="$prof/all.profdata" \
        "$root"/reader/*.cpp "$root"/samples/*.cpp "$root"/threads/*.cpp "$root"/memory/*.cpp "$root/description/raw_header.cpp" \
        "$root"/headers/*.cpp
    exit 0
fi

seconds=${1:-60}
"$root/scripts/setup.sh"
configure "$build" -DVEX_SANITIZE=ON
failed=0
total=0
for t in $targets; do
    corpus=$build/fuzz/corpus/$t
    artifacts=$build/fuzz/artifacts
    mkdir -p "$corpus" "$artifacts"
    log=$build/fuzz/$t.log
    status=0
    dict=$root/fuzz/$t.dict
    [ -f "$dict" ] || dict=$root/fuzz/raw.dict
    "$build/fuzz/$t" "$corpus" "$build/fuzz/seeds/$t" -dict="$dict" \
        -max_total_time="$seconds" -rss_limit_mb=2560 -timeout=25 -max_len=1048576 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
        >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    total=$((total + ${runs:-0}))
    if [ "$status" -ne 0 ]; then
        failed=$((failed + 1))
        echo "fuzz: $t FAILED (exit $status) after ${runs:-?} runs; log $log" >&2
        grep -E -m1 -A30 'vexfuzz:|ERROR: |runtime error' "$log" >&2 || tail -40 "$log" >&2
    else
        echo "fuzz: $t ${runs:-?} runs in ${seconds} s, no failure"
    fi
done
echo "fuzz: $total runs in all, $failed target(s) failed"
[ "$failed" -eq 0 ]
