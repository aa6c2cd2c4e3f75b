# Peak resident memory of one side of one benchmark case, measured in a
# fresh wish that does nothing else: the packages are loaded, the source
# photo or string data the case needs made first, then the
# resident size is taken as the baseline, the high-water mark is reset to
# it where the kernel allows (clear_refs 5), the case runs once and the
# high-water mark is taken again.
#
#   wish peak_mem.tcl LIBDIR FOLDER SIZE KEY SIDE
#
# Prints one line: baseline RSS, high-water mark after the case (bytes),
# whether the mark could be reset (1 or 0), and the width and height of the
# photo the case left (0 0 for a write).

lassign $argv libDir D size key side
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw
source [file join [file dirname [file normalize [info script]]] cases.tcl]

source [file join [file dirname [file normalize [info script]]] memory.tcl]

set found [lsearch -inline -index 0 $cases $key]
if {$found eq ""} {
    puts stderr "no case $key"
    exit 2
}
set script [lindex $found [expr {$side eq "raw" ? 2 : 3}]]
prepareCase $key
set baseline [statusBytes VmRSS]
set reset [resetPeak]
uplevel #0 $script
set peak [statusBytes VmHWM]
set w 0
set h 0
if {[info exists ::img]} {
    set w [image width $::img]
    set h [image height $::img]
}
puts [list $baseline $peak $reset $w $h]
exit 0
