# rawview_stretch.tcl --
#
#	The display curve of rawview: the stretch chooser and its parameter,
#	the map options they add, the curve drawn over the histogram and the
#	colour bar's value labels, which follow the curve. The curves
#	themselves are map's: the view, the plotted curve and the refusals of
#	a parameter all come from it. Sourced by rawview.tcl.

namespace eval ::rawview {
    # The curves that map's -stretch takes, in the chooser's order.
    variable stretches {linear log sqrt square asinh sinh histeq}
    # Quantiles of a channel that a histogram-equalising curve is drawn
    # and labelled from: at 0, 1/32, ... 1 of its finite samples.
    variable histEqSteps 32
}

# rawview::stretchTakesParam --
#	Returns 1 for a curve that takes a parameter (-stretchparam).
proc rawview::stretchTakesParam {stretch} {
    expr {$stretch in {log asinh sinh}}
}

# rawview::stretchOptions --
#	Returns the map options of the chosen curve: -stretch, always (the
#	view follows the chooser, never a default the load took) and, where
#	one was given for a curve that takes it, -stretchparam.
proc rawview::stretchOptions {} {
    variable S
    set opts [list -stretch $S(stretch)]
    if {[stretchTakesParam $S(stretch)] && $S(stretchParam) ne ""} {
	lappend opts -stretchparam $S(stretchParam)
    }
    return $opts
}

# rawview::stretchProblem --
#	Returns "" when map takes the curve and parameter, otherwise map's
#	own message: the rule is map's, asked of a one-row image.
proc rawview::stretchProblem {stretch param} {
    set opts [list -stretch $stretch]
    if {$param ne ""} {
	lappend opts -stretchparam $param
    }
    set src [vex::raw::load -data [binary format f 0] -useheader 0 -width 1 -height 1 \
	    -pixeltype float -byteorder [rawtools::hostOrder] -uuencode 0]
    set p [image create photo]
    try {
	if {[catch {$src map $p {*}$opts} msg]} {
	    return $msg
	}
	return ""
    } finally {
	image delete $p
	$src destroy
    }
}

# rawview::commandLineStretch --
#	Returns the curve and parameter that --stretch and --stretchparam of
#	the command line (cfg, of parseArgs) choose: linear and "" unless given.
proc rawview::commandLineStretch {cfg} {
    list [expr {[dict exists $cfg stretch] ? [dict get $cfg stretch] : "linear"}] \
	    [expr {[dict exists $cfg stretchparam] ? [dict get $cfg stretchparam] : ""}]
}

# rawview::initialStretch --
#	Takes a curve and parameter of the command line, which map takes
#	(main refuses any other), into the chooser and the entry.
proc rawview::initialStretch {stretch param} {
    variable S
    variable stretches
    set S(stretch) [lsearch -inline -exact $stretches $stretch]
    if {$S(stretch) eq ""} {
	# A unique prefix, as map takes it.
	set S(stretch) [lsearch -inline -glob $stretches $stretch*]
    }
    if {[stretchTakesParam $S(stretch)]} {
	set S(stretchParam) $param
	set S(stretchParamText) $param
    }
    updateStretchControls
}

# rawview::setStretch --
#	The stretch chooser: shows the image through another curve, with the
#	parameter entry enabled for a curve that takes one (its text kept,
#	or the curve's default when it is empty). A parameter the new curve
#	refuses is dropped, and the note says so.
proc rawview::setStretch {stretch} {
    variable S
    set S(stretch) $stretch
    set S(note) ""
    if {[stretchTakesParam $stretch] && $S(stretchParam) ne ""
	    && [set problem [stretchProblem $stretch $S(stretchParam)]] ne ""} {
	set S(note) "$problem: the default is used."
	set S(stretchParam) ""
	set S(stretchParamText) ""
    }
    updateStretchControls
    mappingChanged
}

# rawview::setStretchParam --
#	Takes the parameter entry (empty: the curve's default): a value map
#	refuses is explained and changes nothing. Returns 1 when taken.
proc rawview::setStretchParam {text} {
    variable S
    set text [string trim $text]
    if {![hasMapping] || ![stretchTakesParam $S(stretch)]} {
	return 0
    }
    if {$text ne ""} {
	set problem [stretchProblem $S(stretch) $text]
	if {$problem ne ""} {
	    set S(note) $problem
	    return 0
	}
    }
    set S(note) ""
    set S(stretchParam) $text
    set S(stretchParamText) $text
    mappingChanged
    return 1
}

# rawview::updateStretchControls --
#	Enables the stretch chooser where the samples are mapped and the
#	parameter entry where the chosen curve takes one.
proc rawview::updateStretchControls {} {
    variable S
    set r2 [w map].r2
    $r2.stretch state [expr {[hasMapping] ? "!disabled" : "disabled"}]
    $r2.stretchParam state [expr {[hasMapping] && [stretchTakesParam $S(stretch)]
	    ? "!disabled" : "disabled"}]
}

# rawview::windowOptions --
#	Returns the map options that normalise the current channel over a
#	window lo..hi as the view does: a window of 0 to 0 as 0 to the least
#	float above 0 (see mappingOptions).
proc rawview::windowOptions {lo hi} {
    variable S
    if {$lo == 0 && $hi == 0} {
	set hi 1e-45
    }
    list -min $lo -max $hi -gamma $S(gamma)
}

# rawview::curveBytes --
#	Returns the bytes that map gives the values in the list under the
#	current channel's window, gamma and the chosen curve (not histeq,
#	whose curve comes from the image's own samples): a one-row float
#	image of them, mapped and read back.
proc rawview::curveBytes {values} {
    variable S
    set n [llength $values]
    set src [vex::raw::load -data [binary format f* $values] -useheader 0 -width $n \
	    -height 1 -pixeltype float -byteorder [rawtools::hostOrder] -uuencode 0]
    set p [image create photo]
    try {
	$src map $p {*}[windowOptions {*}[currentWindow]] {*}[stretchOptions]
	set row [lindex [$p data] 0]
	lmap colour $row {scan [string range $colour 1 2] %x}
    } finally {
	image delete $p
	$src destroy
    }
}

# rawview::histEqQuantiles --
#	Returns the quantiles of the current channel's finite samples (of
#	the plane shown) at 0, 1/histEqSteps, ... 1, asked of the image once
#	and kept by the loaded channel that holds it and the plane; {} when
#	it has none.
proc rawview::histEqQuantiles {} {
    variable S
    variable histEqSteps
    set key [list [keptChannel $S(channel)] $S(plane)]
    if {![dict exists $S(quantiles) $key]} {
	set q {}
	set plane [lindex $S(planeStats) $S(channel)]
	if {[dict get [lindex $S(stats) $S(channel)] count] > 0
		&& ($plane eq "" || [dict get $plane count] > 0)} {
	    for {set i 0} {$i <= $histEqSteps} {incr i} {
		lappend q [$S(raw) percentile [expr {100.0 * $i / $histEqSteps}] \
			-channel [keptChannel $S(channel)] {*}[planeOptions]]
	    }
	}
	dict set S(quantiles) $key $q
    }
    dict get $S(quantiles) $key
}

# rawview::histEqInput --
#	Returns the sample value at which the histogram-equalising curve of
#	the current channel over the window lo..hi reaches the quantile q:
#	q clamped into the window, where map's curve (as astropy's) puts its
#	knots, which it spreads over 0..1 from the least to the greatest
#	clamped sample (first and last the least and greatest quantile).
proc rawview::histEqInput {q first last lo hi} {
    set clamp {{v lo hi} {expr {min(max(double($v), $lo), $hi)}}}
    set q [apply $clamp $q $lo $hi]
    set a [apply $clamp $first $lo $hi]
    set b [apply $clamp $last $lo $hi]
    if {$b <= $a || $hi <= $lo} {
	return $q
    }
    expr {$lo + ($q - $a) / ($b - $a) * ($hi - double($lo))}
}

# rawview::asinh --
#	Returns the inverse hyperbolic sine of x, which expr lacks.
proc rawview::asinh {x} {
    expr {$x < 0 ? -[asinh [expr {-$x}]] : log($x + sqrt($x * $x + 1.0))}
}

# rawview::curveInverse --
#	Returns the normalised value t (0..1) at which a curve other than
#	histeq gives y (0..1): the inverse of log(a t + 1) / log(a + 1),
#	sqrt, square, asinh(t / a) / asinh(1 / a) and sinh(t / a) /
#	sinh(1 / a), a the curve's parameter.
proc rawview::curveInverse {stretch a y} {
    switch -- $stretch {
	log {expr {(exp($y * log($a + 1.0)) - 1.0) / $a}}
	sqrt {expr {$y * $y}}
	square {expr {sqrt($y)}}
	asinh {expr {$a * sinh($y * [asinh [expr {1.0 / $a}]])}}
	sinh {expr {$a * [asinh [expr {$y * sinh(1.0 / $a)}]]}}
	default {expr {double($y)}}
    }
}

# rawview::stretchParamValue --
#	Returns the parameter the chosen curve goes by: the one given, or
#	map's default (1000 for log, 0.1 for asinh, 1/3 for sinh).
proc rawview::stretchParamValue {} {
    variable S
    if {$S(stretchParam) ne ""} {
	return [expr {double($S(stretchParam))}]
    }
    dict get {log 1000.0 asinh 0.1 sinh 0.3333333333333333} $S(stretch)
}

# rawview::barValue --
#	Returns the sample value that the chosen curve maps to place p (0 to
#	1) of the colour bar, whose places are the curve's values before the
#	gamma, for the window lo..hi.
proc rawview::barValue {p lo hi} {
    variable S
    variable histEqSteps
    if {$S(stretch) eq "histeq"} {
	set q [histEqQuantiles]
	if {$q eq ""} {
	    return [expr {$lo + $p * ($hi - double($lo))}]
	}
	set i [expr {int(round($p * $histEqSteps))}]
	return [histEqInput [lindex $q $i] [lindex $q 0] [lindex $q end] $lo $hi]
    }
    set a [expr {[stretchTakesParam $S(stretch)] ? [stretchParamValue] : 0.0}]
    expr {$lo + [curveInverse $S(stretch) $a $p] * ($hi - double($lo))}
}

# rawview::barScale --
#	Returns the colour bar's scale for a window lo..hi: barLabels under
#	the linear curve, else a label at each quarter of the bar with the
#	value the curve maps there (barValue), in four significant digits.
proc rawview::barScale {lo hi} {
    variable S
    if {$S(stretch) eq "linear" || ![hasMapping] || $lo == $hi} {
	return [barLabels $lo $hi]
    }
    set result {}
    foreach t {0 0.25 0.5 0.75 1} {
	set text [format %.4g [barValue $t $lo $hi]]
	if {$text eq "-0"} {
	    set text 0
	}
	lappend result $t $text
    }
    return $result
}

# rawview::curvePoints --
#	Returns the curve of the current channel as pairs of a value and the
#	byte map gives it, over the histogram's range: at every histogram
#	pixel, through map; for histeq, at the quantiles its knots lie at,
#	their bytes interpolated as the curve is, then the gamma.
proc rawview::curvePoints {} {
    variable S
    variable histEqSteps
    lassign [histGeometry [histPath]] left width
    if {$S(stretch) eq "histeq"} {
	set q [histEqQuantiles]
	lassign [currentWindow] lo hi
	lassign [histRange] axisLo axisHi
	set points [list $axisLo 0]
	for {set i 0} {$i <= $histEqSteps && $q ne ""} {incr i} {
	    set v [histEqInput [lindex $q $i] [lindex $q 0] [lindex $q end] $lo $hi]
	    set y [expr {(double($i) / $histEqSteps) ** (1.0 / $S(gamma))}]
	    lappend points $v [expr {255.0 * $y}]
	}
	return [lappend points $axisHi 255]
    }
    set values {}
    for {set i 0} {$i <= $width} {incr i} {
	lappend values [xToValue [expr {$left + $i}]]
    }
    set points {}
    foreach v $values b [curveBytes $values] {
	lappend points $v $b
    }
    return $points
}

# rawview::drawCurve --
#	Plots the chosen curve (with the gamma) over the histogram of the
#	current channel: the byte each value maps to, 0 at the bottom and
#	255 at the top of the canvas, above the tallest bin's top, which the
#	curve then leaves in view.
proc rawview::drawCurve {} {
    variable S
    set hc [histPath]
    $hc delete curve
    if {$S(raw) eq "" || ![hasMapping] || $S(nomap)
	    || [dict get [lindex $S(stats) $S(channel)] count] == 0} {
	return
    }
    lassign [histGeometry $hc] left width height
    set coords {}
    foreach {v b} [curvePoints] {
	lappend coords [valueToX $v] [expr {$height - ($height - 1) * $b / 255.0}]
    }
    if {[llength $coords] >= 4} {
	$hc create line $coords -fill darkorange -width 1 -tags curve
    }
}
