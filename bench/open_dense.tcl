# The timing half of the benchmark of a dense file larger than memory
# (see open_dense.sh). Every run starts from a file the caller has just
# evicted from the page cache, so that its first reads come from the disk.
#
#   wish open_dense.tcl view LIBDIR APPSDIR FILE SIDE PLANES STEPS
#	starts rawview on FILE (cold) and times the first picture, then
#	STEPS steps of each kind: zoom, plane steps fitted onto planes not
#	read yet (cold) and back over them (after), pan at 1:1, plane steps
#	at 1:1 (cold, then back); VmRSS sampled throughout. STEPS 0: the
#	first picture only.
#
#   tclsh open_dense.tcl first LIBDIR FILE SIDE PLANES
#	the first picture without the viewer: open, two estimated
#	percentiles, a 1024^2 map; then stats -estimate 1 of another plane;
#	each with the bytes it read (rchar) and the bytes the disk gave
#	(read_bytes, of /proc/self/io)
#
#   tclsh open_dense.tcl pass LIBDIR TOOL FILE SIDE PLANES
#	cat FILE > /dev/null, then stats -command -plane all over the file,
#	each on the file evicted by TOOL just before (cold); VmRSS sampled
#	throughout the pass
#
# The viewer's steps and figures are open_viewer.tcl's.

# The procedures of open_viewer.tcl (median, maximum, sampleRss, steps,
# figures), without its commands.
set words $argv
set argv {}
source [file join [file dirname [info script]] open_viewer.tcl]
set argv $words

proc layoutOf {side planes} {
    list -useheader 0 -width $side -height $side -pixeltype float -byteorder little -depth $planes
}

# Milliseconds a script takes, once.
proc ms {script} {
    set t0 [clock microseconds]
    uplevel 1 $script
    expr {([clock microseconds] - $t0) / 1000.0}
}

# The bytes this process has read (rchar) and those the disk gave it
# (read_bytes), from /proc/self/io.
proc ioCounts {} {
    set f [open /proc/self/io]
    set text [read $f]
    close $f
    regexp {rchar: (\d+)} $text -> r
    regexp {read_bytes: (\d+)} $text -> d
    list $r $d
}
# The script's milliseconds and the MB it read and the disk gave.
proc measured {script} {
    lassign [ioCounts] r0 d0
    set t [uplevel 1 [list ms $script]]
    lassign [ioCounts] r1 d1
    format "%.1f ms, %.1f MB read, %.1f MB from the disk" $t [expr {($r1 - $r0) / 1048576.0}] \
	[expr {($d1 - $d0) / 1048576.0}]
}

proc denseView {appsDir file side planes steps} {
    source [file join $appsDir rawview.tcl]
    package require vex::raw
    set ::rssMax 0
    set rss0 [sampleRss]
    rawview::build .
    wm geometry . +0+0
    update
    sampleEvery
    lassign [ioCounts] r0 d0
    set t0 [clock microseconds]
    rawview::openFile $file [layoutOf $side $planes]
    update idletasks
    set first [expr {([clock microseconds] - $t0) / 1000.0}]
    lassign [ioCounts] r1 d1
    sampleRss
    lassign [rawview::viewSize] cw ch
    puts [format "file: %d x %d x %d float, %.1f GiB dense; view %dx%d at %s; opened: %s" \
	    $side $side $planes [expr {wide($side) * $side * $planes * 4 / double(1 << 30)}] \
	    $cw $ch $rawview::S(zoomText) [expr {$rawview::O(raw) ne "" ? "yes" : "no (loaded)"}]]
    puts [format "first picture, cold (open, estimated range, fitted view): %.1f ms (target 1000); %.1f MB read, %.1f MB from the disk" \
	    $first [expr {($r1 - $r0) / 1048576.0}] [expr {($d1 - $d0) / 1048576.0}]]
    if {$steps > 0} {
	set c [rawview::canvasPath]
	focus -force $c
	update
	puts "steps of $steps, each from the event to the updated photo (targets 100 ms once the overview exists):"
	# The plane shown keeps its overviews; each level's first builds one.
	figures "zoom (+ / -)" [steps $steps {{i} {expr {$i % 2 ? "plus" : "minus"}}}]
	figures "plane step fitted, cold" [steps $steps {{i} {return Next}}]
	figures "plane step fitted, back (after)" [steps $steps {{i} {return Prior}}]
	rawview::zoomTo 1
	update
	figures "pan (Right / Down) at 1:1" [steps $steps {{i} {expr {$i % 2 ? "Right" : "Down"}}}]
	figures "plane step at 1:1, cold" [steps $steps {{i} {return Next}}]
	figures "plane step at 1:1, back (after)" [steps $steps {{i} {return Prior}}]
    }
    puts [format "VmRSS: at most %.0f MB sampled throughout (%.0f MB before the file; target: cache 256 MB + 200 MB = 456 MB)" \
	    $::rssMax $rss0]
    puts "background passes: $rawview::S(passText)"
}

proc denseFirst {file side planes} {
    package require vex::raw
    wm withdraw .
    image create photo p
    set c [expr {$side / 2 - 512}]
    puts "  first picture (open, percentile 1 and 99 -estimate 1, 1024^2 map), cold: [measured {
	set d [vex::raw::open $file {*}[layoutOf $side $planes]]
	set lo [$d percentile 1 -estimate 1]
	set hi [$d percentile 99 -estimate 1]
	$d map p -from $c $c [expr {$c + 1024}] [expr {$c + 1024}] -min $lo -max $hi
    }]"
    set k [expr {$planes / 2}]
    puts "  stats -estimate 1 -plane $k, cold: [measured {$d stats -estimate 1 -plane $k}]"
    puts "  histogram -estimate 1 -plane $k after it: [measured {$d histogram -estimate 1 -plane $k}]"
    $d destroy
}

proc densePass {tool file side planes} {
    package require vex::raw
    wm withdraw .
    set gb [expr {[file size $file] / double(1 << 30)}]
    puts "  [exec $tool evict $file]"
    set tCat [ms {exec cat $file > /dev/null}]
    puts [format "  cat FILE > /dev/null, cold: %.1f s (%.2f GiB/s)" [expr {$tCat / 1000}] \
	[expr {$gb / $tCat * 1000}]]
    puts "  [exec $tool evict $file]"
    set d [vex::raw::open $file {*}[layoutOf $side $planes]]
    set ::rssMax 0
    set rss0 [sampleRss]
    sampleEvery
    lassign [ioCounts] - d0
    set tPass [ms {
	$d stats -plane all -command {apply {{status value} {set ::passEnd [list $status $value]}}}
	vwait ::passEnd
    }]
    lassign [ioCounts] - d1
    puts [format "  stats -command -plane all, cold: %.1f s (%.2f GiB/s, %.2f x cat's rate; %.2f GiB from the disk): %s" \
	[expr {$tPass / 1000}] [expr {$gb / $tPass * 1000}] [expr {$tCat / $tPass}] \
	[expr {($d1 - $d0) / double(1 << 30)}] [lrange [lindex $::passEnd 1] 0 7]]
    puts [format "  VmRSS during the pass: at most %.0f MB (%.0f MB before)" $::rssMax $rss0]
    $d destroy
}

switch -- [lindex $argv 0] {
    view {
	lassign $argv - libDir appsDir file side planes steps
	set auto_path [linsert $auto_path 0 $libDir]
	package require Tk
	denseView $appsDir $file $side $planes $steps
	exit 0
    }
    first {
	lassign $argv - libDir file side planes
	set auto_path [linsert $auto_path 0 $libDir]
	denseFirst $file $side $planes
	exit 0
    }
    pass {
	lassign $argv - libDir tool file side planes
	set auto_path [linsert $auto_path 0 $libDir]
	densePass $tool $file $side $planes
	exit 0
    }
}
