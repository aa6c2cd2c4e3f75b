# rawguess.tcl --
#
#	The layouts that a headerless file may hold, guessed from its size
#	and its first bytes, and how well a layout fits a file's size. Used
#	by rawview's layout dialog; rawconvert can offer the same. Needs
#	rawtools.tcl (the pixel types and their sample sizes).
#
#	A candidate is a pixel type and byte order, a header of a size that
#	programs commonly write (skipped), and a width, height and plane count
#	whose samples fill the rest of the file exactly. They are ranked by
#	what the samples look like under them: images are smooth, so under
#	the right type and byte order neighbouring samples are close, under
#	the right width a sample is close to the one a row below, and under
#	the right plane size to the one a plane further on; a little weight
#	goes to square and common sensor sizes and to no header.

namespace eval ::rawguess {
    # Header sizes tried before the samples: none, a 512-byte block (many
    # microscope and camera formats), 1 and 2 KiB, and FITS's 2880-byte
    # block.
    variable headerSizes {0 512 1024 2048 2880}
    # Frame sizes of common cameras and scanners (width x height), which
    # count as likely as squares: VGA, XGA, SXGA, HD and full HD, the 4 MP
    # and 5.5 MP scientific CMOS sensors, 4K UHD, and the CCD sizes
    # 1392 x 1040 and 1600 x 1200.
    variable sensorSizes {
	640 480 800 600 1024 768 1280 1024 1280 720 1392 1040 1600 1200
	1920 1080 2048 2048 2560 2160 3840 2160 4096 4096
    }
    # Widths and heights considered, and the longest side over the
    # shorter that a plane may have.
    variable minSide 2
    variable maxSide 65536
    variable maxAspect 8
    # Candidates returned by default, and the most planes a candidate may
    # say (beyond, it is a one-dimensional reading of the file).
    variable shown 20
    variable maxPlanes 4096
    # Bytes of the file that the ranking reads, and the sample pairs it
    # compares for each distance.
    variable readLimit [expr {8 << 20}]
    variable pairs 250
    # The binary scan codes of each pixel type, little- and big-endian.
    variable scanCodes {
	byte {cu cu} short {su Su} int16 {s S} int32 {i I} uint32 {iu Iu}
	float {r R} double {q Q}
    }
    # What a type costs in the ranking beside its look: the rarer types a
    # little more, so that of two equally smooth readings the common one
    # comes first.
    variable typeCost {float 0 short 0 byte 0 int16 0.02 double 0.05 int32 0.1 uint32 0.12}
    # And what a header costs, and the byte order that is not this
    # machine's: a file's size must speak for them.
    variable headerCost 0.15
    variable foreignOrderCost 0.01
    # The readings whose shapes are looked at, the likeliest first (each
    # header size of the two or three likeliest types and byte orders).
    variable judged 12
}

# rawguess::fitText --
#	Says how a layout of depth planes, gap bytes apart, fits a file of
#	a size: "fits", "fits, N planes more" (the rest of the file holds
#	whole planes of the same size, each after the gap), "N bytes beyond
#	the image" or "N bytes short". Returns that text, or raises an error
#	naming a value that is no whole number or out of range.
proc rawguess::fitText {filebytes skip width height nchan pixeltype {depth 1} {gap 0}} {
    foreach {name value min} [list width $width 1 height $height 1 \
	    "number of bytes to skip" $skip 0 "number of channels" $nchan 1 \
	    "number of planes" $depth 1 "gap between planes" $gap 0] {
	if {![string is wide -strict $value]} {
	    error "The $name must be a whole number, not \"$value\"."
	}
	if {$value < $min} {
	    error "The $name must be $min or more, not \"$value\"."
	}
    }
    set plane [rawtools::planeSize $width $height $nchan $pixeltype]
    set step [expr {$plane + ($depth > 1 ? $gap : 0)}]
    set need [expr {$depth * $plane + ($depth - 1) * $gap}]
    set have [expr {$filebytes - $skip}]
    if {$have < $need} {
	return "[bytesText [expr {$need - $have}]] short"
    }
    set beyond [expr {$have - $need}]
    if {$beyond == 0} {
	return fits
    }
    if {$beyond % $step == 0} {
	set planes [expr {$beyond / $step}]
	return "fits, $planes [expr {$planes == 1 ? "plane" : "planes"}] more"
    }
    return "[bytesText $beyond] beyond the image"
}

# rawguess::bytesText --
#	Returns a count of bytes as text: "1 byte", "412 bytes".
proc rawguess::bytesText {count} {
    expr {$count == 1 ? "1 byte" : "$count bytes"}
}

# rawguess::candidates --
#	The layouts that a headerless file may hold, the likeliest first, at
#	most count of them. Returns a list of dictionaries: pixeltype,
#	byteorder, skip, width, height, nchan (1: the samples' look cannot
#	tell channels), planes (of width x height, one or more, that fill
#	the file after skip) and score (lower is likelier).
proc rawguess::candidates {path {count ""}} {
    variable readLimit
    variable shown
    if {$count eq ""} {
	set count $shown
    }
    set size [file size $path]
    set chan [open $path rb]
    try {
	set bytes [read $chan $readLimit]
    } finally {
	close $chan
    }
    rank $size $bytes $count
}

# rawguess::headerCandidate --
#	The layout that another program's header (MetaImage, ENVI, NRRD,
#	FITS) in the file or beside it gives the file's samples, as a
#	candidate of the same keys as candidates' (and header, the kind),
#	where they lie in the file as a headerless layout can read them:
#	"" for none, or for samples compressed, scaled or of a type no
#	headerless layout names.
proc rawguess::headerCandidate {path} {
    if {[catch {vex::raw::info $path} info]
	    || [dict get $info header] in {raw none}
	    || ![dict exists $info dataoffset] || [dict exists $info bscale]
	    || [file normalize [dict get $info datafile]] ne [file normalize $path]
	    || [dict get $info pixeltype] in {int64 uint64}} {
	return ""
    }
    dict create pixeltype [dict get $info pixeltype] byteorder [dict get $info byteorder] \
	skip [dict get $info dataoffset] width [dict get $info width] \
	height [dict get $info height] nchan [dict get $info channels] \
	scanorder [dict get $info scanorder] interleave [dict get $info interleave] \
	planes [dict get $info depth] depth [dict get $info depth] score -1 \
	header [dict get $info header]
}

# rawguess::rank --
#	The candidates (see candidates) of a file of a size whose first bytes
#	are given. Each reading (type, byte order, header) is scored by how
#	smooth its samples are; its shapes by how alike a sample and the one
#	a row, and a plane, further on are, and by their sizes.
proc rawguess::rank {size bytes count} {
    variable headerSizes
    variable typeCost
    variable headerCost
    variable foreignOrderCost
    variable judged
    variable memo
    array unset memo
    set readings {}
    foreach {type cost} $typeCost {
	set bytesPer [rawtools::sampleSize $type]
	set orders [expr {$bytesPer == 1 ? [list [rawtools::hostOrder]] : [rawtools::choices byteorder]}]
	foreach skip $headerSizes {
	    if {$skip >= $size || ($size - $skip) % $bytesPer != 0} {
		continue
	    }
	    set n [expr {($size - $skip) / $bytesPer}]
	    if {$n < 4} {
		continue
	    }
	    foreach order $orders {
		set r [dict create pixeltype $type byteorder $order skip $skip samples $n]
		set look [look $bytes $r]
		dict set r look $look
		dict set r score [expr {[dict get $look rough] + [dict get $look odd] + $cost
			+ ($order eq [rawtools::hostOrder] ? 0 : $foreignOrderCost)
			+ ($skip > 0 ? $headerCost : 0)}]
		lappend readings $r
	    }
	}
    }
    signedness readings
    set readings [lmap pair [lsort -real -index 0 [lmap r $readings {
	list [dict get $r score] $r
    }]] {lindex $pair 1}]
    set result {}
    set index 0
    foreach r $readings {
	# The shapes of the likeliest readings are looked at; the others
	# keep the score of a shape that shows no period.
	set judge [expr {[incr index] <= $judged}]
	set n [dict get $r samples]
	if {![info exists shapesOf($n)]} {
	    set shapesOf($n) [shapes $n]
	}
	foreach shape $shapesOf($n) {
	    lassign $shape width height planes prior
	    if {$judge} {
		set across [period $bytes $r $width]
		set down [expr {$planes > 1 ? [period $bytes $r [expr {$width * $height}]] : 0.5}]
	    } else {
		set across 1.0
		set down 1.0
	    }
	    set score [expr {[dict get $r score] + $across + $down + $prior}]
	    lappend result [list [dict get $r pixeltype] [dict get $r byteorder] \
		    [dict get $r skip] $width $height $planes $score]
	}
    }
    set result [lsort -real -index end $result]
    lmap c [lrange $result 0 [expr {$count - 1}]] {
	lassign $c type order skip width height planes score
	dict create pixeltype $type byteorder $order skip $skip width $width \
		height $height nchan 1 planes $planes score [format %.3f $score]
    }
}

# rawguess::signedness --
#	Of two readings of the same bytes as a signed and an unsigned type
#	(int16 and short, int32 and uint32), raises the score of the one
#	whose samples span the wider range: negative numbers read unsigned,
#	or large ones read signed, wrap round to the far end.
proc rawguess::signedness {readingsVar} {
    upvar 1 $readingsVar readings
    set span {}
    foreach r $readings {
	dict set span [list [dict get $r pixeltype] [dict get $r byteorder] [dict get $r skip]] \
		[dict get $r look span]
    }
    set i 0
    foreach r $readings {
	set twin [dict get {short int16 int16 short int32 uint32 uint32 int32 x x} \
		[expr {[dict get $r pixeltype] in {short int16 int32 uint32} ? [dict get $r pixeltype] : "x"}]]
	set key [list $twin [dict get $r byteorder] [dict get $r skip]]
	if {$twin ne "x" && [dict exists $span $key]
		&& [dict get $r look span] > 1.5 * [dict get $span $key]} {
	    dict set r score [expr {[dict get $r score] + 0.3}]
	    lset readings $i $r
	}
	incr i
    }
}

# rawguess::shapes --
#	The widths, heights and plane counts whose product is a number of
#	samples: squares and sensor sizes (of one or more planes), every
#	plane of one image no longer than maxAspect times its width or
#	height, and volumes of planes no more than four times as long as
#	wide. Returns a list of {width height planes prior}, the prior a
#	small score for the sizes alone.
proc rawguess::shapes {n} {
    variable sensorSizes
    variable minSide
    variable maxSide
    variable maxAspect
    variable maxPlanes
    set known {}
    foreach {w h} $sensorSizes {
	dict set known $w,$h 1
    }
    set result {}
    set divisors [lmap d [divisors $n] {
	expr {$d >= $minSide && $d <= $maxSide ? $d : [continue]}
    }]
    foreach w $divisors {
	set rest [expr {$n / $w}]
	foreach h $divisors {
	    if {$rest % $h != 0} {
		continue
	    }
	    set planes [expr {$rest / $h}]
	    set aspect [expr {abs(log(double($w) / $h) / log(2))}]
	    set square [expr {$w == $h}]
	    set sensor [dict exists $known $w,$h]
	    if {$planes > $maxPlanes} {
		continue
	    }
	    if {$planes == 1} {
		if {$aspect > log($maxAspect) / log(2) && !$sensor} {
		    continue
		}
	    } elseif {$aspect > 2 && !$sensor} {
		continue
	    } elseif {$w < 8 || $h < 8} {
		continue
	    }
	    # Of a landscape and a portrait plane, cameras make the first.
	    set prior [expr {0.1 * $aspect + 0.02 * log($planes) / log(2) + ($h > $w ? 0.01 : 0)}]
	    if {$sensor || ($square && ($w & ($w - 1)) == 0)} {
		set prior [expr {$prior - 0.15}]
	    } elseif {$square} {
		set prior [expr {$prior - 0.1}]
	    }
	    lappend result [list $w $h $planes $prior]
	}
    }
    return $result
}

# rawguess::divisors --
#	Returns the divisors of a positive whole number, ascending.
proc rawguess::divisors {n} {
    set low {}
    set high {}
    for {set d 1} {$d * $d <= $n} {incr d} {
	if {$n % $d == 0} {
	    lappend low $d
	    if {$d * $d != $n} {
		set high [linsert $high 0 [expr {$n / $d}]]
	    }
	}
    }
    concat $low $high
}

# rawguess::sample --
#	The sample at an index of a reading (a dictionary with pixeltype,
#	byteorder and skip) of the first bytes of a file, or "" when it lies
#	beyond them or is no finite number of a sensible size (a float
#	reading of bytes that are none gives NaN or extreme exponents).
proc rawguess::sample {bytes reading index} {
    variable scanCodes
    set type [dict get $reading pixeltype]
    set code [lindex [dict get $scanCodes $type] \
	    [expr {[dict get $reading byteorder] eq "Intel" ? 0 : 1}]]
    set at [expr {[dict get $reading skip] + $index * [rawtools::sampleSize $type]}]
    if {![binary scan $bytes @${at}$code v]} {
	return ""
    }
    if {$type in {float double} && ($v != $v || abs($v) > 1e30)} {
	return ""
    }
    return $v
}

# rawguess::positions --
#	The indexes of the first samples of the pairs compared at a distance,
#	spread evenly over the samples read, of which the second lies within
#	them too. Returns the list (empty when no pair fits).
proc rawguess::positions {available distance} {
    variable pairs
    set room [expr {$available - $distance}]
    if {$room < 1} {
	return {}
    }
    # Spread evenly, each moved within its step by the golden ratio's
    # multiples, so that the pairs do not all fall in one column.
    set step [expr {max(1.0, double($room) / $pairs)}]
    set result {}
    for {set k 0} {$k < $pairs} {incr k} {
	set at [expr {int(($k + fmod($k * 0.6180339887, 1.0)) * $step)}]
	if {$at >= $room} {
	    break
	}
	lappend result $at
    }
    return $result
}

# rawguess::look --
#	How a reading's samples look: rough, the mean difference of
#	neighbouring samples over that of samples far apart (near 0 for an
#	image read right, near 1 for noise); odd, how many of the samples are
#	no sensible number (NaN, infinite, beyond 1e30, or for floats a
#	subnormal, which arises from integers read as floats), scaled to 3;
#	span, the range of the samples; spread, the mean difference of
#	samples far apart. Returns a dictionary of the four.
proc rawguess::look {bytes reading} {
    set available [available $bytes $reading]
    set indexes [positions $available 1]
    set values {}
    set odd 0
    set type [dict get $reading pixeltype]
    foreach i $indexes {
	set v [sample $bytes $reading $i]
	if {$v eq "" || ($type in {float double} && $v != 0 && abs($v) < 1e-30)} {
	    incr odd
	    continue
	}
	lappend values $v
    }
    set total [llength $indexes]
    set oddShare [expr {$total ? 3.0 * $odd / $total : 3.0}]
    if {[llength $values] < 2} {
	return [dict create rough 1.0 odd $oddShare span 0 spread 0]
    }
    # Far apart: each sample against the one half the list further on.
    set half [expr {[llength $values] / 2}]
    set far 0.0
    for {set k 0} {$k < $half} {incr k} {
	set far [expr {$far + abs([lindex $values $k] - [lindex $values [expr {$k + $half}]])}]
    }
    set far [expr {$far / $half}]
    set span [expr {double([tcl::mathfunc::max {*}$values]) - [tcl::mathfunc::min {*}$values]}]
    set near [pairDifference $bytes $reading 1 $available]
    set rough [expr {$far > 0 && $near ne "" ? min(1.5, $near / $far) : 0.5}]
    dict create rough $rough odd $oddShare span $span spread $far
}

# rawguess::available --
#	The samples of a reading that lie within the bytes read.
proc rawguess::available {bytes reading} {
    expr {max(0, ([string length $bytes] - [dict get $reading skip])
	      / [rawtools::sampleSize [dict get $reading pixeltype]])}
}

# rawguess::pairDifference --
#	The mean difference of samples a distance apart, over the pairs of
#	positions; "" when no pair of finite samples fits in the bytes read.
proc rawguess::pairDifference {bytes reading distance available} {
    set sum 0.0
    set used 0
    foreach i [positions $available $distance] {
	set a [sample $bytes $reading $i]
	set b [sample $bytes $reading [expr {$i + $distance}]]
	if {$a ne "" && $b ne ""} {
	    set sum [expr {$sum + abs($a - $b)}]
	    incr used
	}
    }
    expr {$used ? $sum / $used : ""}
}

# rawguess::period --
#	How likely a distance is a period of a reading's samples (a width, or
#	the size of a plane): a sample is alike the one that distance further
#	on, and less so the one half as far (half a row or half a plane
#	further on). Returns about 0 for a period and 1 or more otherwise:
#	half the mean difference at the distance over that at half of it, and
#	half that over the difference of samples far apart, so that of a
#	period and its multiples the shortest comes first.
proc rawguess::period {bytes reading distance} {
    set d [distance $bytes $reading $distance]
    set half [distance $bytes $reading [expr {max(1, $distance / 2)}]]
    expr {0.5 * ($half > 0 ? min(1.5, $d / $half) : 1.0) + 0.5 * $d}
}

# rawguess::distance --
#	How alike the samples of a reading are a distance apart (a width: a
#	row further on; a plane's size: a plane further on), as their mean
#	difference over that of samples far apart: near 0 when the distance
#	is a period of the image, near 1 when it is not. Remembered for the
#	reading until the next rank; 0.5 when the bytes read are too few to tell.
proc rawguess::distance {bytes reading distance} {
    variable memo
    set key [list [dict get $reading pixeltype] [dict get $reading byteorder] \
	    [dict get $reading skip] $distance]
    if {[info exists memo($key)]} {
	return $memo($key)
    }
    set far [dict get $reading look spread]
    set d [pairDifference $bytes $reading $distance [available $bytes $reading]]
    set value [expr {$d eq "" || $far <= 0 ? 0.5 : min(1.5, $d / $far)}]
    set memo($key) $value
}
