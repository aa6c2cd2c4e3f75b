# Times photo writes in the raw format against Tk's own PPM writer, on one
# SIZE x SIZE colour photo, to a file and to string data.
#
#   wish write_bench.tcl LIBDIR ?SIZE? ?REPEATS?
#
# Prints one line per case: the format, the target and the best of REPEATS
# wall-clock times in milliseconds.

lassign $argv libDir size repeats
if {$size eq ""} {set size 4096}
if {$repeats eq ""} {set repeats 5}
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

# A photo with varied pixels, built from a small tile repeated by Tk.
set tile [image create photo -width 256 -height 256]
set rows {}
for {set y 0} {$y < 256} {incr y} {
    set row {}
    for {set x 0} {$x < 256} {incr x} {
	lappend row [format #%02x%02x%02x $x $y [expr {($x ^ $y) & 255}]]
    }
    lappend rows $row
}
$tile put $rows
set img [image create photo -width $size -height $size]
$img copy $tile -to 0 0 $size $size

set dir [file join [pwd] write_bench.[pid]]
file mkdir $dir

proc best {script} {
    set best {}
    for {set i 0} {$i < $::repeats} {incr i} {
	set t [lindex [time {uplevel 1 $script}] 0]
	if {$best eq "" || $t < $best} {set best $t}
    }
    return [format %.1f [expr {$best / 1000.0}]]
}

set ppm [file join $dir out.ppm]
set raw [file join $dir out.raw]
puts "photo ${size}x${size}, best of $repeats (ms)"
puts "file   ppm          [best {$img write $ppm -format ppm}]"
puts "file   raw -nchan 3 [best {$img write $raw -format {raw -nchan 3}}]"
puts "file   raw -nchan 1 [best {$img write $raw -format raw}]"
puts "file   raw -nchan 4 [best {$img write $raw -format {raw -nchan 4}}]"
puts "string ppm          [best {$img data -format ppm}]"
puts "string raw -nchan 3 [best {$img data -format {raw -nchan 3}}]"
puts "sizes: ppm [file size $ppm] bytes, raw -nchan 4 [file size $raw] bytes"

file delete -force $dir
exit 0
