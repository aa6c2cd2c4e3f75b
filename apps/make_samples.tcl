# make_samples.tcl --
#
#	Writes a small set of RAW sample images, built in plain Tcl with
#	[binary format]: a float image with a smooth gradient, a bright spot
#	and a few NaN samples; a 16-bit big-endian image; an RGB byte image
#	stored bottom-up; a headerless float image; and, when asked, a large
#	float image (4096 x 4096) with a patch of NaN and a few infinities.
#
#	Usage: tclsh make_samples.tcl DIR ?--large?
#	Prints one line per sample: the file, a tab, and the format options
#	that read it.

namespace eval ::samples {
    # Pixels whose float sample is NaN in the gradient image.
    variable nanPixels {{5 5} {50 40} {90 60}}
    # The large image: its side, its rectangle of NaN {x0 y0 x1 y1}, x1 and
    # y1 excluded, and its infinite samples {x y value}.
    variable largeSide 4096
    variable largeNanPatch {600 3000 856 3128}
    variable largeInfinities {{100 100 Inf} {4000 200 Inf} {2048 2048 Inf} {300 3900 -Inf} {3500 3500 -Inf}}
}

# samples::header --
#	Returns the seven header lines of a RAW file.
proc samples::header {width height nchan byteOrder scanOrder pixelType} {
    return "Magic=RAW\nWidth=$width\nHeight=$height\nNumChan=$nchan\nByteOrder=$byteOrder\nScanOrder=$scanOrder\nPixelType=$pixelType\n"
}

# samples::writeFile --
#	Writes bytes to a file in binary mode.
proc samples::writeFile {path bytes} {
    set chan [open $path wb]
    puts -nonewline $chan $bytes
    close $chan
}

# samples::gradient --
#	Returns the samples of the float image, rows top-down: a gradient
#	from 0 to 120 with a bright spot of about 400 near (70, 20) and NaN
#	at the pixels of nanPixels.
proc samples::gradient {width height} {
    variable nanPixels
    set values {}
    for {set y 0} {$y < $height} {incr y} {
	for {set x 0} {$x < $width} {incr x} {
	    set v [expr {100.0 * $x / ($width - 1) + 20.0 * $y / ($height - 1)}]
	    set v [expr {$v + 400.0 * exp(-(($x - 70) ** 2 + ($y - 20) ** 2) / 18.0)}]
	    if {[list $x $y] in $nanPixels} {
		set v NaN
	    }
	    lappend values $v
	}
    }
    return $values
}

# samples::rings --
#	Returns the samples of the 16-bit image, rows top-down: concentric
#	rings between 1000 and 61000.
proc samples::rings {width height} {
    set values {}
    for {set y 0} {$y < $height} {incr y} {
	for {set x 0} {$x < $width} {incr x} {
	    set r [expr {hypot($x - $width / 2.0, $y - $height / 2.0)}]
	    lappend values [expr {1000 + int(30000 * (1 + cos($r / 3.0)))}]
	}
    }
    return $values
}

# samples::colours --
#	Returns the samples of the RGB byte image, rows top-down, three per
#	pixel: red across, green down, blue in 8 by 8 squares.
proc samples::colours {width height} {
    set values {}
    for {set y 0} {$y < $height} {incr y} {
	for {set x 0} {$x < $width} {incr x} {
	    lappend values [expr {$x * 255 / ($width - 1)}] \
		[expr {$y * 255 / ($height - 1)}] \
		[expr {(($x / 8 + $y / 8) % 2) ? 200 : 40}]
	}
    }
    return $values
}

# samples::waves --
#	Returns the samples of the headerless float image, rows top-down.
proc samples::waves {width height} {
    set values {}
    for {set y 0} {$y < $height} {incr y} {
	for {set x 0} {$x < $width} {incr x} {
	    lappend values [expr {sin($x / 6.0) * cos($y / 5.0)}]
	}
    }
    return $values
}

# samples::largeRow --
#	Returns the bytes of row y of the large float image (Intel order):
#	broad waves, a bright hill near (2900, 1100) and fine ripples, each a
#	product of a function of x (the lists fa, fb, fc) and one of y, so
#	that a row costs one multiply-add per term and pixel; NaN over the
#	patch and the infinities where they lie. The infinities go in as
#	bytes: [binary format r] turns an infinite value into the largest
#	finite float.
proc samples::largeRow {y fa fb fc} {
    variable largeNanPatch
    variable largeInfinities
    set ga [expr {100.0 * cos($y / 250.0)}]
    set gb [expr {400.0 * exp(-((($y - 1100) / 500.0) ** 2))}]
    set gc [expr {8.0 * cos($y / 11.0)}]
    set row [lmap a $fa b $fb c $fc {expr {$a * $ga + $b * $gb + $c * $gc}}]
    lassign $largeNanPatch x0 y0 x1 y1
    if {$y >= $y0 && $y < $y1} {
	set row [lreplace $row $x0 [expr {$x1 - 1}] {*}[lrepeat [expr {$x1 - $x0}] NaN]]
    }
    set bytes [binary format r* $row]
    foreach inf $largeInfinities {
	lassign $inf x iy value
	if {$iy == $y} {
	    set at [expr {4 * $x}]
	    set bytes [string replace $bytes $at [expr {$at + 3}] \
		    [binary format iu [expr {$value > 0 ? 0x7f800000 : 0xff800000}]]]
	}
    }
    return $bytes
}

# samples::writeLarge --
#	Writes the large float image (Intel, top-down) row by row to a file,
#	of largeSide pixels square or of another side (the benchmark's).
proc samples::writeLarge {path {side ""}} {
    variable largeSide
    set n [expr {$side eq "" ? $largeSide : $side}]
    set xs [lsearch -all [lrepeat $n 0] *]
    set fa [lmap x $xs {expr {sin($x / 300.0)}}]
    set fb [lmap x $xs {expr {exp(-((($x - 2900) / 500.0) ** 2))}}]
    set fc [lmap x $xs {expr {sin($x / 9.0)}}]
    set chan [open $path wb]
    try {
	puts -nonewline $chan [header $n $n 1 Intel TopDown float]
	for {set y 0} {$y < $n} {incr y} {
	    puts -nonewline $chan [largeRow $y $fa $fb $fc]
	}
    } finally {
	close $chan
    }
}

# samples::bottomUp --
#	Returns the rows of a top-down sample list in reverse order.
proc samples::bottomUp {values rowLength} {
    set rows {}
    for {set i [expr {[llength $values] - $rowLength}]} {$i >= 0} {incr i -$rowLength} {
	lappend rows {*}[lrange $values $i [expr {$i + $rowLength - 1}]]
    }
    return $rows
}

# samples::write --
#	Writes the four samples into a folder (created when missing), and the
#	large one when asked. Returns a list of {file options} pairs, the
#	options being those that read the file as "raw".
proc samples::write {dir {large 0}} {
    file mkdir $dir
    set made {}

    set path [file join $dir gradient_float.raw]
    writeFile $path [header 96 64 1 Intel TopDown float][binary format r* [gradient 96 64]]
    lappend made [list $path {}]

    set path [file join $dir rings_short.raw]
    writeFile $path [header 80 60 1 Motorola TopDown short][binary format S* [rings 80 60]]
    lappend made [list $path {}]

    set path [file join $dir colours_bottomup.raw]
    writeFile $path [header 64 48 3 Intel BottomUp byte][binary format c* \
	    [bottomUp [colours 64 48] [expr {64 * 3}]]]
    lappend made [list $path {}]

    set path [file join $dir waves_headerless.f32]
    writeFile $path [binary format r* [waves 40 30]]
    lappend made [list $path {-useheader 0 -width 40 -height 30 -nchan 1 -pixeltype float -byteorder Intel}]

    if {$large} {
	set path [file join $dir large_float.raw]
	writeLarge $path
	lappend made [list $path {}]
    }
    return $made
}

if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    if {[llength $::argv] ni {1 2} || ([llength $::argv] == 2 && [lindex $::argv 1] ne "--large")} {
	puts stderr "usage: tclsh make_samples.tcl DIR ?--large?"
	exit 1
    }
    foreach sample [samples::write [lindex $::argv 0] [expr {[llength $::argv] == 2}]] {
	puts [join $sample \t]
    }
}
