# The timing half of the viewer's benchmark of a file larger than memory
# (see open_viewer.sh):
#
#   tclsh open_viewer.tcl make FILE SIDE PLANES
#	makes FILE sparse, PLANES planes of SIDE x SIDE floats, with two
#	stripes of 16 written rows in each plane (a ramp turned by the plane)
#
#   wish open_viewer.tcl view LIBDIR APPSDIR FILE SIDE PLANES STEPS CACHE
#	starts rawview on FILE with a cache of CACHE MB, then times STEPS
#	steps of each kind; prints the figures
#
# A step is one event, then "update idletasks": the binding, the map of
# the view (from an overview where zoomed out, else every N-th pixel)
# into its photo and Tk's redisplay. The overviews and the exact
# statistics are built in the background meanwhile, as they are for a
# user.

source [file join [file dirname [file normalize [info script]]] figures.tcl]

proc makeFile {file side planes} {
    close [open $file w]
    exec truncate -s [expr {wide($side) * $side * 4 * $planes}] $file
    set f [open $file r+]
    fconfigure $f -translation binary
    for {set k 0} {$k < $planes} {incr k} {
	set values {}
	for {set x 0} {$x < $side} {incr x} {
	    lappend values [expr {(($x + 97 * $k) % 4096) / 4096.0 * 1000.0}]
	}
	set stripe [string repeat [binary format r* $values] 16]
	foreach y [list [expr {$side / 8}] [expr {$side * 5 / 8}]] {
	    seek $f [expr {(wide($k) * $side + $y) * $side * 4}]
	    puts -nonewline $f $stripe
	}
    }
    close $f
}

# The resident memory now, in MB, and the most seen so far.
proc sampleRss {} {
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp {VmRSS:\s+(\d+)} $text -> kb
    set mb [expr {$kb / 1024.0}]
    if {$mb > $::rssMax} {
	set ::rssMax $mb
    }
    return $mb
}
# Samples it every 20 ms from the event loop, and after every step.
proc sampleEvery {} {
    sampleRss
    after 20 sampleEvery
}

# Times STEPS events: each the keysym the lambda gives for step i, sent to
# the canvas, then idle work done. Returns the times in milliseconds.
# With drop 1, the refinement band by band that a step's view asks for
# (a scale with no overview) is dropped before the next, as a user's
# next step drops it: the steps time the views, not the refinement.
proc steps {steps lambda {drop 0}} {
    set c [rawview::canvasPath]
    set times {}
    for {set i 1} {$i <= $steps} {incr i} {
	set key [apply $lambda $i]
	set t [clock microseconds]
	event generate $c <KeyPress> -keysym $key
	update idletasks
	lappend times [expr {([clock microseconds] - $t) / 1000.0}]
	sampleRss
	if {$drop} {
	    rawview::stopRefining
	}
	# Events between steps, as a user's pace gives them: the passes'
	# progress and the RSS samples.
	update
    }
    return $times
}

# The times of every other step from the first (odd 1) or the second.
proc every2 {times odd} {
    set picked {}
    foreach t $times {
	if {$odd} {
	    lappend picked $t
	}
	set odd [expr {!$odd}]
    }
    return $picked
}

proc figures {label times} {
    puts [format "    %-34s first %7.1f  median %7.1f  max %7.1f ms" $label [lindex $times 0] \
	    [median $times] [maximum $times]]
}

proc viewChild {appsDir file side planes steps cache} {
    source [file join $appsDir rawview.tcl]
    package require vex::raw
    set rawview::openCache $cache
    set ::rssMax 0
    set rss0 [sampleRss]
    rawview::build .
    wm geometry . +0+0
    update
    sampleEvery
    set layout [list -useheader 0 -width $side -height $side -pixeltype float -byteorder little \
	    -depth $planes]
    set t0 [clock microseconds]
    rawview::openFile $file $layout
    update idletasks
    set first [expr {([clock microseconds] - $t0) / 1000.0}]
    sampleRss
    lassign [rawview::viewSize] cw ch
    puts [format "file: %d x %d x %d float, %.1f GiB sparse; view %dx%d at %s; opened: %s" \
	    $side $side $planes [expr {wide($side) * $side * $planes * 4 / double(1 << 30)}] \
	    $cw $ch $rawview::S(zoomText) [expr {$rawview::O(raw) ne "" ? "yes" : "no (loaded)"}]]
    puts [format "first picture (open, estimated range, fitted view): %.1f ms (target 1000)" $first]
    set c [rawview::canvasPath]
    focus -force $c
    update
    puts "steps of $steps, each from the event to the updated photo (targets 100 ms):"
    if {$planes == 1} {
	planeSteps $steps $t0 $cache $rss0
	return
    }
    # Zoom in and out by one step, alternately, about the fitted view;
    # the first of each level builds its overview.
    figures "zoom (+ / -)" [steps $steps {{i} {expr {$i % 2 ? "plus" : "minus"}}}]
    figures "plane step (Page Down), fitted" [steps $steps {{i} {return Next}}]
    rawview::zoomTo 1
    update
    figures "pan (Right / Down) at 1:1" [steps $steps {{i} {expr {$i % 2 ? "Right" : "Down"}}}]
    figures "plane step (Page Down) at 1:1" [steps $steps {{i} {return Next}}]
    puts [format "VmRSS: at most %.0f MB sampled throughout (%.0f MB before the file; target: cache %d MB + 200 MB = %d MB)" \
	    $::rssMax $rss0 $cache [expr {$cache + 200}]]
    puts "background passes: $rawview::S(passText)"
}

# The steps of a single plane: zoom and pan while its overviews are built
# (quick views), the time until they exist (from the start), then pans
# at the fitted scale and zoom steps into it, from the overview.
proc planeSteps {steps t0 cache rss0} {
    set fitted $rawview::S(zoomText)
    set building [expr {$rawview::O(ovRun) ne ""}]
    set during [steps $steps {{i} {expr {$i % 2 ? "plus" : "minus"}}}]
    figures "zoom (+ / -) during the build" $during
    figures "pan (Right / Down) during the build" [steps $steps {{i} {expr {$i % 2 ? "Right" : "Down"}}}]
    set rssBuild $::rssMax
    while {$rawview::O(ovRun) ne ""} {
	vwait rawview::O(ovRun)
    }
    set built [expr {([clock microseconds] - $t0) / 1e6}]
    set t [clock microseconds]
    update idletasks
    set first [expr {([clock microseconds] - $t) / 1000.0}]
    set factors [expr {[dict size $rawview::O(ovDone)] ? [lindex [dict values $rawview::O(ovDone)] 0] : "none"}]
    puts [format "overviews: build %s at the start; built after %.1f s (factors %s); the view from them %.1f ms" \
	    [expr {$building ? "started" : "not started"}] $built $factors $first]
    puts [format "    %-34s %.0f MB" "VmRSS, most during the build" $rssBuild]
    rawview::zoomFit
    update
    figures "pan (Right / Down) at $rawview::S(zoomText)" [steps $steps {{i} {expr {$i % 2 ? "Right" : "Down"}}}]
    rawview::zoomFit
    update
    set zooms [steps $steps {{i} {expr {$i % 2 ? "plus" : "minus"}}} 1]
    figures "zoom out (-) to $rawview::S(zoomText), overview" [every2 $zooms 0]
    figures "zoom in (+), every N-th pixel" [every2 $zooms 1]
    puts [format "VmRSS: at most %.0f MB sampled throughout (%.0f MB before the file; target: cache %d MB + 200 MB = %d MB)" \
	    $::rssMax $rss0 $cache [expr {$cache + 200}]]
    puts "background passes: $rawview::S(passText) (fitted at $fitted)"
}

switch -- [lindex $argv 0] {
    make {
	lassign $argv - file side planes
	makeFile $file $side $planes
    }
    view {
	lassign $argv - libDir appsDir file side planes steps cache
	set auto_path [linsert $auto_path 0 $libDir]
	package require Tk
	viewChild $appsDir $file $side $planes $steps $cache
	exit 0
    }
}
