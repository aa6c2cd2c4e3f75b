# rawview_open.tcl --
#
#	Files larger than memory in rawview: a file above the threshold (or
#	any, under --open) is opened with vex::raw::open, whose samples stay
#	in the file. The first picture comes from estimates (a fixed sample
#	of rows); the exact statistics follow in the background, with a
#	progress bar and a Cancel button, and replace the estimates when they
#	come. A zoomed-out view of a plane without its overview shows every
#	N-th pixel and builds the plane's overviews in the background first
#	(the picture before the statistics). Sourced by rawview.tcl.

namespace eval ::rawview {
    # Files of more bytes than this are opened, not loaded.
    variable openThreshold [expr {1 << 30}]
    # Open every file (--open).
    variable openForced 0
    # The cache of an opened image in MB (--cache), "" for open's default.
    variable openCache ""
    # The opened image's state: raw its command ("" when the image shown
    # was loaded), exact 1 once the exact figures replaced the estimates,
    # queue the passes still to run, statsRun the one running and
    # statsToken its token (a callback of a pass cancelled to be run
    # again has another). ovRun is the plane and bands whose overviews
    # are being built (ovToken the build's token), ovNext those whose
    # build waits for the end of that one, cancelled, ovDone the factors
    # each build gave, ovRefine the plane and bands whose build was
    # cancelled or failed (their views are refined band by band);
    # planeResume 1 when a plane's passes wait for a build to end.
    variable O
    array set O {raw "" exact 0 queue {} stats {} planeStats {} exactPlane 0
	planeExact {} planeParts {} planeKey {} serial 0 statsRun "" statsToken ""
	ovRun "" ovToken "" ovNext "" ovDone {} ovRefine {} planeResume 0}
}

# rawview::keepFile --
#	Keeps the samples of a file: loaded (vex::raw::load) when it is small,
#	opened (vex::raw::open) when it is larger than the threshold or
#	--open was given. Returns the command of the kept image.
proc rawview::keepFile {path layoutOpts} {
    variable O
    variable openThreshold
    variable openForced
    variable openCache
    stopPasses
    array set O {raw "" exact 0 planeExact {} planeParts {} planeKey {} statsRun ""
	statsToken "" ovRun "" ovToken "" ovNext "" ovDone {} ovRefine {} planeResume 0}
    if {$openForced || [file size $path] > $openThreshold} {
	set cache [expr {$openCache ne "" ? [list -cache $openCache] : {}}]
	# Compressed samples cannot be read where they lie: they are loaded.
	if {[catch {vex::raw::open $path {*}$cache {*}$layoutOpts} raw opts]} {
	    if {[lrange [dict get $opts -errorcode] 0 2] ne {VEXRAW ARGUMENT COMPRESSED}} {
		return -options $opts $raw
	    }
	    return [vex::raw::load $path {*}$layoutOpts]
	}
	set O(raw) $raw
	return $raw
    }
    vex::raw::load $path {*}$layoutOpts
}

# rawview::estimateOptions --
#	The options that make a figure an estimate: on an opened image whose
#	exact figures have not come yet.
#	With scope plane, a figure of the plane shown: an estimate too on a
#	plane other than the one the exact passes measured, so that a plane
#	step never waits for a whole pass (the plane's exact statistics
#	follow in the background, planePasses).
proc rawview::estimateOptions {{scope stack}} {
    variable O
    variable S
    if {$O(raw) eq "" || $S(raw) ne $O(raw)} {
	return {}
    }
    if {!$O(exact) || ($scope eq "plane" && $S(depth) > 1 && $S(plane) != $O(exactPlane))} {
	return {-estimate 1}
    }
    return {}
}

# rawview::planePasses --
#	After a plane step on an opened image whose exact figures came: the
#	plane's statistics, estimated at once by measurePlane, are measured
#	exactly in the background (kept per plane, so that a plane shown
#	again has them at once) and replace the estimates when they come.
#	Returns 1 when the exact ones are known or under way.
proc rawview::planePasses {} {
    variable O
    variable S
    if {$O(raw) eq "" || $S(raw) ne $O(raw) || !$O(exact) || $S(depth) <= 1
	    || $S(plane) == $O(exactPlane)} {
	return 0
    }
    set key [list $S(plane) $S(bands)]
    if {[dict exists $O(planeExact) $key]} {
	set S(planeStats) [dict get $O(planeExact) $key]
	return 1
    }
    # The picture first: the plane's passes wait for the overviews.
    if {$O(ovRun) ne ""} {
	set O(planeResume) 1
	return 1
    }
    # A plane stepped past has its pass cancelled.
    $O(raw) cancel
    set O(planeKey) $key
    set O(planeParts) {}
    for {set c 0} {$c < $S(nchan)} {incr c} {
	$O(raw) stats -channel [keptChannel $c] -plane $S(plane) \
	    -command [list rawview::planePassDone $O(raw) $key $c]
    }
    return 1
}

# rawview::planePassDone --
#	A channel's exact statistics of a plane: once every channel's came,
#	kept, and shown if that plane still is.
proc rawview::planePassDone {raw key c status value} {
    variable O
    variable S
    if {$raw ne $O(raw) || $key ne $O(planeKey) || $status ne "ok"} {
	return
    }
    dict set O(planeParts) $c $value
    if {[dict size $O(planeParts)] < $S(nchan)} {
	return
    }
    set stats {}
    for {set k 0} {$k < $S(nchan)} {incr k} {
	lappend stats [dict get $O(planeParts) $k]
    }
    set O(planeParts) {}
    dict set O(planeExact) $key $stats
    if {$key eq [list $S(plane) $S(bands)]} {
	set S(planeStats) $stats
	updatePanel
    }
}

# rawview::startPasses --
#	After an opened image is first shown: the exact statistics of each
#	shown channel (over the stack, then over the plane shown) as passes
#	in the background, one after another, with the progress bar.
proc rawview::startPasses {} {
    variable O
    variable S
    if {$O(raw) eq "" || $S(raw) ne $O(raw)} {
	return
    }
    set O(queue) {}
    set O(stats) {}
    set O(planeStats) {}
    set planes [expr {$S(depth) > 1 ? {-plane all} : {}}]
    for {set c 0} {$c < $S(nchan)} {incr c} {
	lappend O(queue) [list stats [list stats -channel [keptChannel $c] {*}$planes]]
    }
    if {$S(depth) > 1} {
	for {set c 0} {$c < $S(nchan)} {incr c} {
	    lappend O(queue) [list planeStats [list stats -channel [keptChannel $c] -plane $S(plane)]]
	}
    }
    set O(exactPlane) $S(plane)
    set O(total) [llength $O(queue)]
    grid [w pass]
    nextPass
}

# rawview::nextPass --
#	Starts the next pass of the queue, or, when none is left, puts the
#	exact figures in place of the estimates.
#	While overviews are built the queue waits (overviewDone resumes it).
proc rawview::nextPass {} {
    variable O
    variable S
    if {$O(queue) eq ""} {
	set O(exact) 1
	set S(stats) $O(stats)
	set S(planeStats) [expr {$S(depth) > 1 ? $O(planeStats) : $O(stats)}]
	set S(hist) {}
	if {$O(ovRun) eq ""} {
	    grid remove [w pass]
	}
	updatePanel
	drawHistogram
	return
    }
    if {$O(ovRun) ne ""} {
	return
    }
    set O(queue) [lassign $O(queue) next]
    set O(statsRun) $next
    set O(statsToken) [incr O(serial)]
    lassign $next field words
    passProgress $O(statsToken) 0.0
    $O(raw) {*}$words -progress [list rawview::passProgress $O(statsToken)] \
	    -command [list rawview::passDone $O(raw) $O(statsToken) $field]
}

# rawview::passProgress --
#	The progress of the pass under way: the bar and its text.
proc rawview::passProgress {token fraction} {
    variable O
    variable S
    if {$token ne $O(statsToken)} {
	return
    }
    set done [expr {($O(total) - [llength $O(queue)] - 1 + $fraction) / $O(total)}]
    set S(passValue) [expr {100.0 * $done}]
    set S(passText) [format "Exact statistics: %.0f %%" $S(passValue)]
}

# rawview::passDone --
#	The end of a pass: its figures kept, the next one started; an error
#	shown, a cancelled pass ending the queue with the estimates kept. A
#	pass of another image, or one put back in the queue for a build of
#	overviews (its token replaced), is passed over.
proc rawview::passDone {raw token field status value} {
    variable O
    variable S
    if {$raw ne $O(raw) || $token ne $O(statsToken)} {
	return
    }
    set O(statsRun) ""
    set O(statsToken) ""
    switch -- $status {
	ok {
	    lappend O($field) $value
	    nextPass
	}
	cancelled {
	    set O(queue) {}
	    grid remove [w pass]
	    set S(status) "Exact statistics cancelled: the figures are estimates"
	}
	default {
	    set O(queue) {}
	    grid remove [w pass]
	    showError $value
	}
    }
}

# rawview::stopPasses --
#	Cancels the passes of the opened image shown (before another is kept).
#	The Cancel button: a build of overviews under way is cancelled too,
#	and its view refined band by band (overviewDone).
proc rawview::stopPasses {} {
    variable O
    set O(queue) {}
    set O(planeResume) 0
    if {$O(ovNext) ne ""} {
	dict set O(ovRefine) $O(ovNext) 1
	set O(ovNext) ""
    }
    if {$O(raw) ne "" && [info commands $O(raw)] ne ""} {
	$O(raw) cancel
    }
    if {[winfo exists [w pass]]} {
	grid remove [w pass]
    }
}

# rawview::viewOverview --
#	How redraw shows a zoomed-out 1:N averaged view that it would refine
#	band by band: "exists" when the plane shown of the opened image has
#	its overview 1:N for the bands shown (one map reads it, not the
#	file); "building" when a build of the plane's overviews runs or
#	waits (one is started here when none did), at any scale: the quick
#	view stays until the build ends and redraws; "none" refines by bands
#	as before: for a loaded image or the projection, a level the build
#	did not make, a scale that is no power of two, and a plane and bands
#	whose build was cancelled or failed.
proc rawview::viewOverview {n} {
    variable O
    variable S
    if {$O(raw) eq "" || [viewSource] ne $O(raw)} {
	return none
    }
    set bands [keptBands]
    set key [list $S(plane) $bands]
    if {[catch {$O(raw) overviews -plane $S(plane) -bands $bands -build 0} factors]} {
	return none
    }
    if {$n in $factors} {
	return exists
    }
    # While a build runs for the plane no view of it is refined: that
    # would read the file a second time.
    if {$O(ovNext) eq $key || ($O(ovNext) eq "" && $O(ovRun) eq $key)} {
	return building
    }
    # Overviews are of powers of two alone.
    if {($n & ($n - 1)) != 0 || [dict exists $O(ovRefine) $key]
	    || ([dict exists $O(ovDone) $key] && $n ni [dict get $O(ovDone) $key])} {
	return none
    }
    # A build for another plane or bands is cancelled; this one starts
    # once that one's end came (its budget given back).
    if {$O(ovRun) ne ""} {
	if {$O(ovNext) eq ""} {
	    $O(raw) cancel
	}
	set O(ovNext) $key
	return building
    }
    expr {[startOverviews $key] ? "building" : "none"}
}

# rawview::startOverviews --
#	Builds the overviews of a plane for bands ({plane bands}) in the
#	background, with the progress bar, when none runs. The picture
#	first: a statistics pass running is cancelled and put back at the
#	head of its queue (a plane's passes wait as well), to run again once
#	the build ends. Returns 1 when the build started; one refused at
#	once is shown and leaves its plane and bands to the refinement by
#	bands.
proc rawview::startOverviews {key} {
    variable O
    variable S
    if {$O(statsRun) ne ""
	    || ($O(planeKey) ne "" && ![dict exists $O(planeExact) $O(planeKey)])} {
	$O(raw) cancel
    }
    if {$O(statsRun) ne ""} {
	set O(queue) [linsert $O(queue) 0 $O(statsRun)]
	set O(statsRun) ""
	set O(statsToken) ""
    }
    if {$O(planeKey) ne "" && ![dict exists $O(planeExact) $O(planeKey)]} {
	set O(planeKey) {}
	set O(planeResume) 1
    }
    set O(ovRun) $key
    set O(ovToken) [incr O(serial)]
    lassign $key plane bands
    overviewProgress $O(ovToken) 0.0
    grid [w pass]
    if {[catch {
	$O(raw) overviews -plane $plane -bands $bands \
		-progress [list rawview::overviewProgress $O(ovToken)] \
		-command [list rawview::overviewDone $O(raw) $O(ovToken) $key]
    } msg]} {
	overviewDone $O(raw) $O(ovToken) $key error $msg
	return 0
    }
    return 1
}

# rawview::overviewProgress --
#	The progress of the build of overviews under way: the bar and its
#	text.
proc rawview::overviewProgress {token fraction} {
    variable O
    variable S
    if {$token ne $O(ovToken)} {
	return
    }
    set S(passValue) [expr {100.0 * $fraction}]
    set S(passText) [format "Overviews: %.0f %%" $S(passValue)]
}

# rawview::overviewDone --
#	The end of a build of overviews: the factors kept, or, cancelled or
#	failed, its plane and bands left to the refinement by bands (a
#	failure shown); the view drawn again, the statistics passes resumed,
#	or the build that waited for this one's end started. A build of
#	another image is passed over.
proc rawview::overviewDone {raw token key status value} {
    variable O
    variable S
    if {$raw ne $O(raw) || $token ne $O(ovToken)} {
	return
    }
    set O(ovRun) ""
    set O(ovToken) ""
    if {$status eq "ok"} {
	dict set O(ovDone) $key $value
    }
    # A build cancelled for another plane or bands: that one's starts.
    if {$O(ovNext) ne ""} {
	set next $O(ovNext)
	set O(ovNext) ""
	startOverviews $next
	scheduleRedraw
	return
    }
    switch -- $status {
	ok {}
	cancelled {
	    dict set O(ovRefine) $key 1
	    set S(status) "Overviews cancelled: the view is refined from the file"
	    if {!$O(exact)} {
		append S(status) ", the figures are estimates"
	    }
	}
	default {
	    dict set O(ovRefine) $key 1
	    showError $value
	}
    }
    scheduleRedraw
    resumePasses
}

# rawview::resumePasses --
#	After a build of overviews: the statistics passes that waited for
#	it go on; the bar is hidden when none does.
proc rawview::resumePasses {} {
    variable O
    if {$O(statsRun) eq "" && $O(queue) ne ""} {
	nextPass
	return
    }
    if {$O(planeResume)} {
	set O(planeResume) 0
	planePasses
    }
    if {$O(statsRun) eq ""} {
	grid remove [w pass]
    }
}

# rawview::buildPassBar --
#	The bar of the background passes under the status line: the
#	progress and a Cancel button; hidden while none runs.
proc rawview::buildPassBar {} {
    variable S
    set S(passValue) 0
    set S(passText) ""
    ttk::frame [w pass] -padding {6 0}
    ttk::label [w pass].text -textvariable rawview::S(passText) -width 24
    ttk::progressbar [w pass].bar -variable rawview::S(passValue) -maximum 100 -length 200
    ttk::button [w pass].cancel -text Cancel -command rawview::stopPasses
    grid [w pass].text [w pass].bar [w pass].cancel -sticky w -padx 2
    grid [w pass] -row 6 -column 0 -columnspan 2 -sticky ew
    grid remove [w pass]
}
