# The timing half of bench/stretch_bench.sh:
#
#   wish stretch_bench.tcl LIBDIR FILE RUNS
#
# Each case runs once as a warm-up, then RUNS times; the figure is the
# median, timed with clock microseconds around map alone.

lassign $argv libDir path runs
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

source [file join [file dirname [file normalize [info script]]] figures.tcl]

set d [vex::raw::load $path]
set p [image create photo]
set base [timed {$d map $p -gamma 2.2}]
puts [format "%-44s %9.1f ms" "map -gamma 2.2" $base]
foreach args {
    {-stretch linear} {-stretch log} {-stretch sqrt} {-stretch asinh} {-stretch sinh}
    {-stretch log -gamma 2.2} {-stretch histeq} {-range zscale} {-range zscale -stretch log}
} {
    set ms [timed [list $d map $p {*}$args]]
    puts [format "%-44s %9.1f ms   %.2f x map -gamma 2.2" "map $args" $ms [expr {$ms / $base}]]
}
$d destroy
exit 0
