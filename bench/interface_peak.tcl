# Peak resident memory of one load (or, for comparison, one read through
# the format) in a fresh wish that does nothing else: the packages loaded
# first, the high-water mark reset to the resident size where the kernel
# allows (clear_refs 5), then the load, then the mark again.
#
#   wish interface_peak.tcl LIBDIR FILE load|read
#
# Prints the peak above the baseline against the lower bound: the samples
# once (load), or Tk's 4 bytes per pixel (read: the format reads a file
# where it lies, without holding its samples).

lassign $argv libDir file what
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

source [file join [file dirname [file normalize [info script]]] memory.tcl]

set facts [vex::raw::info $file]
set pixels [expr {wide([dict get $facts width]) * [dict get $facts height]}]
set samples [dict get $facts databytes]
set baseline [statusBytes VmRSS]
resetPeak
if {$what eq "load"} {
    set d [vex::raw::load $file]
    set bound $samples
} else {
    set p [image create photo -file $file]
    set bound [expr {4 * $pixels}]
}
set peak [expr {[statusBytes VmHWM] - $baseline}]
puts [format "peak memory of a %s of %s: %.1f MiB above the baseline, lower bound %.1f MiB (%.3f x)" \
    $what [file tail $file] [expr {$peak / 1048576.0}] [expr {$bound / 1048576.0}] \
    [expr {double($peak) / $bound}]]
exit 0
