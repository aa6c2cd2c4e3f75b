#!/usr/bin/env bash
# The main job: installs what is missing, builds, makes the sample RAW
# images (the small ones and a 4096 x 4096 float image with a NaN patch and
# a few infinities), converts each to PNG (printing the reader's -verbose
# report) and opens each in the viewer; the large one opens with a colour
# map and a selected region whose statistics the viewer shows. With a display the viewers stay open until
# they are closed; without one everything runs under Xvfb, a screenshot of
# the viewer's screen is saved for each sample, and the job ends by itself.
# The files go to out/ (or $VEX_OUT_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
out=${VEX_OUT_DIR:-$root/out}
apps=$root/apps

if [ -z "${VEX_RUN_MODE:-}" ]; then
    "$root/scripts/build.sh"
    if [ -z "${DISPLAY:-}" ]; then
        echo "run: no display; running under Xvfb"
        VEX_RUN_MODE=batch exec "$root/scripts/with-display.sh" "$0" "$@"
    fi
    VEX_RUN_MODE=interactive exec "$0" "$@"
fi

export VEX_LIB_DIR=$build/lib
rm -rf "$out"
mkdir -p "$out/samples" "$out/png" "$out/screens"
tclsh "$apps/make_samples.tcl" "$out/samples" --large >"$out/samples/list.txt"

viewers=()
while IFS=$'\t' read -r file opts; do
    name=$(basename "${file%.*}")
    # The viewer's own options: the large sample through a colour map,
    # with a region over part of its NaN patch selected.
    view=()
    if [ "$name" = large_float ]; then
        view=(--colormap viridis --select 400,2800,1100,3300)
    fi
    echo
    echo "== $name: $file ${opts:+(options: $opts)}"
    # shellcheck disable=SC2086 # the options are separate words
    tclsh "$apps/rawconvert.tcl" -verbose 1 $opts "$file" "$out/png/$name.png"
    if [ "$VEX_RUN_MODE" = batch ]; then
        # shellcheck disable=SC2086
        timeout 120 tclsh "$apps/rawview.tcl" $opts "${view[@]}" "$file" --screenshot "$out/screens/$name.png"
    else
        # shellcheck disable=SC2086
        tclsh "$apps/rawview.tcl" $opts "${view[@]}" "$file" &
        viewers+=($!)
    fi
done <"$out/samples/list.txt"

echo
echo "Samples (RAW):       $out/samples/"
echo "Converted to PNG:    $out/png/"
if [ "$VEX_RUN_MODE" = batch ]; then
    echo "Viewer screenshots:  $out/screens/"
else
    echo "The viewers are open; the job ends when they are closed."
    wait "${viewers[@]}"
fi
