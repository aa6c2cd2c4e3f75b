# Times $d save of one SIZE x SIZE kept image of float samples behind each
# header kind, against the bytes alone written with Tcl's puts.
#
#   wish save_bench.tcl LIBDIR ?SIZE? ?REPEATS?
#
# Prints one line per case: the file, the best of REPEATS wall-clock times
# in milliseconds and the rate in MB/s of samples.

lassign $argv libDir size repeats
if {$size eq ""} {set size 4096}
if {$repeats eq ""} {set repeats 5}
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

set bytes [expr {$size * $size * 4}]
set d [vex::raw::load -data [binary format x$bytes] -useheader 0 -width $size -height $size \
    -pixeltype float]
set dir [file join [pwd] save_bench.[pid]]
file mkdir $dir

proc best {script} {
    set best {}
    for {set i 0} {$i < $::repeats} {incr i} {
	set t [lindex [time {uplevel 1 $script}] 0]
	if {$best eq "" || $t < $best} {set best $t}
    }
    return $best
}

proc report {name us} {
    puts [format "%-28s %8.1f ms %8.0f MB/s" $name [expr {$us / 1000.0}] \
	[expr {$::bytes / 1e6 / ($us / 1e6)}]]
}

set samples [$d samples]
report "puts of the samples" [best {
    set f [open [file join $dir plain.bin] wb]
    puts -nonewline $f $samples
    close $f
}]
unset samples
foreach name {a.mha a.mhd a.nrrd a.nhdr a.hdr a.fits a.raw} {
    report "save $name" [best {$d save [file join $dir $name]}]
}
$d destroy
file delete -force $dir
exit
