# Headerless files of known layout, as scientists meet them, for the
# suites of the layout guess (rawguess.test) and rawview's layout dialog.
# Each procedure writes its file with writeBinary (common.tcl) and returns
# {path layout}, the layout a dictionary as rawguess::candidates gives it
# (pixeltype byteorder skip width height nchan planes).

# A 512 x 512 float field, little-endian: waves and a bright spot.
proc floatField {{name field.f32} {order Intel}} {
    set values {}
    for {set y 0} {$y < 512} {incr y} {
	for {set x 0} {$x < 512} {incr x} {
	    lappend values [expr {sin($x / 40.0) * cos($y / 25.0)
		+ exp(-(($x - 300) ** 2 + ($y - 200) ** 2) / 5000.0)}]
	}
    }
    set code [expr {$order eq "Intel" ? "r" : "R"}]
    list [writeBinary $name [binary format $code* $values]] [dict create pixeltype float \
	    byteorder $order skip 0 width 512 height 512 nchan 1 planes 1]
}

# A 640 x 480 camera frame of unsigned 16-bit samples (12 bits used)
# behind a 512-byte header of text padded with zeros.
proc cameraFrame {{name frame.u16}} {
    set values {}
    for {set y 0} {$y < 480} {incr y} {
	for {set x 0} {$x < 640} {incr x} {
	    lappend values [expr {int(200 + 3000 * exp(-(($x - 320) ** 2 + ($y - 240) ** 2) / 20000.0)
		+ 2 * $x)}]
	}
    }
    set header [string range "CAMERA 640 480 U16[string repeat \0 512]" 0 511]
    list [writeBinary $name $header[binary format s* $values]] [dict create pixeltype short \
	    byteorder Intel skip 512 width 640 height 480 nchan 1 planes 1]
}

# A 128 x 96 x 24 volume of signed 16-bit samples, as a CT holds them: an
# ellipsoid of tissue (0 to 700, textured) in air of -1000.
proc volume {{name volume.i16}} {
    set values {}
    for {set z 0} {$z < 24} {incr z} {
	for {set y 0} {$y < 96} {incr y} {
	    for {set x 0} {$x < 128} {incr x} {
		set r [expr {(($x - 64) / 50.0) ** 2 + (($y - 48) / 40.0) ** 2
		    + (($z - 11.5) / 16.0) ** 2}]
		lappend values [expr {$r < 1 ? int(350 + 300 * cos($x / 9.0) * sin($z / 5.0 + $y / 13.0)) : -1000}]
	    }
	}
    }
    list [writeBinary $name [binary format s* $values]] [dict create pixeltype int16 \
	    byteorder Intel skip 0 width 128 height 96 nchan 1 planes 24]
}

# The place of a layout among candidates (pixel type, byte order, skip,
# width, height and planes alike), or -1.
proc candidateIndex {candidates layout} {
    set i 0
    foreach c $candidates {
	set same 1
	foreach key {pixeltype byteorder skip width height nchan planes} {
	    if {[dict get $c $key] ne [dict get $layout $key]} {
		set same 0
	    }
	}
	if {$same} {
	    return $i
	}
	incr i
    }
    return -1
}
