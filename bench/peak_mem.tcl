# Peak resident memory of one RAW read, measured in a fresh wish that does
# nothing else: the packages are loaded and an empty photo created first,
# then the resident size is taken as the baseline, the high-water mark is
# reset to it where the kernel allows (clear_refs 5), the file is read into
# the photo and the high-water mark taken again.
#
#   wish peak_mem.tcl LIBDIR FILE
#
# Prints one line: baseline RSS, high-water mark after the read (bytes),
# whether the mark could be reset (1 or 0), photo width and height.

lassign $argv libDir file
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

# The value of one "Key:   N kB" line of /proc/self/status, in bytes.
proc statusBytes {key} {
    set f [open /proc/self/status r]
    set text [read $f]
    close $f
    if {![regexp -line "^${key}:\\s+(\\d+) kB" $text -> kb]} {
        error "no $key in /proc/self/status"
    }
    return [expr {$kb * 1024}]
}

set photo [image create photo]
set baseline [statusBytes VmRSS]
set reset [expr {![catch {
    set f [open /proc/self/clear_refs w]
    puts -nonewline $f 5
    close $f
}]}]
$photo read $file -format raw
set peak [statusBytes VmHWM]
puts [list $baseline $peak $reset [image width $photo] [image height $photo]]
exit 0
