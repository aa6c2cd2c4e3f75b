# The timing half of the viewer's benchmark of planes (see
# stack_viewer.sh):
#
#   tclsh stack_viewer.tcl make FILE SIDE PLANES
#	writes a headerless volume of PLANES planes of SIDE x SIDE floats:
#	a smooth plane, each further plane its rows turned by one more row
#	and offset by the plane's number, so that every plane differs
#
#   wish stack_viewer.tcl view LIBDIR APPSDIR FILE SIDE PLANES STEPS
#	opens FILE in rawview, then times STEPS steps of each kind; prints
#	the figures
#
# A step is one event, then "update idletasks": the binding, the mapping
# of the view into its photo and Tk's redisplay of the canvas.

source [file join [file dirname [file normalize [info script]]] figures.tcl]

# Microseconds of a script run at the global level.
proc micros {script} {
    set t0 [clock microseconds]
    uplevel #0 $script
    expr {[clock microseconds] - $t0}
}

proc makeVolume {file side planes} {
    set values {}
    for {set y 0} {$y < $side} {incr y} {
	for {set x 0} {$x < $side} {incr x} {
	    lappend values [expr {sin($x / 37.0) * cos($y / 23.0) * 1000.0}]
	}
    }
    set base [binary format f* $values]
    set row [expr {4 * $side}]
    set chan [open $file wb]
    for {set k 0} {$k < $planes} {incr k} {
	set at [expr {($k % $side) * $row}]
	puts -nonewline $chan [string range $base $at end][string range $base 0 [expr {$at - 1}]]
    }
    close $chan
}

# Times STEPS steps: each applies a lambda to the step number, then maps
# the view. Returns the times in milliseconds, and the total in seconds.
proc steps {steps lambda} {
    set times {}
    set t0 [clock microseconds]
    for {set i 1} {$i <= $steps} {incr i} {
	set t [clock microseconds]
	apply $lambda $i
	update idletasks
	lappend times [expr {([clock microseconds] - $t) / 1000.0}]
    }
    list $times [expr {([clock microseconds] - $t0) / 1e6}]
}

# The kinds of steps on the view as it stands: Page Down (wrapping to the
# first plane by Home at the last), the slider dragged a plane a step, and
# the pointer moving over the view between planes (its probe and profile).
proc stepKinds {steps} {
    set c [rawview::canvasPath]
    focus -force $c
    update
    set result {}
    dict set result "Page Down" [steps $steps {{i} {
	set c [rawview::canvasPath]
	if {$rawview::S(plane) == $rawview::S(depth) - 1} {
	    event generate $c <KeyPress> -keysym Home
	} else {
	    event generate $c <KeyPress> -keysym Next
	}
    }}]
    # The slider is grabbed where it stands, at the first plane, and
    # dragged a screen pixel a step (two planes of 512 on its 240 pixels),
    # and back once at its end.
    set scale [rawview::w map].stack.planes.scale
    event generate [rawview::canvasPath] <KeyPress> -keysym Home
    update
    lassign [lmap v [$scale coords] {expr {int($v)}}] sx sy
    event generate $scale <ButtonPress-1> -x $sx -y $sy
    set ::slider [list $scale $sx $sy]
    set ::movedPlanes 0
    set count {apply {args {incr ::movedPlanes}}}
    trace add variable rawview::S(plane) write $count
    dict set result "slider drag" [steps $steps {{i} {
	lassign $::slider scale sx sy
	set at [expr {$i % 400 < 200 ? $i % 200 : 200 - $i % 200}]
	event generate $scale <B1-Motion> -x [expr {$sx + $at}] -y $sy -state 256
    }}]
    trace remove variable rawview::S(plane) write $count
    dict set result "slider drag" [linsert [dict get $result "slider drag"] end $::movedPlanes]
    event generate $scale <ButtonRelease-1> -x $sx -y $sy
    dict set result "Page Down, pointer in view" [steps $steps {{i} {
	set c [rawview::canvasPath]
	event generate $c <Motion> -x [expr {300 + $i % 50}] -y 300
	event generate $c <KeyPress> -keysym [expr {$rawview::S(plane) == $rawview::S(depth) - 1 ? "Home" : "Next"}]
    }}]
    return $result
}

# Plays at a rate for a time; returns the planes shown a second.
proc playFor {rate seconds} {
    set rawview::S(rate) $rate
    set first $rawview::S(plane)
    set shown 0
    trace add variable rawview::S(plane) write {apply {args {incr ::shownPlanes}}}
    set ::shownPlanes 0
    set t0 [clock microseconds]
    rawview::togglePlay
    after [expr {int($seconds * 1000)}] {set ::played 1}
    vwait ::played
    rawview::togglePlay
    set elapsed [expr {([clock microseconds] - $t0) / 1e6}]
    trace remove variable rawview::S(plane) write {apply {args {incr ::shownPlanes}}}
    expr {$::shownPlanes / $elapsed}
}

proc viewChild {appsDir file side planes steps} {
    source [file join $appsDir rawview.tcl]
    package require vex::raw
    rawview::build .
    wm geometry . +0+0
    update
    set layout [list -useheader 0 -width $side -height $side -pixeltype float -byteorder Intel \
	    -depth $planes]
    set open [micros [list rawview::openFile $file $layout]]
    incr open [micros update]
    set stack [micros {$rawview::S(raw) stats -plane all}]
    lassign [rawview::viewSize] cw ch
    puts [format "volume: %d x %d x %d float, %.0f MiB; view %dx%d at %s" $side $side $planes \
	    [expr {$side * $side * $planes * 4 / 1048576.0}] $cw $ch $rawview::S(zoomText)]
    puts [format "open (load, statistics of the stack, first view): %.2f s; stack statistics alone %.2f s" \
	    [expr {$open / 1e6}] [expr {$stack / 1e6}]]
    foreach {label setup} {
	"fitted, averaged" {}
	"1:1, middle of the plane" {
	    rawview::zoomTo 1
	    update
	}
    } {
	uplevel #0 $setup
	update
	puts "steps at $label ($rawview::S(zoomText)), ms median / max of $steps; planes a second:"
	dict for {what timed} [stepKinds $steps] {
	    lassign $timed times total moved
	    set note [expr {$moved eq "" ? "" : " ($moved steps showed a new plane)"}]
	    puts [format "    %-30s %7.2f / %7.2f   %6.1f planes/s%s" $what [median $times] \
		    [maximum $times] [expr {$steps / $total}] $note]
	}
    }
    foreach rate {30 60} {
	puts [format "play at %d a second: %.1f planes shown a second" $rate [playFor $rate 3]]
    }
    set ::mipTime [micros {
	set rawview::S(showMip) 1
	rawview::projectionChosen
	update idletasks
    }]
    puts [format "maximum projection, made and shown: %.2f s" [expr {$::mipTime / 1e6}]]
}

switch -- [lindex $argv 0] {
    make {
	lassign $argv - file side planes
	makeVolume $file $side $planes
    }
    view {
	lassign $argv - libDir appsDir file side planes steps
	set auto_path [linsert $auto_path 0 $libDir]
	package require Tk
	viewChild $appsDir $file $side $planes $steps
	exit 0
    }
}
