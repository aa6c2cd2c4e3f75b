# rawview_stack.tcl --
#
#	The planes and bands of rawview: the plane shown of a file of several
#	(a slider with the plane's number and the count, Page Up and Page
#	Down, Home and End, play and pause at a chosen rate), the channels
#	shown of a file of several (one band grey, or three as red, green and
#	blue, by number or by name), the profile of the pixel under the
#	pointer across the planes or the bands, and the maximum-intensity
#	projection of the planes shown in place of one. An image whose
#	samples fit the memory of bands (bandMemory) is loaded with every
#	channel, and a band chosen is mapped from it; a larger one keeps the
#	channels shown alone and is loaded again for others. Sourced by
#	rawview.tcl.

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
    # The most bytes of samples for which the load keeps every channel of
    # a file (every plane's): "" until first asked, then the value of
    # --bandmemory, of VEXRAW_BAND_MEMORY, or a quarter of the machine's
    # memory (2 GiB where that is not known). See bandMemory.
    variable bandMemory ""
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
    if {$planes && [llength $S(kept)] > 1} {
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
	lappend S(planeStats) [$S(raw) stats -channel [keptChannel $c] -plane $S(plane) {*}[estimateOptions plane]]
    }
    planePasses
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
#	number from 0, and the name where the image's facts give one, else
#	the wavelength (see bandName).
proc rawview::bandLabels {} {
    variable S
    set labels {}
    for {set b 0} {$b < $S(channels)} {incr b} {
	set name [bandName $b]
	lappend labels [expr {$name eq "" ? $b : "$b $name"}]
    }
    return $labels
}

# rawview::bandName --
#	Returns what the file's facts call a channel: its name (bandnames),
#	else its wavelength with the units (wavelengths, wavelengthunits),
#	else "".
proc rawview::bandName {band} {
    variable S
    set name [lindex $S(bandnames) $band]
    if {$name ne ""} {
	return $name
    }
    set wavelength [lindex $S(wavelengths) $band]
    if {$wavelength eq ""} {
	return ""
    }
    string trim "[numberText $wavelength] $S(wavelengthunits)"
}

# rawview::bandFacts --
#	Takes the names and wavelengths of the channels from the facts of a
#	file (vex::raw::info's dictionary), where its header gives them.
proc rawview::bandFacts {info} {
    variable S
    foreach {key field} {bandnames bandnames wavelengths wavelengths
	    wavelengthunits wavelengthunits} {
	set S($field) [expr {[dict exists $info $key] ? [dict get $info $key] : ""}]
    }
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
#	(a fourth of a byte image as alpha); each channel's window is its
#	measured range. Channels that the image keeps (every one, where
#	they fit bandMemory) are mapped from it (see showKeptBands); for
#	others the file is loaded again with -bands, which keeps those alone
#	(the plane shown, the mapping choices and the view's place stay).
#	Raises an error for a channel the image does not have; a failed load
#	keeps the image shown. Returns 1 when shown.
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
    set bands [lmap band $bands {expr {int($band)}}]
    if {[keepsBands $bands]} {
	showKeptBands $bands
	return 1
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

# rawview::keepsBands --
#	Returns 1 when the loaded image keeps every channel of a list.
proc rawview::keepsBands {bands} {
    variable S
    foreach band $bands {
	if {$band ni $S(kept)} {
	    return 0
	}
    }
    return 1
}

# rawview::showKeptBands --
#	Shows channels that the loaded image keeps, without reading the
#	file: the statistics, the histogram and each channel's window (its
#	measured range) follow them; the plane, the mapping choices, the
#	view's place, the selected region (its statistics counted anew) and
#	the projection stay.
proc rawview::showKeptBands {bands} {
    variable S
    set S(bands) $bands
    set S(nchan) [expr {[llength $bands] == 1 ? 1 : 3}]
    set S(channel) [expr {min($S(channel), $S(nchan) - 1)}]
    set S(hist) {}
    set S(note) ""
    measureBands
    measuredRange
    if {$S(region) ne ""} {
	selectRegion $S(region)
    }
    updateControls
    showBandChoice
    updateStats
    drawHistogram
    set S(profileKey) ""
    if {$S(pointer) ne ""} {
	probeAt {*}$S(pointer)
    } else {
	drawProfile
    }
    scheduleRedraw
}

# rawview::measureBands --
#	Sets the statistics of each shown channel, in the order shown: over
#	every plane (the stack, whose range is the window's default), and
#	over the plane shown.
proc rawview::measureBands {} {
    variable S
    set planes [expr {$S(depth) > 1 ? {-plane all} : {}}]
    set S(stats) {}
    for {set c 0} {$c < $S(nchan)} {incr c} {
	lappend S(stats) [$S(raw) stats -channel [keptChannel $c] {*}$planes {*}[estimateOptions]]
    }
    measurePlane
}

# rawview::currentBand --
#	Returns the file's channel of the current channel of the controls.
proc rawview::currentBand {} {
    variable S
    lindex $S(bands) $S(channel)
}

# rawview::keptChannel --
#	Returns the channel of the loaded image (as -channel counts them)
#	that holds a channel shown (0 for grey, 0 to 2 for red, green and
#	blue): the image keeps every channel of the file, or those that
#	were shown when it was loaded (S(kept), the file's numbers).
proc rawview::keptChannel {c} {
    variable S
    lsearch -exact $S(kept) [lindex $S(bands) $c]
}

# rawview::keptBands --
#	Returns the channels of the loaded image that hold the channels
#	shown, an alpha's too: the -bands of its map.
proc rawview::keptBands {} {
    variable S
    lmap band $S(bands) {lsearch -exact $S(kept) $band}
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
#	shown: the plane (not of the projection, a plane of its own) and the
#	channels shown among those kept (the projection has the same).
proc rawview::sourceOptions {} {
    variable S
    set bands [list -bands [keptBands]]
    expr {$S(showMip) && $S(mip) ne "" ? $bands : [concat [planeOptions] $bands]}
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
#	across the channels the image keeps (every one, where they fit
#	bandMemory) when that is chosen for an image of planes and several
#	kept channels; across the channels for an image of one plane that
#	keeps more than one of a file of more than the format shows by
#	default (a spectral cube, not a colour picture); else "".
proc rawview::profileAlong {} {
    variable S
    set spectrum [expr {[llength $S(kept)] > 1}]
    if {$S(depth) <= 1} {
	set picture [llength [defaultBands $S(channels) $S(pixeltype)]]
	return [expr {$spectrum && $S(channels) > $picture ? "bands" : ""}]
    }
    expr {$spectrum ? $S(profileAlong) : "planes"}
}

# rawview::profileAt --
#	Takes the profile of an image pixel, or of none (""): across the
#	planes of the current channel, or across the channels kept of the
#	plane shown, as profile gives it. Asks the image only when the pixel,
#	the direction, the channel or (for bands) the plane changed, and
#	draws the plot.
proc rawview::profileAt {pixel} {
    variable S
    set along [profileAlong]
    if {$along eq ""} {
	return
    }
    set key [list $pixel $along [keptChannel $S(channel)] \
	    [expr {$along eq "bands" ? $S(plane) : ""}]]
    if {$key eq $S(profileKey)} {
	return
    }
    set S(profileKey) $key
    if {$pixel eq ""} {
	set S(profile) {}
    } elseif {$along eq "planes"} {
	set S(profile) [$S(raw) profile {*}$pixel -along planes -channel [keptChannel $S(channel)]]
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
#	the line), the range's labels, the first and the last plane or
#	channel below (a channel by its wavelength or name where the facts
#	give one, see bandName), and the marker of the plane or bands shown.
#	The title line says where and across what.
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
    if {$along eq "planes"} {
	set what "planes, channel [bandLabel [currentBand]]"
    } elseif {[llength $S(kept)] <= 3} {
	set what "channels [join $S(kept) {, }], plane $S(plane)"
    } else {
	set what "channels [lindex $S(kept) 0] to [lindex $S(kept) end], plane $S(plane)"
    }
    set S(profileText) "Profile at $x, $y across\n$what"
    lassign [profileGeometry] left top right bottom
    $pc create rectangle $left $top $right $bottom -outline gray70 -tags frame
    set range [profileRange $S(profile)]
    set n [llength $S(profile)]
    if {$along eq "planes"} {
	set ends [list 0 [expr {$n - 1}]]
    } else {
	set ends [lmap band [list [lindex $S(kept) 0] [lindex $S(kept) end]] {
	    set name [bandName $band]
	    expr {$name eq "" ? $band : $name}
	}]
    }
    foreach label $ends x [list $left $right] anchor {nw ne} {
	$pc create text $x [expr {$bottom + 1}] -anchor $anchor -text $label \
		-font TkSmallCaptionFont -fill gray30 -tags axis
    }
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
#	the bands shown in their colours (across bands), where they stand
#	among the channels kept.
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
	set colours [expr {$S(nchan) == 1 ? "firebrick" : {red green3 blue}}]
	set marks [concat {*}[lmap kept [lrange [keptBands] 0 2] colour $colours {
	    list $kept $colour
	}]]
    }
    foreach {i colour} $marks {
	set x [profileX $i $n]
	$pc create line $x $top $x $bottom -fill $colour -dash {2 2} -tags marker
    }
    $pc lower marker
}

# rawview::bandMemory --
#	Returns the most bytes of samples (every plane's) for which a load
#	keeps every channel of a file: the value set (--bandmemory), else
#	that of VEXRAW_BAND_MEMORY where it is a size (rawtools::sizeValue),
#	else a quarter of the machine's memory, 2 GiB where that is not
#	known. Found once and kept in the variable bandMemory.
proc rawview::bandMemory {} {
    variable bandMemory
    if {$bandMemory ne ""} {
	return $bandMemory
    }
    if {[info exists ::env(VEXRAW_BAND_MEMORY)]
	    && ![catch {rawtools::sizeValue $::env(VEXRAW_BAND_MEMORY)} size]} {
	return [set bandMemory $size]
    }
    set bandMemory [expr {wide(2) << 30}]
    if {![catch {open /proc/meminfo r} chan]} {
	set text [read $chan]
	close $chan
	if {[regexp -line {^MemTotal:\s+(\d+)\s+kB} $text -> kb]} {
	    set bandMemory [expr {wide($kb) * 1024 / 4}]
	}
    }
    return $bandMemory
}

# rawview::loadOptions --
#	Returns the options of the load of a file (its facts, vex::raw::info's
#	dictionary, and the layout options, perhaps with -bands): without
#	-bands, keeping every channel, when the samples of every channel and
#	plane fit bandMemory; else with the -bands given, or the format's
#	default channels, which the load keeps alone.
proc rawview::loadOptions {info layoutOpts} {
    set o [rawtools::optionDict $layoutOpts]
    if {[rawtools::samplesBytes $info] <= [bandMemory]} {
	set o [dict remove $o -bands]
    } elseif {![dict exists $o -bands] || [dict get $o -bands] eq ""} {
	dict set o -bands [defaultBands [dict get $info channels] [dict get $info pixeltype]]
    }
    return $o
}

# rawview::keptChannels --
#	Returns the channels of a file (its facts) that a load with options
#	(see loadOptions) keeps, in their order: those of -bands, else all.
proc rawview::keptChannels {info loadOpts} {
    set o [rawtools::optionDict $loadOpts]
    if {[dict exists $o -bands] && [dict get $o -bands] ne ""} {
	return [lmap band [dict get $o -bands] {expr {int($band)}}]
    }
    set channels {}
    for {set b 0} {$b < [dict get $info channels]} {incr b} {
	lappend channels $b
    }
    return $channels
}

# rawview::checkBands --
#	Checks the -bands of the layout options against a loaded image that
#	keeps every channel, by a map of one pixel with them: raises map's
#	error (the format's message, naming the value) for a list the image
#	cannot show. A load that took the -bands has checked them.
proc rawview::checkBands {raw loadOpts layoutOpts} {
    set o [rawtools::optionDict $layoutOpts]
    if {![dict exists $o -bands] || [dict get $o -bands] eq ""
	    || [dict exists [rawtools::optionDict $loadOpts] -bands]} {
	return
    }
    set probe [image create photo]
    try {
	$raw map $probe -from 0 0 1 1 -bands [dict get $o -bands]
    } finally {
	image delete $probe
    }
}
