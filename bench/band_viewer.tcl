# The timing half of the viewer's benchmark of bands (see band_viewer.sh):
#
#   wish band_viewer.tcl LIBDIR APPSDIR FILE SIDE BANDS INTERLEAVE STEPS MEMORY
#	opens FILE (a headerless cube of BANDS bands of SIDE x SIDE floats)
#	in the rawview of APPSDIR, with its memory of bands set to MEMORY
#	bytes ("" for its default), then chooses a band STEPS times and
#	three bands STEPS times with the band chooser; prints the figures
#
# A step is the chooser's event, then "update idletasks": the choice, the
# statistics and histogram of the bands shown (and the load of the file,
# where the viewer keeps the channels shown alone), the mapping of the
# view into its photo and Tk's redisplay of the canvas.

source [file join [file dirname [file normalize [info script]]] figures.tcl]

# Milliseconds of a script run at the global level, with the updates it
# asks for.
proc millis {script} {
    set t0 [clock microseconds]
    uplevel #0 $script
    update idletasks
    expr {([clock microseconds] - $t0) / 1000.0}
}

proc report {what times} {
    puts [format "    %-34s %9.2f / %9.2f ms (median / max of %d)" $what [median $times] \
	    [tcl::mathfunc::max {*}$times] [llength $times]]
}

lassign $argv libDir appsDir file side bands interleave steps memory
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
source [file join $appsDir rawview.tcl]
package require vex::raw
if {$memory ne ""} {
    set rawview::bandMemory $memory
}
rawview::build .
wm geometry . +0+0
update
set layout [list -useheader 0 -width $side -height $side -nchan $bands -pixeltype float \
	-byteorder Intel -interleave $interleave]
set open [millis [list rawview::openFile $file $layout]]
set open [expr {$open + [millis update]}]
set kept [dict get [$rawview::S(raw) info] channels]
puts [format "    open: %.0f ms; the loaded image keeps %d of %d channels, %.0f MiB" $open $kept \
	$bands [expr {[dict get [$rawview::S(raw) info] databytes] / 1048576.0}]]
set chooser [rawview::w map].stack.bands
set times {}
for {set i 1} {$i <= $steps} {incr i} {
    set band [expr {($i * 37) % $bands}]
    lappend times [millis {
	set rawview::S(bandMode) Grey
	set rawview::S(bandGrey) $::band
	event generate $::chooser.grey <<ComboboxSelected>>
    }]
}
report "grey band chosen" $times
set times {}
for {set i 1} {$i <= $steps} {incr i} {
    set ::rgb [lmap k {1 2 3} {expr {($i * 37 + $k * 53) % $bands}}]
    lappend times [millis {
	set rawview::S(bandMode) RGB
	foreach c {R G B} b $::rgb {
	    set rawview::S(band$c) $b
	}
	event generate $::chooser.bB <<ComboboxSelected>>
    }]
}
report "three bands chosen as RGB" $times
set c [rawview::canvasPath]
set times {}
for {set i 1} {$i <= $steps} {incr i} {
    lappend times [millis [list event generate $c <Motion> -x [expr {200 + $i}] -y 200]]
}
report "pointer moved (probe, profile)" $times
puts "    profile values: [llength $rawview::S(profile)]"
exit 0
