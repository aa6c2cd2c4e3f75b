# The figures of bench/region_read.sh: lib folder, work folder, runs.
lassign $argv lib work runs
set auto_path [linsert $auto_path 0 $lib]
package require vex::raw
wm withdraw .

# The best of runs timings of a script, in milliseconds.
proc best {runs script} {
    set best Inf
    for {set i 0} {$i < $runs} {incr i} {
	set t [lindex [time {uplevel 1 $script}] 0]
	set best [expr {min($best, $t / 1000.0)}]
    }
    return $best
}

# 163840 x 163840 floats: 100 GiB, with the rows of the region written.
set w 163840
set big [file join $work big.f32]
close [open $big w]
exec truncate -s [expr {$w * $w * 4}] $big
set f [open $big r+]
fconfigure $f -translation binary
set row [binary format r1024 [lrepeat 1024 0.5]]
set x0 80000
set y0 90000
for {set y $y0} {$y < $y0 + 1024} {incr y} {
    seek $f [expr {(wide($y) * $w + $x0) * 4}]
    puts -nonewline $f $row
}
close $f
set small [file join $work small.f32]
set f [open $small wb]
puts -nonewline $f [string repeat $row 1024]
close $f

image create photo p
set bigFormat [list raw -useheader 0 -width $w -height $w -pixeltype float -min 0 -max 1]
set smallFormat [list raw -useheader 0 -width 1024 -height 1024 -pixeltype float -min 0 -max 1]
p read $big -format $bigFormat -from $x0 $y0 [expr {$x0 + 1024}] [expr {$y0 + 1024}]
p read $small -format $smallFormat
set tBig [best $runs {
    p read $big -format $bigFormat -from $x0 $y0 [expr {$x0 + 1024}] [expr {$y0 + 1024}]
}]
set tSmall [best $runs {p read $small -format $smallFormat}]
puts [format "1024^2 region of a 100 GiB float plane: %.2f ms" $tBig]
puts [format "1024^2 float file, whole:               %.2f ms" $tSmall]
puts [format "ratio (target <= 1.1):                  %.2f" [expr {$tBig / $tSmall}]]
exit
