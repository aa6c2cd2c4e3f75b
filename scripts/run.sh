#!/usr/bin/env bash
# The main job: builds the packages and loads them into wish.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEX_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
"$root/scripts/with-display.sh" wish <<TCL
lappend auto_path [list $build/lib]
puts "vex::raw [package require vex::raw]"
puts "vex::base [package present vex::base]"
exit 0
TCL
