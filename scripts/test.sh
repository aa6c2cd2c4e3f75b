#!/usr/bin/env bash
# Builds everything and runs every test: first the unit tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh), then
# each fuzz target for VEX_FUZZ_SECONDS seconds (default 60; scripts/fuzz.sh),
# then the main build's tests under a display. Ends with one line
# "N passed, M failed" over all three (sanitized unit tests, fuzz targets,
# main tests); the exit status is non-zero when anything failed.
# VEX_SANITIZE_TESTS=0 or VEX_FUZZ_SECONDS=0 leaves a stage out.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
passed=0
failed=0

# Adds the counts of a ctest summary in log $1; a run without one counts as
# one failure.
count_ctest() {
    local line
    line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        return
    fi
    local bad total
    bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

if [ "${VEX_SANITIZE_TESTS:-1}" != 0 ]; then
    echo "== unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
    "$root/scripts/sanitize.sh" 2>&1 | tee "$log"
    count_ctest "$log"
fi

seconds=${VEX_FUZZ_SECONDS:-60}
if [ "$seconds" != 0 ]; then
    echo "== fuzz targets, $seconds s each"
    "$root/scripts/fuzz.sh" "$seconds" 2>&1 | tee "$log"
    ok=$(grep -c '^fuzz: .* no failure$' "$log")
    bad=$(grep -c '^fuzz: .* FAILED' "$log")
    [ $((ok + bad)) -eq 0 ] && bad=1
    passed=$((passed + ok))
    failed=$((failed + bad))
fi

echo "== main build and tests"
if "$root/scripts/build.sh"; then
    (cd "$build" && "$root/scripts/with-display.sh" ctest --output-on-failure -j "$(nproc)") \
        2>&1 | tee "$log"
    count_ctest "$log"
else
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
