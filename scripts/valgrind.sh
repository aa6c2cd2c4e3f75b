#!/usr/bin/env bash
# Memcheck over the Tcl-level suites: each tests/tcl/*.test runs in tclsh with
# Tk under Xvfb, loading the modules of the main build (build/ or
# $VEX_BUILD_DIR), with
#   valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect
#            --error-exitcode=99 --suppressions=scripts/valgrind.supp
# where the suppressions cover only leaks of libraries that never call our
# code (fontconfig, X11). Then the hostile-input unit table runs under the
# same memcheck: there the extension's buffers come from malloc, so that
# memcheck sees the bounds of small ones too (in tclsh, Tcl's allocator
# hands out small blocks from its own pools). Fails on any invalid access,
# use of uninitialised memory, or leak left; logs in <build>/valgrind.
#
#   scripts/valgrind.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
logs=$build/valgrind
rm -rf "$logs"; mkdir -p "$logs"
memcheck=(valgrind --leak-check=full --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=40
    --track-origins=yes --suppressions="$root/scripts/valgrind.supp")
failed=0
for suite in "$root"/tests/tcl/*.test; do
    name=$(basename "$suite" .test)
    status=0
    VEX_LIB_DIR=$build/lib VEX_SOURCE_DIR=$root "$root/scripts/with-display.sh" \
        "${memcheck[@]}" --log-file="$logs/$name.log" tclsh8.6 "$suite" \
        >"$logs/$name.out" 2>&1 || status=$?
    summary=$(grep -h 'ERROR SUMMARY' "$logs/$name.log" | tail -1 | sed 's/^==[0-9]*== //')
    if [ "$status" -ne 0 ]; then
        failed=$((failed + 1))
        echo "valgrind: $name FAILED (exit $status): $summary; see $logs/$name.log" >&2
    else
        echo "valgrind: $name: $summary"
    fi
done
if [ -x "$build/tests/hostile/test_hostile" ]; then
    status=0
    "${memcheck[@]}" --log-file="$logs/test_hostile.log" "$build/tests/hostile/test_hostile" \
        >"$logs/test_hostile.out" 2>&1 || status=$?
    summary=$(grep -h 'ERROR SUMMARY' "$logs/test_hostile.log" | tail -1 | sed 's/^==[0-9]*== //')
    if [ "$status" -ne 0 ]; then
        failed=$((failed + 1))
        echo "valgrind: test_hostile FAILED (exit $status): $summary" >&2
    else
        echo "valgrind: test_hostile: $summary"
    fi
fi
echo "valgrind: $failed run(s) failed"
[ "$failed" -eq 0 ]
