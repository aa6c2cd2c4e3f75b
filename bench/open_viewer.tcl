# The timing half of the viewer's benchmark of a file larger than memory
# (see open_viewer.sh):
#
#   tclsh open_viewer.tcl make FILE SIDE PLANES
#	makes FILE sparse, PLANES planes of SIDE x SIDE floats, with two
#	stripes of 16 written rows in each plane (a ramp turned by the plane)
#
#   wish open_viewer.tcl view LIBDIR APPSDIR FILE SIDE PLANES STEPS
#	starts rawview on FILE, then times STEPS steps of each kind; prints
#	the figures
#
# A step is one event, then "update idletasks": the binding, the map of
# the view (from an overview where zoomed out) into its photo and Tk's
# redisplay. The exact statistics run in the background meanwhile, as
# they do for a user.

proc median {values} {
    set s [lsort -real $values]
    set n [llength $s]
    if {$n % 2} {
	return [lindex $s [expr {$n / 2}]]
    }
    expr {([lindex $s [expr {$n / 2 - 1}]] + [lindex $s [expr {$n / 2}]]) / 2.0}
}

proc maximum {values} {
    lindex [lsort -real $values] end
}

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
proc steps {steps lambda} {
    set c [rawview::canvasPath]
    set times {}
    for {set i 1} {$i <= $steps} {incr i} {
	set key [apply $lambda $i]
	set t [clock microseconds]
	event generate $c <KeyPress> -keysym $key
	update idletasks
	lappend times [expr {([clock microseconds] - $t) / 1000.0}]
	sampleRss
	# Events between steps, as a user's pace gives them: the passes'
	# progress and the RSS samples.
	update
    }
    return $times
}

proc figures {label times} {
    puts [format "    %-34s first %7.1f  median %7.1f  max %7.1f ms" $label [lindex $times 0] \
	    [median $times] [maximum $times]]
}

proc viewChild {appsDir file side planes steps} {
    source [file join $appsDir rawview.tcl]
    package require vex::raw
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
    # Zoom in and out by one step, alternately, about the fitted view;
    # the first of each level builds its overview.
    figures "zoom (+ / -)" [steps $steps {{i} {expr {$i % 2 ? "plus" : "minus"}}}]
    figures "plane step (Page Down), fitted" [steps $steps {{i} {return Next}}]
    rawview::zoomTo 1
    update
    figures "pan (Right / Down) at 1:1" [steps $steps {{i} {expr {$i % 2 ? "Right" : "Down"}}}]
    figures "plane step (Page Down) at 1:1" [steps $steps {{i} {return Next}}]
    puts [format "VmRSS: at most %.0f MB sampled throughout (%.0f MB before the file; target: cache 256 MB + 200 MB = 456 MB)" \
	    $::rssMax $rss0]
    puts "background passes: $rawview::S(passText)"
}

switch -- [lindex $argv 0] {
    make {
	lassign $argv - file side planes
	makeFile $file $side $planes
    }
    view {
	lassign $argv - libDir appsDir file side planes steps
	set auto_path [linsert $auto_path 0 $libDir]
	package require Tk
	viewChild $appsDir $file $side $planes $steps
	exit 0
    }
}
