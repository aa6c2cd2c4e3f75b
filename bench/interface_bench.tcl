# The timing half of bench/interface_bench.sh:
#
#   wish interface_bench.tcl LIBDIR FOLDER RUNS
#
# Each case runs once as a warm-up, then RUNS times; the figure is the
# median, timed with clock microseconds around the command alone. The
# pictures of map and of the format's read are compared in the warm-up.

lassign $argv libDir D runs
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

source [file join [file dirname [file normalize [info script]]] figures.tcl]

proc report {name ms {against ""}} {
    if {$against eq ""} {
	puts [format "%-62s %9.1f ms" $name $ms]
    } else {
	puts [format "%-62s %9.1f ms   %.2f x the read" $name $ms [expr {$ms / $against}]]
    }
}

set small [file join $D small.raw]
set big [file join $D big.raw]
set n [dict get [vex::raw::info $small] width]
set N [dict get [vex::raw::info $big] width]

# map of a whole image into a photo of its size, against the format's read.
set read [timed {set p [image create photo -file $small]} {image delete $p}]
set d [vex::raw::load $small]
set view [image create photo -width $n -height $n]
set ref [image create photo -file $small]
$d map $view
puts "picture of map equals the read's: [expr {[$ref data -format ppm] eq [$view data -format ppm]}]"
image delete $ref
report "read ${n}x$n float through the format" $read
report "map ${n}x$n float into a photo of its size" [timed {$d map $view}] $read
report "map ${n}x$n float, -gamma 2.2" [timed {$d map $view -gamma 2.2}] \
    [timed {set p [image create photo -file $small -format {raw -gamma 2.2}]} {image delete $p}]
report "map ${n}x$n float, -colormap viridis" [timed {$d map $view -colormap viridis}] $read
$d destroy
image delete $view

# load of the large image against its read; then the window and
# subsample cases on it, into a photo the size of a window.
set bigRead [timed {set p [image create photo -file $big]} {image delete $p}]
report "read ${N}x$N float through the format" $bigRead
report "load ${N}x$N float" [timed {set d [vex::raw::load $big]} {$d destroy}] $bigRead
set d [vex::raw::load $big]
set win [image create photo -width 1024 -height 1024]
set x0 [expr {$N / 2 - 512}]
report "map a 1024x1024 window of ${N}x$N, -subsample 1" \
    [timed {$d map $win -from $x0 $x0 [expr {$x0 + 1024}] [expr {$x0 + 1024}]}]
set s [expr {max(1, $N / 1024)}]
report "map all of ${N}x$N at -subsample $s" [timed {$d map $win -subsample $s}]
report "map all of ${N}x$N at -subsample $s -average 1" [timed {$d map $win -subsample $s -average 1}]
report "stats of ${N}x$N float" [timed {$d stats -region [list 0 0 $N $N]}]
report "percentile 99 of ${N}x$N float" [timed {$d percentile 99}]
$d destroy
exit 0
