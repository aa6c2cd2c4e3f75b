# make_stretch_picture.tcl --
#
#	Makes doc/stretches.png, the picture of the README: one synthetic
#	galaxy field (a sky of noise about 100, a few stars of peaks from 30
#	to 20000, an elliptical galaxy with a faint halo, and a dead column
#	of NaN) mapped by the package itself under each curve over its
#	measured range, the tiles side by side in one photo written by Tk's
#	PNG writer. The field comes from a fixed generator, so that the
#	picture is the same on every run.
#
#	scripts/with-display.sh wish doc/make_stretch_picture.tcl LIBDIR OUT.png

lassign $argv libDir out
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

set width 176
set height 144
set stretches {linear log sqrt square asinh sinh histeq}
set gap 4

# A uniform number in 0..1 from a linear congruential generator.
set seed 20270102
proc uniform {} {
    set ::seed [expr {(1103515245 * $::seed + 12345) % 2147483648}]
    expr {$::seed / 2147483648.0}
}

# The field, row by row: sky noise (a sum of four uniform numbers, about
# normal), stars of Gaussian profile, the galaxy's exponential disc and
# halo, the dead column.
set stars {}
for {set i 0} {$i < 40} {incr i} {
    lappend stars [expr {[uniform] * $width}] [expr {[uniform] * $height}] \
	[expr {30.0 * 10 ** (2.8 * [uniform])}]
}
lappend stars 130.0 40.0 20000.0
set values {}
for {set y 0} {$y < $height} {incr y} {
    for {set x 0} {$x < $width} {incr x} {
	set v [expr {100.0 + 6.0 * ([uniform] + [uniform] + [uniform] + [uniform] - 2.0)}]
	foreach {sx sy peak} $stars {
	    set r2 [expr {($x - $sx) ** 2 + ($y - $sy) ** 2}]
	    if {$r2 < 100} {
		set v [expr {$v + $peak * exp(-$r2 / 3.0)}]
	    }
	}
	# The galaxy: tilted, flattened, its disc and a halo ten times wider.
	set dx [expr {$x - 70.0}]
	set dy [expr {$y - 80.0}]
	set u [expr {0.8 * $dx + 0.6 * $dy}]
	set w [expr {(-0.6 * $dx + 0.8 * $dy) / 0.45}]
	set r [expr {sqrt($u * $u + $w * $w)}]
	set v [expr {$v + 1500.0 * exp(-$r / 6.0) + 25.0 * exp(-$r / 30.0)}]
	if {$x == 150 && $y > 90} {
	    set v NaN
	}
	lappend values $v
    }
}
set raw [vex::raw::load -data [binary format f* $values] -useheader 0 -width $width \
	-height $height -pixeltype float -byteorder \
	[expr {$tcl_platform(byteOrder) eq "littleEndian" ? "little" : "big"}] -uuencode 0]

set n [llength $stretches]
set sheet [image create photo -width [expr {$n * $width + ($n - 1) * $gap}] -height $height]
$sheet put #ffffff -to 0 0 [image width $sheet] $height
set tile [image create photo]
set x 0
foreach s $stretches {
    $raw map $tile -stretch $s
    $sheet copy $tile -to $x 0
    incr x [expr {$width + $gap}]
}
$sheet write $out -format png
puts "$out: [image width $sheet] x [image height $sheet], left to right: [join $stretches {, }]"
$raw destroy
exit 0
