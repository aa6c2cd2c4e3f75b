# rawview_view.tcl --
#
#	The view of rawview: the part of the image that the canvas shows,
#	mapped into a photo of the canvas's size; zoom at a point, pan, the
#	pointer's drags (region, pan, window/level), the selected region and
#	the probe of the stored samples under the pointer. Sourced by
#	rawview.tcl.

# rawview::scaledLength --
#	Returns a length in image pixels as shown at a scale (see zoomLevels).
proc rawview::scaledLength {length scale} {
    expr {$scale > 0 ? $length * $scale : ($length + (-$scale) - 1) / (-$scale)}
}

# rawview::viewSize --
#	Returns the width and height of the canvas in screen pixels.
proc rawview::viewSize {} {
    set c [canvasPath]
    set cw [winfo width $c]
    set ch [winfo height $c]
    if {$cw <= 1 || $ch <= 1} {
	set cw [$c cget -width]
	set ch [$c cget -height]
    }
    list $cw $ch
}

# rawview::clampOrigin --
#	Keeps the view's origin where it shows image: a scaled image narrower
#	(or lower) than the canvas is centred, a wider one cannot be dragged
#	away from the canvas's edges.
proc rawview::clampOrigin {} {
    variable S
    lassign [viewSize] cw ch
    foreach axis {x y} length [list $S(width) $S(height)] view [list $cw $ch] {
	set sl [scaledLength $length $S(scale)]
	if {$sl <= $view} {
	    set S(v$axis) [expr {-(($view - $sl) / 2)}]
	} else {
	    set S(v$axis) [expr {max(0, min($S(v$axis), $sl - $view))}]
	}
    }
}

# rawview::visibleRegion --
#	Returns the part of the image that the canvas shows: {x0 y0 x1 y1}
#	in image pixels (x1, y1 excluded), then the canvas position of its
#	top left corner. The region is empty when there is no image.
proc rawview::visibleRegion {} {
    variable S
    lassign [viewSize] cw ch
    set result {}
    set place {}
    foreach axis {x y} length [list $S(width) $S(height)] view [list $cw $ch] {
	set v $S(v$axis)
	set sl [scaledLength $length $S(scale)]
	set u0 [expr {max($v, 0)}]
	set u1 [expr {min($v + $view, $sl)}]
	if {$S(scale) > 0} {
	    set z $S(scale)
	    set i0 [expr {$u0 / $z}]
	    set i1 [expr {min($length, ($u1 + $z - 1) / $z)}]
	    lappend place [expr {$i0 * $z - $v}]
	} else {
	    set n [expr {-$S(scale)}]
	    set i0 [expr {$u0 * $n}]
	    set i1 [expr {min($length, $u1 * $n)}]
	    lappend place [expr {$u0 - $v}]
	}
	lappend result $i0 $i1
    }
    lassign $result x0 x1 y0 y1
    concat $x0 $y0 $x1 $y1 $place
}

# rawview::scaleOptions --
#	Returns the map options of the view's scale.
proc rawview::scaleOptions {} {
    variable S
    if {$S(scale) > 0} {
	return [list -zoom $S(scale)]
    }
    list -subsample [expr {-$S(scale)}] -average $S(average)
}

# rawview::scheduleRedraw --
#	Asks for the view to be mapped again once the events waiting have
#	been handled: a burst of motion events costs one mapping.
proc rawview::scheduleRedraw {} {
    variable S
    if {!$S(pending)} {
	set S(pending) 1
	after idle rawview::redraw
    }
}

# rawview::redraw --
#	Maps the visible part of the image into the view photo (sized to
#	it) at the current scale and mapping, places it on the canvas and
#	updates the scrollbars, the region's rectangle and the colour bar. An
#	averaged view of many samples is first shown from every -scale-th
#	pixel alone and refined afterwards (see refineBand), so that a drag
#	over a zoomed-out view of a large image follows the pointer; of an
#	opened image, from its overview where one exists or is being built.
proc rawview::redraw {} {
    variable S
    variable refineSamples
    variable refineDelay
    set S(pending) 0
    stopRefining
    set c [canvasPath]
    if {$S(raw) eq ""} {
	$S(view) blank
	$S(view) configure -width 1 -height 1
	$c itemconfigure region -state hidden
	[w view].x set 0 1
	[w view].y set 0 1
	drawColourBar
	return
    }
    lassign [visibleRegion] x0 y0 x1 y1 px py
    if {$x1 > $x0 && $y1 > $y0} {
	set pw [scaledLength [expr {$x1 - $x0}] $S(scale)]
	set ph [scaledLength [expr {$y1 - $y0}] $S(scale)]
	$S(view) configure -width $pw -height $ph
	set scaleOpts [scaleOptions]
	set refine [expr {$S(scale) < 0 && $S(average)
		&& wide($x1 - $x0) * ($y1 - $y0) * $S(nchan) > $refineSamples}]
	# An opened image's overview, once built, is mapped at once; while
	# it is built the quick view stays (see viewOverview).
	set overview [expr {$refine ? [viewOverview [expr {-$S(scale)}]] : "none"}]
	if {$overview eq "exists"} {
	    set refine 0
	}
	if {$refine} {
	    dict set scaleOpts -average 0
	}
	[viewSource] map $S(view) -from $x0 $y0 $x1 $y1 {*}$scaleOpts {*}[mappingOptions]
	if {$refine && $overview eq "none"} {
	    set S(refine) [list $x0 $y0 $x1 $y1 $y0]
	    set S(refineTimer) [after $refineDelay rawview::refineBand]
	}
    }
    $c coords image $px $py
    updateScrollbars
    drawRegion
    drawColourBar
    # The probe follows what now lies under the pointer, which a pan or
    # a zoom moved, without waiting for the pointer to move.
    if {$S(pointer) ne ""} {
	probeAt {*}$S(pointer)
    }
}

# rawview::refineBand --
#	Replaces the next band of rows of a quick view (every -scale-th
#	pixel) by the averaged mapping of its blocks, and asks for the band
#	after it once the events waiting have been handled. The bands end on
#	block edges, so the finished view is that of one averaged mapping.
#	Sets S(refine) to "" when the view is complete, and then probes the
#	pixel under the pointer again.
proc rawview::refineBand {} {
    variable S
    variable refineSamples
    set S(refineTimer) ""
    if {$S(refine) eq ""} {
	return
    }
    lassign $S(refine) x0 y0 x1 y1 next
    set n [expr {-$S(scale)}]
    set perRow [expr {wide($x1 - $x0) * $n * $S(nchan)}]
    set rows [expr {max(1, $refineSamples / $perRow)}]
    set end [expr {min($y1, $next + $rows * $n)}]
    [viewSource] map $S(view) -from $x0 $next $x1 $end -to 0 [expr {($next - $y0) / $n}] \
	    -subsample $n -average 1 {*}[mappingOptions]
    if {$end < $y1} {
	lset S(refine) 4 $end
	set S(refineTimer) [after 0 rawview::refineBand]
    } else {
	set S(refine) ""
	if {$S(pointer) ne ""} {
	    probeAt {*}$S(pointer)
	}
    }
}

# rawview::stopRefining --
#	Drops the refinement of a quick view that a new mapping replaces.
proc rawview::stopRefining {} {
    variable S
    if {$S(refineTimer) ne ""} {
	after cancel $S(refineTimer)
	set S(refineTimer) ""
    }
    set S(refine) ""
}

# rawview::updateScrollbars --
#	Sets the scrollbars to the part of the scaled image in view.
proc rawview::updateScrollbars {} {
    variable S
    lassign [viewSize] cw ch
    foreach axis {x y} length [list $S(width) $S(height)] view [list $cw $ch] {
	set sl [scaledLength $length $S(scale)]
	set first [expr {max(0.0, double($S(v$axis)) / $sl)}]
	set last [expr {min(1.0, double($S(v$axis) + $view) / $sl)}]
	[w view].$axis set $first $last
    }
}

# rawview::scrollView --
#	The scrollbars' command: "moveto FRACTION" or "scroll N units|pages"
#	along an axis.
proc rawview::scrollView {axis how args} {
    variable S
    variable panStep
    if {$S(raw) eq ""} {
	return
    }
    lassign [viewSize] cw ch
    set view [expr {$axis eq "x" ? $cw : $ch}]
    set length [expr {$axis eq "x" ? $S(width) : $S(height)}]
    set sl [scaledLength $length $S(scale)]
    lassign $args n unit
    switch -- $how {
	moveto {set S(v$axis) [expr {round($n * $sl)}]}
	scroll {
	    set step [expr {$unit eq "pages" ? int($view * 0.9) : $panStep / 2}]
	    incr S(v$axis) [expr {int($n) * $step}]
	}
    }
    clampOrigin
    scheduleRedraw
}

# rawview::viewResized --
#	Keeps the origin valid for the new canvas size and maps the view
#	again.
proc rawview::viewResized {} {
    variable S
    if {$S(raw) ne ""} {
	clampOrigin
    }
    scheduleRedraw
}

# rawview::zoomTo --
#	Shows the image at a scale (see zoomLevels), keeping the image point
#	under a canvas point (by default the canvas's centre) where it is.
proc rawview::zoomTo {level {wx ""} {wy ""}} {
    variable S
    lassign [viewSize] cw ch
    if {$wx eq ""} {
	set wx [expr {$cw / 2}]
	set wy [expr {$ch / 2}]
    }
    foreach axis {x y} w [list $wx $wy] {
	set u [expr {$S(v$axis) + $w}]
	set point [expr {$S(scale) > 0 ? double($u) / $S(scale) : double($u) * -$S(scale)}]
	set S(v$axis) [expr {int(floor(
		($level > 0 ? $point * $level : $point / -$level) - $w))}]
    }
    set S(scale) $level
    set S(zoomText) [expr {$level > 0 ? "$level:1" : "1:[expr {-$level}]"}]
    if {$S(raw) ne ""} {
	clampOrigin
	scheduleRedraw
    }
}

# rawview::zoomStep --
#	Moves the scale one level in (1) or out (-1), at a canvas point when
#	one is given (the wheel's pointer).
proc rawview::zoomStep {direction {wx ""} {wy ""}} {
    variable S
    variable zoomLevels
    set i [lsearch -exact $zoomLevels $S(scale)]
    set i [expr {max(0, min([llength $zoomLevels] - 1, $i + $direction))}]
    zoomTo [lindex $zoomLevels $i] $wx $wy
    if {$wx ne ""} {
	update idletasks
	probeAt $wx $wy
    }
}

# rawview::zoomFit --
#	Chooses the largest scale at which the whole image fits the canvas,
#	centred.
proc rawview::zoomFit {} {
    variable S
    variable zoomLevels
    update idletasks
    lassign [viewSize] cw ch
    set best [lindex $zoomLevels 0]
    foreach level $zoomLevels {
	if {[scaledLength $S(width) $level] <= $cw && [scaledLength $S(height) $level] <= $ch} {
	    set best $level
	}
    }
    set S(vx) 0
    set S(vy) 0
    set S(scale) 1
    zoomTo $best 0 0
}

# rawview::panBy --
#	Moves the view by a number of screen pixels.
proc rawview::panBy {dx dy} {
    variable S
    if {$S(raw) eq ""} {
	return
    }
    incr S(vx) $dx
    incr S(vy) $dy
    clampOrigin
    scheduleRedraw
}

# rawview::panKey --
#	An arrow key: pans by panStep screen pixels in its direction.
proc rawview::panKey {dx dy} {
    variable panStep
    panBy [expr {$dx * $panStep}] [expr {$dy * $panStep}]
}

# rawview::imagePixel --
#	Returns the image pixel {x y} under a point of the canvas, or "" when
#	the point lies outside the image. At a subsampled scale it is the top
#	left pixel of the block shown there.
proc rawview::imagePixel {wx wy} {
    variable S
    if {$S(raw) eq ""} {
	return ""
    }
    set pixel {}
    foreach w [list $wx $wy] v [list $S(vx) $S(vy)] length [list $S(width) $S(height)] {
	set u [expr {$v + $w}]
	if {$u < 0 || $u >= [scaledLength $length $S(scale)]} {
	    return ""
	}
	lappend pixel [expr {$S(scale) > 0 ? $u / $S(scale) : $u * -$S(scale)}]
    }
    return $pixel
}

# rawview::clampedPixel --
#	Returns the image pixel under a canvas point, moved to the nearest
#	pixel of the image when the point lies outside it.
proc rawview::clampedPixel {wx wy} {
    variable S
    set pixel {}
    foreach w [list $wx $wy] v [list $S(vx) $S(vy)] length [list $S(width) $S(height)] {
	set u [expr {max(0, min($v + $w, [scaledLength $length $S(scale)] - 1))}]
	set p [expr {$S(scale) > 0 ? $u / $S(scale) : $u * -$S(scale)}]
	lappend pixel [expr {min($p, $length - 1)}]
    }
    return $pixel
}

# rawview::canvasPoint --
#	Returns the canvas position of an image point (x, y in image pixels,
#	fractions allowed).
proc rawview::canvasPoint {x y} {
    variable S
    set f [expr {$S(scale) > 0 ? double($S(scale)) : 1.0 / -$S(scale)}]
    list [expr {$x * $f - $S(vx)}] [expr {$y * $f - $S(vy)}]
}

# rawview::dragStart --
#	Starts a drag of a kind (region, pan or level) at a canvas point and
#	gives the view the keyboard focus.
proc rawview::dragStart {kind wx wy} {
    variable S
    focus [canvasPath]
    if {$S(raw) eq "" || ($kind eq "level" && ![hasMapping])} {
	set S(drag) {}
	return
    }
    set S(drag) [dict create kind $kind x $wx y $wy moved 0 vx $S(vx) vy $S(vy)]
    switch -- $kind {
	region {
	    dict set S(drag) pixel [clampedPixel $wx $wy]
	}
	level {
	    set c $S(channel)
	    if {$S(nomap)} {
		set lo 0.0
		set hi 255.0
	    } else {
		set lo [lindex $S(mins) $c]
		set hi [lindex $S(maxs) $c]
	    }
	    dict set S(drag) centre [expr {($lo + $hi) / 2.0}]
	    dict set S(drag) width [expr {double($hi) - $lo}]
	    dict set S(drag) span [channelSpan $c]
	}
    }
}

# rawview::dragTo --
#	Follows the pointer during a drag: the region's rectangle grows, the
#	view pans, or the window of the current channel moves (horizontal:
#	its centre, by the channel's measured range per canvas width;
#	vertical: its width, narrower upwards).
proc rawview::dragTo {wx wy} {
    variable S
    probeAt $wx $wy
    if {$S(drag) eq ""} {
	return
    }
    dict set S(drag) moved 1
    dict with S(drag) {}
    set dx [expr {$wx - $x}]
    set dy [expr {$wy - $y}]
    switch -- $kind {
	region {
	    lassign $pixel px py
	    lassign [clampedPixel $wx $wy] qx qy
	    set S(region) [list [expr {min($px, $qx)}] [expr {min($py, $qy)}] \
		    [expr {max($px, $qx) + 1}] [expr {max($py, $qy) + 1}]]
	    drawRegion
	}
	pan {
	    set S(vx) [expr {$vx - $dx}]
	    set S(vy) [expr {$vy - $dy}]
	    clampOrigin
	    scheduleRedraw
	}
	level {
	    lassign [viewSize] cw ch
	    set newCentre [expr {$centre + $dx * $span / $cw}]
	    set newWidth [expr {max($span * 1e-6, $width + $dy * $span / $ch)}]
	    setWindow $S(channel) [expr {$newCentre - $newWidth / 2.0}] \
		    [expr {$newCentre + $newWidth / 2.0}]
	}
    }
}

# rawview::dragEnd --
#	Ends a drag: a region dragged gets its statistics, a click without a
#	drag clears the region.
proc rawview::dragEnd {wx wy} {
    variable S
    if {$S(drag) eq ""} {
	return
    }
    if {[dict get $S(drag) moved] || $wx != [dict get $S(drag) x] || $wy != [dict get $S(drag) y]} {
	dragTo $wx $wy
    }
    set drag $S(drag)
    set S(drag) {}
    if {[dict get $drag kind] eq "region"} {
	if {[dict get $drag moved]} {
	    selectRegion $S(region)
	} else {
	    clearRegion
	}
    }
}

# rawview::drawRegion --
#	Places the rectangle of the selected region on the view.
proc rawview::drawRegion {} {
    variable S
    set c [canvasPath]
    if {$S(region) eq ""} {
	$c itemconfigure region -state hidden
	return
    }
    lassign $S(region) x0 y0 x1 y1
    $c coords region {*}[canvasPoint $x0 $y0] {*}[canvasPoint $x1 $y1]
    $c itemconfigure region -state normal
    $c raise region
}

# rawview::selectRegion --
#	Selects a rectangle of the image {x0 y0 x1 y1} (x1, y1 excluded),
#	clipped to the image, and shows its statistics. Returns 1 when the
#	rectangle holds pixels.
proc rawview::selectRegion {region} {
    variable S
    lassign $region x0 y0 x1 y1
    set x0 [expr {max(0, $x0)}]
    set y0 [expr {max(0, $y0)}]
    set x1 [expr {min($S(width), $x1)}]
    set y1 [expr {min($S(height), $y1)}]
    if {$S(raw) eq "" || $x1 <= $x0 || $y1 <= $y0} {
	clearRegion
	return 0
    }
    set S(region) [list $x0 $y0 $x1 $y1]
    set S(regionStats) {}
    for {set c 0} {$c < $S(nchan)} {incr c} {
	lappend S(regionStats) [$S(raw) stats -channel [keptChannel $c] -region $S(region) \
		{*}[planeOptions]]
    }
    drawRegion
    updateStats
    return 1
}

# rawview::clearRegion --
#	Drops the selected region.
proc rawview::clearRegion {} {
    variable S
    set S(region) {}
    set S(regionStats) {}
    drawRegion
    updateStats
}

# rawview::probeAt --
#	Shows, for the pixel under a point of the canvas, its position, the
#	samples stored there and the colour shown (one number for a grey
#	pixel of a one-channel image).
proc rawview::probeAt {wx wy} {
    variable S
    set S(pointer) [list $wx $wy]
    set pixel [imagePixel $wx $wy]
    profileAt $pixel
    if {$pixel eq ""} {
	set S(probe) ""
	return
    }
    lassign $pixel x y
    set values [$S(raw) value $x $y {*}[planeOptions]]
    set stored [storedText $values]
    set shown ""
    lassign [[canvasPath] coords image] px py
    set ix [expr {$wx - int($px)}]
    set iy [expr {$wy - int($py)}]
    if {$ix >= 0 && $iy >= 0 && $ix < [image width $S(view)] && $iy < [image height $S(view)]} {
	lassign [$S(view) get $ix $iy] r g b
	set shown [expr {$S(nchan) == 1 && $r == $g && $g == $b ? $r : "$r $g $b"}]
    }
    set where [expr {$S(depth) > 1 ? "  plane $S(plane)" : ""}]
    if {$S(showMip)} {
	set where "  plane $S(plane) (projection shown)"
    }
    set S(probe) "x $x  y $y$where   stored ($S(pixeltype)): $stored   shown: $shown"
}

# rawview::storedText --
#	Returns the stored values of the channels shown of a pixel (from
#	those of every channel the image keeps) as the probe line lists
#	them: each after its channel's number ("[12] 0.5") when they are not
#	the format's default.
proc rawview::storedText {values} {
    variable S
    set shown [lmap kept [keptBands] {lindex $values $kept}]
    if {$S(bands) eq [defaultBands $S(channels) $S(pixeltype)]} {
	return [join [lmap v $shown {sampleText $v}] " "]
    }
    join [lmap band $S(bands) v $shown {
	format {[%d] %s} $band [sampleText $v]
    }] " "
}
