# The cases of bench/planes.sh: lib folder, work folder, runs.
lassign $argv lib work runs
set auto_path [linsert $auto_path 0 $lib]
package require Tk
wm withdraw .
package require vex::raw

set side 1024
set rowBytes [expr {$side * 4}]
set planeBytes [expr {$rowBytes * $side}]

# A plane's worth of float samples: rows of a ramp, each row shifted.
set row [binary format f* [lmap x [lrepeat $side 0] {expr {rand() * 1000.0}}]]
set plane [string repeat $row $side]

# Writes bytes at offset into path (created sparse), and sets its length.
proc sparse {path length pieces} {
    set f [open $path {WRONLY CREAT TRUNC}]
    fconfigure $f -translation binary
    foreach {offset bytes} $pieces {
	seek $f $offset
	puts -nonewline $f $bytes
    }
    seek $f [expr {$length - 1}]
    puts -nonewline $f \0
    close $f
}

# Best of runs of a read of path under format, in milliseconds.
proc bestRead {path format} {
    best "set ::img \[image create photo -file [list $path] -format [list $format]\]"
}

# Best of runs of the script, in milliseconds; each leaves its photo in ::img.
proc best {script} {
    set times {}
    for {set i 0} {$i <= $::runs} {incr i} {
	set t [lindex [time {uplevel #0 $script}] 0]
	catch {image delete $::img}
	if {$i > 0} {lappend times $t}
    }
    expr {[tcl::mathfunc::min {*}$times] / 1000.0}
}

proc readAll {path} {
    set f [open $path rb]
    set data [read $f]
    close $f
    string length $data
}

proc report {what num den target} {
    flush stdout
    set ratio [expr {$num / $den}]
    puts [format "%-58s %8.2f ms / %8.2f ms = %5.2f  (target <= %s)" $what $num $den $ratio $target]
}

set raw "raw -useheader 0 -width $side -height $side -pixeltype float"

# One plane, and plane 900 of 1000.
set one $work/one.raw
sparse $one $planeBytes [list 0 $plane]
set stack $work/stack.raw
sparse $stack [expr {1000 * $planeBytes}] [list [expr {900 * $planeBytes}] $plane]

# One band of 200: band 57 written, in each interleave.
set bands 200
set k 57
set cubeBytes [expr {$bands * $planeBytes}]
set band $work/band.raw
sparse $band $cubeBytes [list [expr {$k * $planeBytes}] $plane]
set line $work/line.raw
set pieces {}
for {set r 0} {$r < $side} {incr r} {
    lappend pieces [expr {$r * $rowBytes * $bands + $k * $rowBytes}] $row
}
sparse $line $cubeBytes $pieces
# The pixel-interleaved cube is written whole (holes would read from a
# page of zeros that stays in cache, faster than any data): 200 bands of a
# 512 x 512 plane, 200 MB, against a read of all of its bytes.
set half [expr {$side / 2}]
set pixel $work/pixel.raw
set f [open $pixel wb]
set pixelRow [string repeat [string range $row 0 [expr {$bands * 4 - 1}]] $half]
for {set r 0} {$r < $half} {incr r} {
    puts -nonewline $f $pixelRow
}
close $f
foreach path [list $one $stack $band $line] {
    # Warm: every byte a case reads is in the page cache.
    image delete [image create photo -file $path -format $raw]
}
readAll $pixel
set rawHalf "raw -useheader 0 -width $half -height $half -pixeltype float"

set tOne [bestRead $one $raw]
set tStack [bestRead $stack "$raw -depth 1000 -plane 900"]
report "plane 900 of a 1000-plane ${side}^2 float file / one plane" $tStack $tOne 1.05

foreach {name path target} [list band $band 1.05 line $line 1.5] {
    set t [bestRead $path "$raw -nchan $bands -interleave $name -bands $k"]
    report "band $k of 200, $name interleave / a one-band file" $t $tOne $target
}
set t [bestRead $pixel "$rawHalf -nchan $bands -interleave pixel -bands $k"]
set tWhole [best [list readAll $pixel]]
report "band $k of 200 (512^2), pixel interleave / Tcl read of all its bytes" $t $tWhole 0.5
set tRgb [bestRead $pixel "$rawHalf -nchan $bands -interleave pixel -bands {0 1 2}"]
report "band $k of 200 (512^2), pixel interleave / bands {0 1 2}" $t $tRgb -

# project max of a 512^3 float volume (512 MB, written whole) against its
# load from a warm cache.
set vol $work/volume.raw
set f [open $vol wb]
set volPlane [string range $plane 0 [expr {$half * $half * 4 - 1}]]
for {set k 0} {$k < 512} {incr k} {
    puts -nonewline $f $volPlane
}
close $f
set layout [list -useheader 0 -width $half -height $half -depth 512 -pixeltype float]
[vex::raw::load $vol {*}$layout] destroy
set tLoad [best "set ::d \[vex::raw::load [list $vol] $layout\]; \$::d destroy"]
set ::d [vex::raw::load $vol {*}$layout]
set tProject [best {set ::p [$::d project max]; $::p destroy}]
$::d destroy
report "project max of a 512^3 float volume / its load" $tProject $tLoad 1.5
exit
