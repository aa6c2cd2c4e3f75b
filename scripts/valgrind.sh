#!/usr/bin/env bash
# Memcheck over the Tcl-level suites: each tests/tcl/*.test runs in tclsh with
# Tk under Xvfb, loading the modules of the main build (build/ or
# $VEX_BUILD_DIR), as
#   valgrind --leak-check=full --error-exitcode=99 --errors-for-leak-kinds=none
#            --suppressions=scripts/valgrind.supp tclsh8.6 SUITE
# Any invalid access or use of uninitialised memory fails the suite (exit 99).
# Leaks are judged from the log: a definite or indirect leak fails it only
# when our code (libtkvexraw, libtkvexbase) is on the stack where the block
# was taken, so that leaks of Tk, Xlib and fontconfig at exit do not count
# (valgrind.supp hides the common ones from the log). Then the hostile-input
# unit table runs under the same memcheck, leaks counted: there the
# extension's buffers come from malloc, so that memcheck sees the bounds of
# small ones too (in tclsh, Tcl's allocator hands out small blocks from its
# own pools). Logs in <build>/valgrind.
#
#   scripts/valgrind.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
logs=$build/valgrind
rm -rf "$logs"; mkdir -p "$logs"
memcheck=(valgrind --leak-check=full --show-leak-kinds=definite,indirect
    --error-exitcode=99 --num-callers=40 --track-origins=yes
    --suppressions="$root/scripts/valgrind.supp")

# Prints the leak records of log $1 whose stacks pass through our code.
our_leaks() {
    awk '/are (definitely|indirectly) lost in loss record/ { rec = $0 "\n"; inrec = 1; next }
         inrec && /^==[0-9]+== *$/ {
             if (rec ~ /libtkvex|vexraw::|vexbase::|Tkvex/ && rec !~ /_dl_open/) printf "%s", rec
             inrec = 0; next }
         inrec { rec = rec $0 "\n" }' "$1"
}
failed=0
for suite in "$root"/tests/tcl/*.test; do
    name=$(basename "$suite" .test)
    status=0
    VEX_LIB_DIR=$build/lib VEX_SOURCE_DIR=$root "$root/scripts/with-display.sh" \
        "${memcheck[@]}" --errors-for-leak-kinds=none --log-file="$logs/$name.log" \
        tclsh8.6 "$suite" >"$logs/$name.out" 2>&1 || status=$?
    summary=$(grep -h 'ERROR SUMMARY' "$logs/$name.log" | tail -1 | sed 's/^==[0-9]*== //')
    leaks=$(our_leaks "$logs/$name.log")
    if [ -n "$leaks" ]; then
        echo "$leaks" >&2
        [ "$status" -eq 0 ] && status=98
    fi
    if [ "$status" -ne 0 ]; then
        failed=$((failed + 1))
        echo "valgrind: $name FAILED (exit $status): $summary; see $logs/$name.log" >&2
    else
        echo "valgrind: $name: $summary"
    fi
done
if [ -x "$build/tests/hostile/test_hostile" ]; then
    status=0
    "${memcheck[@]}" --errors-for-leak-kinds=definite,indirect \
        --log-file="$logs/test_hostile.log" "$build/tests/hostile/test_hostile" \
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
