# rawview_mapping.tcl --
#
#	The mapping of rawview: the window of each channel, gamma, colour map
#	and NaN colour and the controls that set them (entries, slider,
#	reset, percentile auto-contrast); the histogram of the current channel
#	with its draggable markers and the colour bar with its value scale.
#	Sourced by rawview.tcl.

# rawview::measuredRange --
#	Sets the window of every channel to its measured range: the minimum
#	and maximum of its finite samples (0 to 0, which maps as the format
#	measures, when it has none).
proc rawview::measuredRange {} {
    variable S
    set S(mins) {}
    set S(maxs) {}
    foreach st $S(stats) {
	if {[dict get $st count] > 0} {
	    lappend S(mins) [expr {double([dict get $st min])}]
	    lappend S(maxs) [expr {double([dict get $st max])}]
	} else {
	    lappend S(mins) 0.0
	    lappend S(maxs) 0.0
	}
    }
    set S(nomap) 0
}

# rawview::applyInitialMapping --
#	Takes over the mapping options of the command line: -min and -max for
#	every channel (both 0 mean the measured range, as in the format; one
#	alone keeps the measured other end and equal ones are a threshold, as
#	rawtools::programRange says, and the note says so), -nomap and -gamma.
proc rawview::applyInitialMapping {} {
    variable S
    set o $S(initial)
    if {[dict exists $o -nomap] && [rawtools::flagValue [dict get $o -nomap]]} {
	set S(nomap) 1
    } elseif {[hasMapping]} {
	set range [rawtools::programRange $o $S(mins) $S(maxs)]
	if {$range ne ""} {
	    set S(mins) [dict get $range mins]
	    set S(maxs) [dict get $range maxs]
	    set S(note) [dict get $range note]
	}
    }
    if {[dict exists $o -gamma] && [gammaProblem [dict get $o -gamma]] eq ""} {
	setGammaValue [dict get $o -gamma]
    }
    set S(initial) {}
}

# rawview::hasMapping --
#	Returns 1 when the window and gamma act on the image: float, short
#	and the wider integer types are mapped; byte samples are shown as
#	stored.
proc rawview::hasMapping {} {
    variable S
    expr {$S(raw) ne "" && $S(pixeltype) ne "byte"}
}

# rawview::hasColormap --
#	Returns 1 when the image has one channel, which a colour map can
#	show.
proc rawview::hasColormap {} {
    variable S
    expr {$S(raw) ne "" && $S(nchan) == 1}
}

# rawview::updateControls --
#	Enables the controls that act on the image shown and fills the
#	channel choice and the entries of the current channel.
proc rawview::updateControls {} {
    variable S
    set r1 [w map].r1
    set r2 [w map].r2
    set mapped [expr {[hasMapping] ? "!disabled" : "disabled"}]
    foreach widget [list $r1.min $r1.max $r1.gamma $r2.reset $r2.auto $r2.contrast] {
	$widget state $mapped
    }
    $r1.gammaScale configure -state [expr {[hasMapping] ? "normal" : "disabled"}]
    $r2.colormap state [expr {[hasColormap] ? "!disabled" : "disabled"}]
    $r2.nan configure -state [expr {[hasColormap] && [hasMapping] ? "normal" : "disabled"}]
    $r2.nan configure -background $S(nancolor) -activebackground $S(nancolor)
    set names [expr {$S(nchan) == 3 ? {R G B} : {1}}]
    $r1.channel configure -values $names
    $r1.channel state [expr {$S(nchan) == 3 ? "!disabled" : "disabled"}]
    set S(channelText) [lindex $names $S(channel)]
    updateStretchControls
    showRangeEntries
}

# rawview::showRangeEntries --
#	Writes the window of the current channel into the min and max
#	entries.
proc rawview::showRangeEntries {} {
    variable S
    if {$S(raw) eq "" || ![hasMapping]} {
	set S(minText) ""
	set S(maxText) ""
    } elseif {$S(nomap)} {
	set S(minText) 0
	set S(maxText) 255
    } else {
	set S(minText) [numberText [lindex $S(mins) $S(channel)]]
	set S(maxText) [numberText [lindex $S(maxs) $S(channel)]]
    }
}

# rawview::numberText --
#	Returns a number as the controls show it (see rawtools::numberText).
proc rawview::numberText {value} {
    rawtools::numberText $value
}

# rawview::mappingOptions --
#	Returns the map options of the mapping chosen in the controls: the
#	window of every channel shown (or -nomap) and the gamma where the
#	samples are mapped, the plane and the channels shown (see
#	sourceOptions), the colour map and NaN colour of a one-channel view.
#	map takes a window of 0 to 0 for the measured range, as the format
#	does; the window's threshold at 0 goes to it as 0 to the least float
#	above 0, which map shows alike.
proc rawview::mappingOptions {} {
    variable S
    set opts {}
    if {[hasMapping]} {
	set maxs [lmap lo $S(mins) hi $S(maxs) {
	    expr {$lo == 0 && $hi == 0 ? 1e-45 : $hi}
	}]
	if {$S(nomap)} {
	    lappend opts -nomap 1
	} elseif {$S(nchan) == 1} {
	    lappend opts -min [lindex $S(mins) 0] -max [lindex $maxs 0]
	} else {
	    lappend opts -min $S(mins) -max $maxs
	}
	lappend opts -gamma $S(gamma) {*}[stretchOptions]
    }
    lappend opts {*}[sourceOptions]
    if {[hasColormap]} {
	lappend opts -colormap $S(colormap)
	if {[hasMapping]} {
	    lappend opts -nancolor $S(nancolor)
	}
    }
    return $opts
}

# rawview::channelSpan --
#	Returns the measured range of a channel shown, or 1 when it has
#	none: the scale of window/level drags.
proc rawview::channelSpan {c} {
    variable S
    set st [lindex $S(stats) $c]
    if {[dict get $st count] == 0} {
	return 1.0
    }
    set span [expr {double([dict get $st max]) - [dict get $st min]}]
    expr {$span > 0 ? $span : max(1.0, abs(double([dict get $st max])))}
}

# rawview::setWindow --
#	Sets the window of a channel (low and high value; equal ones are a
#	threshold, which the note explains) and maps the view again. Returns
#	1 when it was taken.
proc rawview::setWindow {c lo hi} {
    variable S
    if {$S(nomap)} {
	set S(mins) [lrepeat $S(nchan) 0.0]
	set S(maxs) [lrepeat $S(nchan) 255.0]
	set S(nomap) 0
    }
    lset S(mins) $c [expr {double($lo)}]
    lset S(maxs) $c [expr {double($hi)}]
    set S(note) [expr {$lo == $hi ? "A threshold: samples above [numberText $lo]\
	    show 255, the others 0." : ""}]
    mappingChanged
    return 1
}

# rawview::mappingChanged --
#	Shows a new mapping: the entries, the histogram's markers, and the
#	view and colour bar at the next idle moment.
proc rawview::mappingChanged {} {
    showRangeEntries
    drawMarkers
    scheduleRedraw
}

# rawview::rangeFromEntries --
#	Takes the min and max entries as the window of the current channel,
#	explaining a refusal beside the controls. Returns 1 when taken.
proc rawview::rangeFromEntries {} {
    variable S
    if {![hasMapping]} {
	return 0
    }
    foreach key {min max} {
	set text [string trim $S(${key}Text)]
	if {![string is double -strict $text] || $text != $text || abs($text) == Inf} {
	    set S(note) "The $key must be a finite number, not \"$S(${key}Text)\"."
	    return 0
	}
	set $key $text
    }
    setWindow $S(channel) $min $max
}

# rawview::resetRange --
#	Sets the window of every channel back to its measured range.
proc rawview::resetRange {} {
    variable S
    if {![hasMapping]} {
	return
    }
    measuredRange
    set S(note) ""
    mappingChanged
}

# rawview::autoContrast --
#	Sets the window of every channel to the percentiles of the chosen
#	auto-contrast (each channel its own, over the plane shown), to its
#	zscale or symmetric range (automaticRange), or to the measured range
#	(of the stack) for "min-max". A channel whose two percentiles agree
#	keeps its measured range.
proc rawview::autoContrast {} {
    variable S
    variable contrastChoices
    if {![hasMapping]} {
	return
    }
    set pair [dict get $contrastChoices $S(contrast)]
    measuredRange
    if {$pair in {zscale symmetric}} {
	automaticRange $pair
    } elseif {$pair ne ""} {
	lassign $pair low high
	for {set c 0} {$c < $S(nchan)} {incr c} {
	    if {[dict get [lindex $S(planeStats) $c] count] == 0} {
		continue
	    }
	    set lo [$S(raw) percentile $low -channel [keptChannel $c] {*}[planeOptions] {*}[estimateOptions plane]]
	    set hi [$S(raw) percentile $high -channel [keptChannel $c] {*}[planeOptions] {*}[estimateOptions plane]]
	    if {$lo != $hi} {
		lset S(mins) $c [expr {double($lo)}]
		lset S(maxs) $c [expr {double($hi)}]
	    }
	}
    }
    set S(note) ""
    mappingChanged
}

# rawview::automaticRange --
#	Sets the window of every channel to the range map's -range rule names
#	(the measured one in S(mins), S(maxs) before): "zscale", the channel's
#	zscale over the plane shown ($d zscale); "symmetric", minus to plus
#	the greatest magnitude of its measured bounds. A channel without
#	finite samples, or whose two bounds agree, keeps its measured range.
proc rawview::automaticRange {rule} {
    variable S
    for {set c 0} {$c < $S(nchan)} {incr c} {
	if {[dict get [lindex $S(stats) $c] count] == 0} {
	    continue
	}
	if {$rule eq "zscale"} {
	    set plane [lindex $S(planeStats) $c]
	    if {$plane ne "" && [dict get $plane count] == 0} {
		continue
	    }
	    lassign [$S(raw) zscale -channel [keptChannel $c] {*}[planeOptions]] lo hi
	} else {
	    set m [expr {max(abs(double([lindex $S(mins) $c])), abs(double([lindex $S(maxs) $c])))}]
	    set lo [expr {-$m}]
	    set hi $m
	}
	if {$lo != $hi} {
	    lset S(mins) $c [expr {double($lo)}]
	    lset S(maxs) $c [expr {double($hi)}]
	}
    }
}

# rawview::gammaProblem --
#	Returns "" for a gamma the mapping uses, otherwise why it is refused
#	(see rawtools::gammaProblem).
proc rawview::gammaProblem {value} {
    rawtools::gammaProblem $value
}

# rawview::setGammaValue --
#	Takes a gamma the mapping accepts into the entry and, within its
#	reach, the slider.
proc rawview::setGammaValue {value} {
    variable S
    set S(gamma) $value
    set S(gammaText) $value
    set log [expr {log10($value)}]
    set S(gammaLog) [expr {max(-1.0, min(1.0, $log))}]
}

# rawview::setGamma --
#	Takes a gamma from the entry (or the slider): a refused value is
#	explained and changes nothing; a good one maps the view again.
#	Returns 1 when the gamma was taken.
proc rawview::setGamma {value} {
    variable S
    if {![hasMapping]} {
	return 0
    }
    set value [string trim $value]
    set problem [gammaProblem $value]
    if {$problem ne ""} {
	set S(note) $problem
	return 0
    }
    set S(note) ""
    setGammaValue $value
    mappingChanged
    return 1
}

# rawview::gammaSlider --
#	The slider's command, run while it moves: its position is the
#	decimal logarithm of the gamma (0.1 to 10).
proc rawview::gammaSlider {position} {
    variable S
    if {![hasMapping]} {
	return
    }
    set value [format %.3g [expr {10.0 ** $position}]]
    set S(gamma) $value
    set S(gammaText) $value
    set S(note) ""
    mappingChanged
}

# rawview::colormaps --
#	Returns the names of the colour maps that map offers, in its order.
proc rawview::colormaps {} {
    return [vex::raw::colormaps]
}

# rawview::setColormap --
#	Shows a one-channel image through a colour map.
proc rawview::setColormap {name} {
    variable S
    set S(colormap) $name
    mappingChanged
}

# rawview::setNanColor --
#	Sets the colour in which NaN samples are shown.
proc rawview::setNanColor {color} {
    variable S
    winfo rgb . $color
    set S(nancolor) $color
    [w map].r2.nan configure -background $color -activebackground $color
    mappingChanged
}

# rawview::chooseNanColor --
#	Asks for the NaN colour with the colour chooser.
proc rawview::chooseNanColor {} {
    variable S
    set color [tk_chooseColor -parent $S(top) -initialcolor $S(nancolor) \
	    -title "NaN colour"]
    if {$color ne ""} {
	setNanColor $color
    }
}

# rawview::channelChosen --
#	The channel choice: the entries, histogram and statistics follow the
#	channel chosen.
proc rawview::channelChosen {} {
    variable S
    set names [expr {$S(nchan) == 3 ? {R G B} : {1}}]
    set S(channel) [expr {max(0, [lsearch -exact $names $S(channelText)])}]
    showRangeEntries
    drawHistogram
    updateStats
}

# rawview::histogramOf --
#	Returns the histogram counts of a channel shown over its measured
#	range, asked of the image once and kept (by channel, and plane): of
#	the plane shown over the range of the stack for an image of several
#	planes.
proc rawview::histogramOf {c} {
    variable S
    variable histogramBins
    set key [expr {$S(depth) > 1 ? [list $c $S(plane)] : $c}]
    if {![dict exists $S(hist) $key]} {
	set opts [list -channel [keptChannel $c] -bins $histogramBins]
	if {$S(depth) > 1} {
	    lassign [histRange] lo hi
	    lappend opts -plane $S(plane)
	    if {$lo < $hi} {
		lappend opts -range [list $lo $hi]
	    }
	}
	dict set S(hist) $key [$S(raw) histogram {*}$opts {*}[estimateOptions plane]]
    }
    dict get $S(hist) $key
}

# rawview::histGeometry --
#	Returns the histogram's plot area: left edge, width and height.
proc rawview::histGeometry {canvas} {
    variable histMargin
    set w [winfo width $canvas]
    if {$w <= 1} {
	set w [winfo reqwidth $canvas]
    }
    set h [winfo height $canvas]
    if {$h <= 1} {
	set h [winfo reqheight $canvas]
    }
    list $histMargin [expr {max(1, $w - 2 * $histMargin)}] $h
}

# rawview::barHeights --
#	Returns the heights of histogram bars on a logarithmic count scale:
#	a bin of count n is log(1 + n) / log(1 + the largest count) of the
#	full height, an empty bin 0.
proc rawview::barHeights {counts height} {
    set most 0
    foreach n $counts {
	set most [expr {max($most, $n)}]
    }
    if {$most == 0} {
	return [lrepeat [llength $counts] 0.0]
    }
    set top [expr {log($most + 1.0)}]
    lmap n $counts {expr {$height * log($n + 1.0) / $top}}
}

# rawview::histogramOutline --
#	Returns the outline of a histogram as canvas coordinates: a step line
#	over the plot area from its bottom left to its bottom right corner,
#	the tallest bin reaching down from top.
proc rawview::histogramOutline {counts left width height top} {
    set n [llength $counts]
    set coords [list $left $height]
    set i 0
    foreach bar [barHeights $counts [expr {$height - $top}]] {
	set xa [expr {$left + double($width) * $i / $n}]
	set xb [expr {$left + double($width) * ($i + 1) / $n}]
	set y [expr {$height - $bar}]
	lappend coords $xa $y $xb $y
	incr i
    }
    lappend coords [expr {$left + $width}] $height
}

# rawview::histRange --
#	Returns the value range that the histogram's axis spans for the
#	current channel: its measured range.
proc rawview::histRange {} {
    variable S
    set st [lindex $S(stats) $S(channel)]
    list [dict get $st min] [dict get $st max]
}

# rawview::drawHistogram --
#	Draws the histogram of the current channel, log-scaled, with the
#	markers of its window; says so when there is nothing to count.
proc rawview::drawHistogram {} {
    variable S
    set hc [histPath]
    $hc delete all
    lassign [histGeometry $hc] left width height
    if {$S(raw) eq ""} {
	return
    }
    set plane [lindex $S(planeStats) $S(channel)]
    if {[dict get [lindex $S(stats) $S(channel)] count] == 0
	    || ($plane ne "" && [dict get $plane count] == 0)} {
	$hc create text [expr {$left + $width / 2}] [expr {$height / 2}] \
		-text [expr {$S(depth) > 1 ? "no finite samples in this plane" : "no finite samples"}] \
		-fill gray40 -tags note
	drawMarkers
	return
    }
    set counts [histogramOf $S(channel)]
    $hc create polygon [histogramOutline $counts $left $width $height [histTop]] \
	    -fill gray60 -outline gray25 -tags bars
    lassign [histRange] lo hi
    $hc create text [expr {$left + 2}] 1 -anchor nw -text [valueText $lo] \
	    -fill gray30 -font TkSmallCaptionFont -tags scale
    $hc create text [expr {$left + $width - 2}] 1 -anchor ne -text [valueText $hi] \
	    -fill gray30 -font TkSmallCaptionFont -tags scale
    drawMarkers
}

# rawview::histTop --
#	Returns the height of the strip above the tallest bin that holds the
#	scale's labels, so that no label hides a bin.
proc rawview::histTop {} {
    expr {[font metrics TkSmallCaptionFont -linespace] + 3}
}

# rawview::valueToX --
#	Returns the histogram x position of a value, kept within the plot.
proc rawview::valueToX {value} {
    lassign [histGeometry [histPath]] left width
    lassign [histRange] lo hi
    if {$hi == $lo} {
	set t [expr {$value < $lo ? 0.0 : $value > $hi ? 1.0 : 0.5}]
    } else {
	set t [expr {($value - double($lo)) / ($hi - $lo)}]
    }
    expr {$left + $width * max(0.0, min(1.0, $t))}
}

# rawview::xToValue --
#	Returns the value at a histogram x position, within the measured
#	range.
proc rawview::xToValue {x} {
    lassign [histGeometry [histPath]] left width
    lassign [histRange] lo hi
    set t [expr {max(0.0, min(1.0, ($x - $left) / double($width)))}]
    expr {$lo + $t * (double($hi) - $lo)}
}

# rawview::currentWindow --
#	Returns the window {low high} of the current channel.
proc rawview::currentWindow {} {
    variable S
    if {$S(nomap)} {
	return {0.0 255.0}
    }
    list [lindex $S(mins) $S(channel)] [lindex $S(maxs) $S(channel)]
}

# rawview::drawMarkers --
#	Draws the window of the current channel on the histogram: a line
#	just left of its low end and one just right of its high end, so that
#	the first and the last bin of the measured range (often the tallest,
#	as a background's) stay in view beside them.
proc rawview::drawMarkers {} {
    variable S
    set hc [histPath]
    $hc delete marker
    drawCurve
    if {$S(raw) eq "" || ![hasMapping] || [dict get [lindex $S(stats) $S(channel)] count] == 0} {
	return
    }
    lassign [histGeometry $hc] left width height
    foreach end {min max} value [currentWindow] colour {blue red} side {-1 1} {
	set x [expr {[valueToX $value] + $side}]
	$hc create line $x 0 $x $height -fill $colour -width 2 -tags [list marker $end]
    }
}

# rawview::markerPress --
#	Starts dragging the marker nearer to a histogram x position and moves
#	it there.
proc rawview::markerPress {x} {
    variable S
    if {$S(raw) eq "" || ![hasMapping] || [dict get [lindex $S(stats) $S(channel)] count] == 0} {
	return
    }
    lassign [currentWindow] lo hi
    set end [expr {abs($x - [valueToX $lo]) <= abs($x - [valueToX $hi]) ? "min" : "max"}]
    set S(drag) [dict create kind marker end $end]
    markerDrag $x
}

# rawview::markerDrag --
#	Moves the marker being dragged to a histogram x position: the low or
#	high end of the current channel's window follows it.
proc rawview::markerDrag {x} {
    variable S
    if {$S(drag) eq "" || [dict get $S(drag) kind] ne "marker"} {
	return
    }
    lassign [currentWindow] lo hi
    set value [xToValue $x]
    if {[dict get $S(drag) end] eq "min"} {
	setWindow $S(channel) $value $hi
    } else {
	setWindow $S(channel) $lo $value
    }
}

# rawview::barSource --
#	Returns a loaded image of one row, as wide as the colour bar, whose
#	samples run evenly over the window: 0 to 1 as floats for mapped
#	images, 0 to 255 as bytes for byte images. Made again when the width
#	or the kind changes.
proc rawview::barSource {width} {
    variable S
    set kind [expr {[hasMapping] ? "float" : "byte"}]
    if {$S(barSource) ne ""} {
	lassign $S(barSource) cmd w k
	if {$w == $width && $k eq $kind} {
	    return $cmd
	}
	$cmd destroy
	set S(barSource) ""
    }
    set last [expr {max(1, $width - 1)}]
    if {$kind eq "float"} {
	set values [lmap i [lsearch -all [lrepeat $width 0] *] {expr {double($i) / $last}}]
	set bytes [binary format f* $values]
    } else {
	set values [lmap i [lsearch -all [lrepeat $width 0] *] {expr {($i * 255 + $last / 2) / $last}}]
	set bytes [binary format cu* $values]
    }
    set cmd [vex::raw::load -data $bytes -useheader 0 -width $width -height 1 \
	    -pixeltype $kind -byteorder [rawtools::hostOrder] -uuencode 0]
    set S(barSource) [list $cmd $width $kind]
    return $cmd
}

# rawview::drawColourBar --
#	Draws the colour bar of a one-channel image: the window's values
#	mapped as the view maps them (gamma, colour map), with a value scale
#	below and a swatch of the NaN colour.
proc rawview::drawColourBar {} {
    variable S
    set bc [w hist].bar
    $bc delete all
    if {![hasColormap]} {
	return
    }
    lassign [histGeometry $bc] left width
    set barH 14
    set swatch [expr {[hasMapping] ? 40 : 0}]
    set width [expr {max(1, $width - $swatch)}]
    lassign [expr {[hasMapping] ? [currentWindow] : {0 255}}] lo hi
    set opts [list -colormap $S(colormap)]
    if {[hasMapping]} {
	# A threshold shows the colours below and above it, half and half.
	set ends [expr {$lo == $hi ? {0.5 0.5} : {0 1}}]
	lappend opts -min [lindex $ends 0] -max [lindex $ends 1] -gamma $S(gamma)
    }
    $S(barRow) configure -width $width -height 1
    [barSource $width] map $S(barRow) {*}$opts
    $S(bar) configure -width $width -height $barH
    $S(bar) copy $S(barRow) -zoom 1 $barH
    $bc create image $left 2 -anchor nw -image $S(bar) -tags bar
    foreach {t text} [barScale $lo $hi] {
	set anchor [expr {$t == 0 ? "nw" : $t == 1 ? "ne" : "n"}]
	set x [expr {$left + $width * $t}]
	$bc create line $x [expr {$barH + 2}] $x [expr {$barH + 6}] -tags scale
	$bc create text $x [expr {$barH + 7}] -anchor $anchor -font TkSmallCaptionFont \
		-text $text -tags {scale label}
    }
    if {$swatch} {
	set x [expr {$left + $width + 12}]
	$bc create rectangle $x 2 [expr {$x + 20}] [expr {2 + $barH}] \
		-fill $S(nancolor) -outline black -tags {nan swatch}
	$bc create text [expr {$x + 10}] [expr {$barH + 7}] -anchor n \
		-font TkSmallCaptionFont -text NaN -tags nan
    }
}

# rawview::barLabels --
#	Returns the colour bar's scale for a window from lo to hi: pairs of
#	a place along the bar (0 to 1) and its label. Five evenly spaced
#	values, all with the decimals that three significant digits of their
#	spacing need (trailing zeros dropped), or in exponent form where
#	those would be too many; a threshold (lo = hi) has its bound alone,
#	in the middle.
proc rawview::barLabels {lo hi} {
    if {$lo == $hi} {
	return [list 0.5 [numberText $lo]]
    }
    set step [expr {abs($hi - double($lo)) / 4}]
    set largest [expr {max(abs(double($lo)), abs(double($hi)))}]
    set order [expr {int(floor(log10($step)))}]
    set decimals [expr {max(0, 2 - $order)}]
    set exponent [expr {$decimals > 6 || $largest >= 1e9}]
    set digits [expr {max(1, min(17, int(floor(log10($largest))) - $order + 3))}]
    set result {}
    foreach t {0 0.25 0.5 0.75 1} {
	set v [expr {$lo + $t * ($hi - double($lo))}]
	if {$exponent} {
	    set text [format %.*g $digits $v]
	} else {
	    set text [format %.*f $decimals $v]
	    if {[string first . $text] >= 0} {
		set text [string trimright [string trimright $text 0] .]
	    }
	}
	if {$text eq "-0"} {
	    set text 0
	}
	lappend result $t $text
    }
    return $result
}

# rawview::valueText --
#	Returns a value of the colour bar's scale with six significant
#	digits.
proc rawview::valueText {value} {
    format %.6g $value
}
