# The timing half of the viewer's benchmark. bench/viewer.sh makes the
# image and calls
#
#   tclsh viewer.tcl LIBDIR APPSDIR FILE RUNS STEPS
#
# which starts fresh wish processes of this same script:
#
#   wish viewer.tcl read LIBDIR APPSDIR FILE           a read through the format
#   wish viewer.tcl view LIBDIR APPSDIR FILE STEPS     rawview opening FILE, then
#                                                      STEPS events of each kind
#
# Each child prints one dictionary on its last line. Peak memory is the
# child's VmHWM (/proc/self/status) after its work, against the samples'
# size; times are medians over RUNS children (opening) or STEPS events (one
# event, then "update idletasks": the binding, the mapping of the view and
# Tk's redisplay of the canvas).

source [file join [file dirname [file normalize [info script]]] memory.tcl]
source [file join [file dirname [file normalize [info script]]] figures.tcl]

# Microseconds of a script run at the global level.
proc micros {script} {
    set t0 [clock microseconds]
    uplevel #0 $script
    expr {[clock microseconds] - $t0}
}

# The child that reads FILE through the format into a photo.
proc readChild {file} {
    wm withdraw .
    package require vex::raw
    set photo [image create photo]
    set t [micros [list $photo read $file -format raw]]
    list seconds [expr {$t / 1e6}] peak [statusBytes VmHWM] \
	    width [image width $photo] height [image height $photo]
}

# Times STEPS events of one kind: each step applies a lambda to the step
# number (and the further arguments) to generate the event, then maps the
# view. Returns the times in milliseconds.
proc eventSteps {steps lambda args} {
    set times {}
    for {set i 1} {$i <= $steps} {incr i} {
	set t0 [clock microseconds]
	apply $lambda $i {*}$args
	update idletasks
	lappend times [expr {([clock microseconds] - $t0) / 1000.0}]
    }
    return $times
}

# The interactions timed on the view as it stands: window/level drag,
# gamma slider, colour map change, pan drag and wheel zoom. Returns a
# dictionary of step-time lists.
proc interactions {steps} {
    set c [rawview::canvasPath]
    set result {}
    # Right drag: the window of the channel.
    event generate $c <ButtonPress-3> -x 600 -y 500
    dict set result "window/level drag" [eventSteps $steps {{i c} {
	event generate $c <B3-Motion> -x [expr {600 + 7 * $i}] -y [expr {500 - 3 * $i}] -state 1024
    }} $c]
    event generate $c <ButtonRelease-3> -x 600 -y 500
    # The gamma slider, dragged by its own bindings.
    set scale [rawview::w map].r1.gammaScale
    lassign [$scale coords] sx sy
    set sx [expr {int($sx)}]
    set sy [expr {int($sy)}]
    event generate $scale <ButtonPress-1> -x $sx -y $sy
    dict set result "gamma slider move" [eventSteps $steps {{i scale sx sy} {
	event generate $scale <B1-Motion> -x [expr {$sx + ($i % 2 ? 6 : -6)}] -y $sy -state 256
    }} $scale $sx $sy]
    event generate $scale <ButtonRelease-1> -x $sx -y $sy
    # The colour map, chosen in its box.
    set box [rawview::w map].r2.colormap
    dict set result "colour map change" [eventSteps $steps {{i box} {
	set names [$box cget -values]
	set rawview::S(colormap) [lindex $names [expr {$i % [llength $names]}]]
	event generate $box <<ComboboxSelected>>
    }} $box]
    # Middle drag: panning by 16 and 9 pixels a step.
    event generate $c <ButtonPress-2> -x 900 -y 800
    dict set result "pan drag step" [eventSteps $steps {{i c} {
	event generate $c <B2-Motion> -x [expr {900 - 16 * $i}] -y [expr {800 - 9 * $i}] -state 512
    }} $c]
    event generate $c <ButtonRelease-2> -x 100 -y 100
    # A window change, until an averaged view is complete.
    event generate $c <ButtonPress-3> -x 600 -y 500
    dict set result "window/level, averaged view complete" [eventSteps $steps {{i c} {
	event generate $c <B3-Motion> -x [expr {600 - 5 * $i}] -y [expr {500 + 2 * $i}] -state 1024
	update idletasks
	while {$rawview::S(refine) ne ""} {
	    vwait rawview::S(refine)
	}
    }} $c]
    event generate $c <ButtonRelease-3> -x 600 -y 500
    # The wheel at the pointer, in and out in turn.
    dict set result "wheel zoom step" [eventSteps $steps {{i c} {
	event generate $c [expr {$i % 2 ? "<Button-4>" : "<Button-5>"}] -x 640 -y 512
    }} $c]
    return $result
}

# The child that opens FILE in rawview with a 1280 x 1024 view, then times
# the interactions at 1:1 in the middle of the image and fitted.
proc viewChild {appsDir file steps} {
    source [file join $appsDir rawview.tcl]
    package require vex::raw
    rawview::build .
    wm geometry . +0+0
    [rawview::canvasPath] configure -width 1280 -height 1024
    update
    set baseline [statusBytes VmRSS]
    # Where the opening's time goes, from traces on the calls it makes.
    set traces {}
    foreach cmd {vex::raw::load rawview::histogramOf rawview::redraw rawview::refineBand} {
	set ::spent($cmd) 0
	set enter [list apply {{cmd args} {set ::began($cmd) [clock microseconds]}} $cmd]
	set leave [list apply {{cmd args} {
	    incr ::spent($cmd) [expr {[clock microseconds] - $::began($cmd)}]
	}} $cmd]
	trace add execution $cmd enter $enter
	trace add execution $cmd leave $leave
	lappend traces $cmd $enter $leave
    }
    set t0 [clock microseconds]
    set first {apply {args {
	if {![info exists ::firstView]} {
	    set ::firstView [clock microseconds]
	}
    }}}
    trace add execution rawview::redraw leave $first
    lappend traces rawview::redraw $first $first
    set open [micros [list rawview::openFile $file]]
    incr open [micros update]
    set quick [expr {$::firstView - $t0}]
    incr open [micros {
	while {$rawview::S(refine) ne ""} {
	    vwait rawview::S(refine)
	}
    }]
    set afterOpen [statusBytes VmHWM]
    foreach {cmd enter leave} $traces {
	catch {trace remove execution $cmd enter $enter}
	trace remove execution $cmd leave $leave
    }
    lassign [rawview::viewSize] cw ch
    set result [list seconds [expr {$open / 1e6}] quick [expr {$quick / 1e6}] \
	    load [expr {$::spent(vex::raw::load) / 1e6}] \
	    histogram [expr {$::spent(rawview::histogramOf) / 1e6}] \
	    firstview [expr {($::spent(rawview::redraw) + $::spent(rawview::refineBand)) / 1e6}] \
	    peakopen $afterOpen baseline $baseline view ${cw}x$ch fitted $rawview::S(zoomText)]
    set samples [dict get $rawview::S(info) databytes]
    dict set result samples $samples
    dict set result atfit [interactions $steps]
    rawview::zoomTo 1
    set rawview::S(vx) [expr {($rawview::S(width) - $cw) / 2}]
    set rawview::S(vy) [expr {($rawview::S(height) - $ch) / 2}]
    rawview::clampOrigin
    update
    dict set result atone [interactions $steps]
    dict set result peak [statusBytes VmHWM]
    return $result
}

# Runs this script as a child; returns the dictionary it printed last.
proc child {args} {
    set out [exec wish [info script] {*}$args 2>@stderr]
    lindex [split [string trim $out] \n] end
}

# The report: opening against the format's read, memory against the
# samples, and the interaction times.
proc report {libDir appsDir file runs steps} {
    set reads {}
    set opens {}
    for {set i 0} {$i < $runs} {incr i} {
	lappend reads [child read $libDir $appsDir $file]
	lappend opens [child view $libDir $appsDir $file $steps]
    }
    set read [median [lmap r $reads {dict get $r seconds}]]
    set readPeak [median [lmap r $reads {dict get $r peak}]]
    set open [median [lmap o $opens {dict get $o seconds}]]
    set last [lindex $opens end]
    set samples [dict get $last samples]
    set mib [expr {1024.0 * 1024}]
    dict with last {}
    puts [format "image: %d x %d float, %.0f MiB of samples; view %s, fitted at %s" \
	    [dict get [lindex $reads 0] width] [dict get [lindex $reads 0] height] \
	    [expr {$samples / $mib}] $view $fitted]
    puts [format "format read:  %.2f s (median of %d), peak %.0f MiB" $read $runs [expr {$readPeak / $mib}]]
    puts [format "viewer open:  %.2f s (median of %d) = %.2f x the format read" $open $runs [expr {$open / $read}]]
    puts [format "              last run: first (quick) view after %.2f s; load %.2f s, histogram %.2f s, views %.3f s, the rest %.2f s" \
	    $quick $load $histogram $firstview [expr {$seconds - $load - $histogram - $firstview}]]
    foreach {label value} [list "after opening" $peakopen "after all events" $peak] {
	puts [format "viewer peak %-17s %.0f MiB = samples + %.1f %% (baseline before opening %.0f MiB)" \
		"$label:" [expr {$value / $mib}] [expr {100.0 * ($value - $samples) / $samples}] \
		[expr {$baseline / $mib}]]
    }
    foreach {key title} [list atone "at 1:1, middle of the image" atfit "fitted ($fitted, averaged)"] {
	puts "event to updated view, $title (ms, median / max of $steps):"
	dict for {what times} [dict get $last $key] {
	    puts [format "    %-38s %8.2f / %8.2f" $what [median $times] [maximum $times]]
	}
    }
}

if {[lindex $argv 0] in {read view}} {
    lassign $argv mode libDir appsDir file steps
    set auto_path [linsert $auto_path 0 $libDir]
    package require Tk
    if {$mode eq "read"} {
	set result [readChild $file]
    } else {
	set result [viewChild $appsDir $file $steps]
    }
    puts $result
    exit 0
}
lassign $argv libDir appsDir file runs steps
report $libDir $appsDir $file $runs $steps
