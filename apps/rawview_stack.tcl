# rawview_stack.tcl --
#
#	The planes and bands of rawview: the plane shown of a file of several
#	(a slider with the plane's number and the count, Page Up and Page
#	Down, Home and End, play and pause at a chosen rate), the channels
#	shown of a file of several (one band grey, or three as red, green and
#	blue, by number or by name), the profile of the pixel under the
#	pointer across the planes or the bands, and the maximum-intensity
#	projection of the planes shown in place of one. Sourced by rawview.tcl.

namespace eval ::rawview {
    # Milliseconds without a further step before the statistics and the
    # histogram of the plane shown are counted: stepping through planes
    # maps one view per step and counts nothing.
    variable planeDelay 150
    # The rates (planes a second) that play offers, and its most.
    variable rates {1 2 5 10 15 20 25 30 40 60}
    # The size of the profile plot in screen pixels, and its margins:
    # left (the value labels), right, top and bottom (the axis labels).
    variable profileSize {240 120}
    variable profileMargins {6 6 14 14}
}

# rawview::buildStackBar --
#	Creates the row of the planes and bands under the mapping controls:
#	the plane slider with its label, the play button and rate, the
#	projection switch, the band chooser and the profile's direction. The
#	row and its parts are shown by showStackBar as the image needs them.
proc rawview::buildStackBar {} {
    variable rates
    set bar [ttk::frame [w map].stack]
    set planes [ttk::frame $bar.planes]
    ttk::label $planes.label -textvariable rawview::S(planeText) -width 18
    # A classic scale, as the gamma's: its command runs while the slider
    # moves, and not when the viewer sets its variable.
    scale $planes.scale -from 0 -to 1 -resolution 1 -orient horizontal -showvalue 0 \
	    -length 240 -variable rawview::S(planeScale) -command rawview::planeSlider
    ttk::button $planes.play -text Play -width 6 -command rawview::togglePlay
    ttk::combobox $planes.rate -textvariable rawview::S(rate) -values $rates -width 4
    ttk::label $planes.rateLabel -text "planes/s"
    ttk::checkbutton $planes.mip -text "Maximum projection" \
	    -variable rawview::S(showMip) -command rawview::projectionChosen
    pack $planes.label $planes.scale $planes.play $planes.rate $planes.rateLabel \
	    $planes.mip -side left -padx 2 -pady 2
    bind $planes.rate <<ComboboxSelected>> rawview::rateChosen
    bind $planes.rate <Return> rawview::rateChosen

    set bands [ttk::frame $bar.bands]
    ttk::label $bands.label -text Bands
    ttk::combobox $bands.mode -textvariable rawview::S(bandMode) -state readonly \
	    -values {Grey RGB} -width 5
    ttk::combobox $bands.grey -textvariable rawview::S(bandGrey) -state readonly -width 12
    foreach c {R G B} {
	ttk::label $bands.l$c -text $c
	ttk::combobox $bands.b$c -textvariable rawview::S(band$c) -state readonly -width 12
    }
    pack $bands.label $bands.mode -side left -padx 2 -pady 2
    foreach widget [list $bands.mode $bands.grey $bands.bR $bands.bG $bands.bB] {
	bind $widget <<ComboboxSelected>> rawview::bandsChosen
    }
    set along [ttk::frame $bar.along]
    ttk::label $along.label -text "Profile across"
    ttk::combobox $along.choice -textvariable rawview::S(profileAlong) -state readonly \
	    -values {planes bands} -width 7
    pack $along.label $along.choice -side left -padx 2 -pady 2
    bind $along.choice <<ComboboxSelected>> rawview::profileChosen
}

# rawview::buildProfile --
#	Creates the profile plot in the side panel, below the statistics.
proc rawview::buildProfile {} {
    variable profileSize
    set side [w side]
    ttk::label $side.profileTitle -textvariable rawview::S(profileText) -justify left \
	    -anchor nw -font TkFixedFont
    lassign $profileSize pw ph
    canvas $side.profile -width $pw -height $ph -background white \
	    -highlightthickness 0 -borderwidth 0
}

# rawview::profilePath --
#	Returns the path of the profile plot's canvas.
proc rawview::profilePath {} {
    return [w side].profile
}

# rawview::showStackBar --
#	Shows the parts of the planes' and bands' row that the image has use
#	for: the plane controls for more than one plane, the band chooser for
#	more than one channel, the profile's direction for both; the row
#	itself when any is shown, and the profile plot where there is a
#	profile (see profileAlong). Sets their values.
proc rawview::showStackBar {} {
    variable S
    set bar [w map].stack
    set side [w side]
    foreach part [pack slaves $bar] {
	pack forget $part
    }
    set planes [expr {$S(raw) ne "" && $S(depth) > 1}]
    set bands [expr {$S(raw) ne "" && $S(channels) > 1}]
    if {$planes} {
	$bar.planes.scale configure -from 0 -to [expr {$S(depth) - 1}]
	$bar.planes.play configure -text [expr {$S(playing) ? "Pause" : "Play"}]
	set S(planeScale) $S(plane)
	pack $bar.planes -side left -padx {0 8}
    }
    if {$bands} {
	set labels [bandLabels]
	foreach widget [list $bar.bands.grey $bar.bands.bR $bar.bands.bG $bar.bands.bB] {
	    $widget configure -values $labels
	}
	showBandChoice
	pack $bar.bands -side left -padx {0 8}
    }
    if {$planes && $S(nchan) > 1} {
	pack $bar.along -side left
    }
    if {$planes || $bands} {
	pack $bar -side top -fill x
    } else {
	pack forget $bar
    }
    if {$S(raw) ne "" && [profileAlong] ne ""} {
	pack $side.profileTitle $side.profile -side top -anchor nw -pady 4
    } else {
	foreach part [list $side.profileTitle $side.profile] {
	    pack forget $part
	}
    }
    set S(profile) {}
    set S(profileKey) ""
    drawProfile
    planeLabel
}

# rawview::planeLabel --
#	Writes the plane's number (from 0) and the count of planes into the
#	label beside the slider, and says when the projection is shown.
proc rawview::planeLabel {} {
    variable S
    if {$S(depth) <= 1} {
	set S(planeText) ""
    } elseif {$S(showMip)} {
	set S(planeText) "Projection of $S(depth)"
    } else {
	set S(planeText) "Plane $S(plane) of $S(depth)"
    }
}

# rawview::setPlane --
#	Shows a plane (clamped to the planes there are): the view is mapped
#	again at once, the slider and its label follow, and the plane's
#	statistics and histogram once no further step has come for
#	planeDelay milliseconds. A shown projection gives way to the plane.
#	Returns the plane shown.
proc rawview::setPlane {plane} {
    variable S
    variable planeDelay
    if {$S(raw) eq "" || $S(depth) <= 1} {
	return 0
    }
    set plane [expr {max(0, min($S(depth) - 1, int($plane)))}]
    if {$S(showMip)} {
	set S(showMip) 0
    } elseif {$plane == $S(plane)} {
	return $plane
    }
    set S(plane) $plane
    set S(planeScale) $plane
    planeLabel
    scheduleRedraw
    drawProfileMarker
    if {$S(planeTimer) ne ""} {
	after cancel $S(planeTimer)
    }
    set S(planeTimer) [after $planeDelay rawview::planeSettled]
    return $plane
}

# rawview::stepPlane --
#	Moves the plane shown by a number of planes (Page Down: 1, Page Up:
#	-1), or to the first or the last ("home", "end").
proc rawview::stepPlane {how} {
    variable S
    switch -- $how {
	home {setPlane 0}
	end {setPlane [expr {$S(depth) - 1}]}
	default {setPlane [expr {$S(plane) + $how}]}
    }
}

# rawview::planeSlider --
#	The slider's command, run while it moves: shows the plane under it.
proc rawview::planeSlider {position} {
    setPlane $position
}

# rawview::planeSettled --
#	Counts what follows the plane shown once stepping has paused: the
#	statistics of each shown channel over the plane, the histogram, the
#	selected region's statistics, and the spectrum under the pointer.
proc rawview::planeSettled {} {
    variable S
    set S(planeTimer) ""
    if {$S(raw) eq ""} {
	return
    }
    measurePlane
    if {$S(region) ne ""} {
	selectRegion $S(region)
    }
    drawHistogram
    updateStats
    if {$S(pointer) ne ""} {
	probeAt {*}$S(pointer)
    }
}

# rawview::measurePlane --
#	Sets the statistics of each shown channel over the plane shown (the
#	image's own statistics when it has one plane).
proc rawview::measurePlane {} {
    variable S
    if {$S(depth) <= 1} {
	set S(planeStats) $S(stats)
	return
    }
    set S(planeStats) {}
    for {set c 0} {$c < $S(nchan)} {incr c} {
	lappend S(planeStats) [$S(raw) stats -channel $c -plane $S(plane)]
    }
}

# rawview::planeOptions --
#	Returns the options that name the plane shown, for the commands of
#	the loaded image that take it: none for an image of one plane.
proc rawview::planeOptions {} {
    variable S
    expr {$S(depth) > 1 ? [list -plane $S(plane)] : {}}
}

# rawview::togglePlay --
#	Starts or pauses stepping through the planes at the chosen rate; the
#	last plane is followed by the first.
proc rawview::togglePlay {} {
    variable S
    if {$S(playing)} {
	pause
    } elseif {$S(raw) ne "" && $S(depth) > 1} {
	set S(playing) 1
	[w map].stack.planes.play configure -text Pause
	playStep
    }
}

# rawview::pause --
#	Stops playing.
proc rawview::pause {} {
    variable S
    set S(playing) 0
    if {$S(playTimer) ne ""} {
	after cancel $S(playTimer)
	set S(playTimer) ""
    }
    if {[winfo exists [w map].stack.planes.play]} {
	[w map].stack.planes.play configure -text Play
    }
}

# rawview::playStep --
#	Shows the next plane and asks for the one after it a rate's period
#	later.
proc rawview::playStep {} {
    variable S
    set S(playTimer) ""
    if {!$S(playing) || $S(raw) eq ""} {
	return
    }
    setPlane [expr {($S(plane) + 1) % $S(depth)}]
    set S(playTimer) [after [playPeriod] rawview::playStep]
}

# rawview::playPeriod --
#	Returns the milliseconds between two planes at the chosen rate (a
#	rate that is no positive number plays at 10 a second).
proc rawview::playPeriod {} {
    variable S
    set rate [string trim $S(rate)]
    if {![string is double -strict $rate] || $rate <= 0 || $rate != $rate} {
	set rate 10
    }
    expr {max(1, int(round(1000.0 / min(1000.0, $rate))))}
}

# rawview::rateChosen --
#	A new rate takes effect at the next step of play.
proc rawview::rateChosen {} {
    variable S
    if {$S(playing) && $S(playTimer) ne ""} {
	after cancel $S(playTimer)
	set S(playTimer) [after [playPeriod] rawview::playStep]
    }
}

# rawview::defaultBands --
#	Returns the channels that the format shows by default of a pixel of
#	a number of channels (rawtools::defaultBands).
proc rawview::defaultBands {channels pixeltype} {
    rawtools::defaultBands $channels $pixeltype
}

# rawview::bandLabels --
#	Returns the labels of the channels as the chooser lists them: the
#	number from 0, and the name where the image's facts give one.
proc rawview::bandLabels {} {
    variable S
    set labels {}
    for {set b 0} {$b < $S(channels)} {incr b} {
	set name [lindex $S(bandnames) $b]
	lappend labels [expr {$name eq "" ? $b : "$b $name"}]
    }
    return $labels
}

# rawview::bandLabel --
#	Returns the label of a channel (see bandLabels).
proc rawview::bandLabel {band} {
    lindex [bandLabels] $band
}

# rawview::showBandChoice --
#	Fills the band chooser from the channels shown: the mode, and the
#	grey band or the red, green and blue ones.
proc rawview::showBandChoice {} {
    variable S
    set bands [w map].stack.bands
    foreach part [list $bands.grey $bands.lR $bands.bR $bands.lG $bands.bG $bands.lB $bands.bB] {
	pack forget $part
    }
    if {[llength $S(bands)] == 1} {
	set S(bandMode) Grey
	set S(bandGrey) [bandLabel [lindex $S(bands) 0]]
	pack $bands.grey -side left -padx 2
    } else {
	set S(bandMode) RGB
	foreach c {R G B} band [lrange $S(bands) 0 2] {
	    set S(band$c) [bandLabel $band]
	    pack $bands.l$c $bands.b$c -side left -padx 2
	}
    }
    if {$S(bandGrey) eq ""} {
	set S(bandGrey) [bandLabel [lindex $S(bands) 0]]
    }
    foreach c {R G B} i {0 1 2} {
	if {$S(band$c) eq ""} {
	    set S(band$c) [bandLabel [expr {min($i, $S(channels) - 1)}]]
	}
    }
}

# rawview::bandsChosen --
#	The band chooser: grey shows the band chosen for it, RGB the three
#	chosen for red, green and blue. Each newly shown channel gets its
#	measured range as its window.
proc rawview::bandsChosen {} {
    variable S
    if {$S(raw) eq ""} {
	return
    }
    if {$S(bandMode) eq "Grey"} {
	set bands [list [lindex $S(bandGrey) 0]]
    } else {
	set bands [lmap c {R G B} {lindex $S(band$c) 0}]
    }
    setBands $bands
}

# rawview::setBands --
#	Shows a list of channels: one as grey, three as red, green and blue
#	(a fourth of a byte image as alpha). The image keeps the channels it
#	shows, so the file is loaded again with -bands (the plane shown, the
#	mapping choices and the view's place stay); each channel's window is
#	its measured range. Raises an error for a channel the image does not
#	have; a failed load keeps the image shown. Returns 1 when loaded.
proc rawview::setBands {bands} {
    variable S
    foreach band $bands {
	if {![string is integer -strict $band] || $band < 0 || $band >= $S(channels)} {
	    error "invalid band \"$band\": must be a channel from 0 to [expr {$S(channels) - 1}]"
	}
    }
    if {[llength $bands] ni {1 3 4}} {
	error "-bands takes 1 or 3 channels (4 for red, green, blue and alpha), not [llength $bands]"
    }
    set opts [dict remove [rawtools::optionDict $S(layoutOpts)] -bands]
    if {$bands ne [defaultBands $S(channels) $S(pixeltype)]} {
	dict set opts -bands $bands
    }
    set place [list $S(scale) $S(vx) $S(vy) $S(zoomText)]
    set channel $S(channel)
    set S(initial) [list -plane $S(plane)]
    if {![loadFile $S(file) $opts]} {
	set S(initial) {}
	showBandChoice
	return 0
    }
    lassign $place S(scale) S(vx) S(vy) S(zoomText)
    set S(channel) [expr {min($channel, $S(nchan) - 1)}]
    clampOrigin
    updateControls
    updateStats
    drawHistogram
    scheduleRedraw
    return 1
}

# rawview::measureBands --
#	Sets the statistics of each shown channel (the channels the image
#	keeps, in the order shown): over every plane (the stack, whose range
#	is the window's default), and over the plane shown.
proc rawview::measureBands {} {
    variable S
    set planes [expr {$S(depth) > 1 ? {-plane all} : {}}]
    set S(stats) {}
    for {set c 0} {$c < $S(nchan)} {incr c} {
	lappend S(stats) [$S(raw) stats -channel $c {*}$planes]
    }
    measurePlane
}

# rawview::currentBand --
#	Returns the stored channel of the current channel of the controls
#	(the image keeps the channels shown, the current one at its place
#	among them).
proc rawview::currentBand {} {
    variable S
    lindex $S(bands) $S(channel)
}

# rawview::viewSource --
#	Returns the loaded image that the view maps: the projection when it
#	is shown, else the image.
proc rawview::viewSource {} {
    variable S
    expr {$S(showMip) && $S(mip) ne "" ? $S(mip) : $S(raw)}
}

# rawview::sourceOptions --
#	Returns the options of map that choose what of the view's source is
#	shown: the plane (not of the projection, a plane of its own).
proc rawview::sourceOptions {} {
    variable S
    expr {$S(showMip) && $S(mip) ne "" ? {} : [planeOptions]}
}

# rawview::projectionChosen --
#	The projection switch: shows the maximum of each pixel over the
#	planes (made once per image, with project max) in place of the
#	plane, with the same window and colour map; off, the plane again.
proc rawview::projectionChosen {} {
    variable S
    if {$S(raw) eq "" || $S(depth) <= 1} {
	set S(showMip) 0
	return
    }
    if {$S(showMip)} {
	pause
	if {$S(mip) eq ""} {
	    if {[catch {$S(raw) project max} mip]} {
		set S(showMip) 0
		showError $mip
		return
	    }
	    set S(mip) $mip
	}
    }
    planeLabel
    scheduleRedraw
}

# rawview::profileChosen --
#	The profile's direction: across the planes or across the bands.
proc rawview::profileChosen {} {
    variable S
    set S(profileKey) ""
    if {$S(pointer) ne ""} {
	probeAt {*}$S(pointer)
    } else {
	drawProfile
    }
}

# rawview::profileAlong --
#	Returns the direction the profile runs in: across the planes, or
#	across the channels shown when that is chosen for an image of planes
#	and colour; "" for an image of one plane.
proc rawview::profileAlong {} {
    variable S
    if {$S(depth) <= 1} {
	return ""
    }
    expr {$S(nchan) > 1 ? $S(profileAlong) : "planes"}
}

# rawview::profileAt --
#	Takes the profile of an image pixel, or of none (""): across the
#	planes of the current channel, or across the channels shown of the
#	plane shown, as profile gives it. Asks the image only when the pixel, the
#	direction, the channel or (for bands) the plane changed, and draws
#	the plot.
proc rawview::profileAt {pixel} {
    variable S
    set along [profileAlong]
    if {$along eq ""} {
	return
    }
    set key [list $pixel $along $S(channel) [expr {$along eq "bands" ? $S(plane) : ""}]]
    if {$key eq $S(profileKey)} {
	return
    }
    set S(profileKey) $key
    if {$pixel eq ""} {
	set S(profile) {}
    } elseif {$along eq "planes"} {
	set S(profile) [$S(raw) profile {*}$pixel -along planes -channel $S(channel)]
    } else {
	set S(profile) [$S(raw) profile {*}$pixel -along bands {*}[planeOptions]]
    }
    set S(profilePixel) $pixel
    drawProfile
}

# rawview::profileGeometry --
#	Returns the profile plot's area: left, top, right and bottom.
proc rawview::profileGeometry {} {
    variable profileSize
    variable profileMargins
    lassign $profileSize w h
    lassign $profileMargins ml mr mt mb
    list $ml $mt [expr {$w - $mr}] [expr {$h - $mb}]
}

# rawview::profileRange --
#	Returns the lowest and highest finite values of a profile, or "" when
#	it has none; a profile of one value spans it +- 0.5.
proc rawview::profileRange {values} {
    set lo ""
    set hi ""
    foreach v $values {
	if {![string is double -strict $v] || $v != $v || abs($v) == Inf} {
	    continue
	}
	if {$lo eq "" || $v < $lo} {set lo $v}
	if {$hi eq "" || $v > $hi} {set hi $v}
    }
    if {$lo eq ""} {
	return ""
    }
    if {$lo == $hi} {
	return [list [expr {$lo - 0.5}] [expr {$hi + 0.5}]]
    }
    list [expr {double($lo)}] [expr {double($hi)}]
}

# rawview::profileX --
#	Returns the plot's x position of the i-th of n values.
proc rawview::profileX {i n} {
    lassign [profileGeometry] left top right bottom
    expr {$n <= 1 ? ($left + $right) / 2.0 : $left + ($right - $left) * double($i) / ($n - 1)}
}

# rawview::drawProfile --
#	Draws the profile: its finite values as a line from the first plane
#	or band at the left to the last at the right, the lowest at the
#	bottom and the highest at the top (a value that is not finite breaks
#	the line), the range's labels, and the marker of the plane or bands
#	shown. The title line says where and across what.
proc rawview::drawProfile {} {
    variable S
    set pc [profilePath]
    $pc delete all
    set along [profileAlong]
    if {$S(raw) eq "" || $along eq ""} {
	set S(profileText) ""
	return
    }
    if {$S(profile) eq ""} {
	set S(profileText) "Profile across $along:\npoint at the image"
	return
    }
    lassign $S(profilePixel) x y
    set what [expr {$along eq "planes" ? "planes, channel [bandLabel [currentBand]]"
		    : "channels [join [lrange $S(bands) 0 2] {, }], plane $S(plane)"}]
    set S(profileText) "Profile at $x, $y across\n$what"
    lassign [profileGeometry] left top right bottom
    $pc create rectangle $left $top $right $bottom -outline gray70 -tags frame
    set range [profileRange $S(profile)]
    set n [llength $S(profile)]
    $pc create text $left [expr {$bottom + 1}] -anchor nw -text 0 \
	    -font TkSmallCaptionFont -fill gray30 -tags axis
    $pc create text $right [expr {$bottom + 1}] -anchor ne -text [expr {$n - 1}] \
	    -font TkSmallCaptionFont -fill gray30 -tags axis
    if {$range eq ""} {
	$pc create text [expr {($left + $right) / 2}] [expr {($top + $bottom) / 2}] \
		-text "no finite values" -fill gray40 -tags note
	drawProfileMarker
	return
    }
    lassign $range lo hi
    set segment {}
    set i 0
    foreach v $S(profile) {
	if {![string is double -strict $v] || $v != $v || abs($v) == Inf} {
	    profileSegment $pc $segment
	    set segment {}
	} else {
	    lappend segment [profileX $i $n] \
		    [expr {$bottom - ($bottom - $top) * ($v - $lo) / ($hi - $lo)}]
	}
	incr i
    }
    profileSegment $pc $segment
    $pc create text $left 1 -anchor nw -text "max [valueText $hi]" \
	    -font TkSmallCaptionFont -fill gray30 -tags scale
    $pc create text $right 1 -anchor ne -text "min [valueText $lo]" \
	    -font TkSmallCaptionFont -fill gray30 -tags scale
    drawProfileMarker
}

# rawview::profileSegment --
#	Draws a run of finite values of the profile: a line through two or
#	more, a dot for one alone.
proc rawview::profileSegment {pc coords} {
    if {[llength $coords] >= 4} {
	$pc create line {*}$coords -fill navy -width 1 -tags {profile line}
    } elseif {[llength $coords] == 2} {
	lassign $coords px py
	$pc create oval [expr {$px - 1}] [expr {$py - 1}] [expr {$px + 1}] [expr {$py + 1}] \
		-fill navy -outline navy -tags {profile dot}
    }
}

# rawview::drawProfileMarker --
#	Marks on the profile what is shown: the plane (across planes), or
#	the bands in their colours (across bands).
proc rawview::drawProfileMarker {} {
    variable S
    set pc [profilePath]
    $pc delete marker
    set n [llength $S(profile)]
    if {$n == 0} {
	return
    }
    lassign [profileGeometry] left top right bottom
    if {[profileAlong] eq "planes"} {
	set marks [list $S(plane) firebrick]
    } else {
	set marks {0 red 1 green3 2 blue}
    }
    foreach {i colour} $marks {
	set x [profileX $i $n]
	$pc create line $x $top $x $bottom -fill $colour -dash {2 2} -tags marker
    }
    $pc lower marker
}
