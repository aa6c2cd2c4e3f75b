# rawview_open.tcl --
#
#	Files larger than memory in rawview: a file above the threshold (or
#	any, under --open) is opened with vex::raw::open, whose samples stay
#	in the file. The first picture comes from estimates (a fixed sample
#	of rows); the exact statistics follow in the background, with a
#	progress bar and a Cancel button, and replace the estimates when they
#	come. Sourced by rawview.tcl.

namespace eval ::rawview {
    # Files of more bytes than this are opened, not loaded.
    variable openThreshold [expr {1 << 30}]
    # Open every file (--open).
    variable openForced 0
    # The opened image's state: raw its command ("" when the image shown
    # was loaded), exact 1 once the exact figures replaced the estimates,
    # queue the passes still to run.
    variable O
    array set O {raw "" exact 0 queue {} stats {} planeStats {} exactPlane 0
	planeExact {} planeParts {} planeKey {}}
}

# rawview::keepFile --
#	Keeps the samples of a file: loaded (vex::raw::load) when it is small,
#	opened (vex::raw::open) when it is larger than the threshold or
#	--open was given. Returns the command of the kept image.
proc rawview::keepFile {path layoutOpts} {
    variable O
    variable openThreshold
    variable openForced
    stopPasses
    set O(raw) ""
    set O(exact) 0
    set O(planeExact) {}
    set O(planeParts) {}
    if {$openForced || [file size $path] > $openThreshold} {
	# Compressed samples cannot be read where they lie: they are loaded.
	if {[catch {vex::raw::open $path {*}$layoutOpts} raw opts]} {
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
    set S(passText) "Exact statistics: 0 %"
    grid [w pass]
    nextPass
}

# rawview::nextPass --
#	Starts the next pass of the queue, or, when none is left, puts the
#	exact figures in place of the estimates.
proc rawview::nextPass {} {
    variable O
    variable S
    if {$O(queue) eq ""} {
	set O(exact) 1
	set S(stats) $O(stats)
	set S(planeStats) [expr {$S(depth) > 1 ? $O(planeStats) : $O(stats)}]
	set S(hist) {}
	grid remove [w pass]
	updatePanel
	drawHistogram
	return
    }
    set O(queue) [lassign $O(queue) next]
    lassign $next field words
    $O(raw) {*}$words -progress [list rawview::passProgress] \
	    -command [list rawview::passDone $O(raw) $field]
}

# rawview::passProgress --
#	The progress of the pass under way: the bar and its text.
proc rawview::passProgress {fraction} {
    variable O
    variable S
    set done [expr {($O(total) - [llength $O(queue)] - 1 + $fraction) / $O(total)}]
    set S(passValue) [expr {100.0 * $done}]
    set S(passText) [format "Exact statistics: %.0f %%" $S(passValue)]
}

# rawview::passDone --
#	The end of a pass: its figures kept, the next one started; an error
#	shown, a cancelled pass ending the queue with the estimates kept.
proc rawview::passDone {raw field status value} {
    variable O
    variable S
    if {$raw ne $O(raw)} {
	return
    }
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
proc rawview::stopPasses {} {
    variable O
    set O(queue) {}
    if {$O(raw) ne "" && [info commands $O(raw)] ne ""} {
	$O(raw) cancel
    }
    if {[winfo exists [w pass]]} {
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
