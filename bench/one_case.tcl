# Runs one side of one benchmark case, for a profiler wrapped around wish:
#
#   wish one_case.tcl LIBDIR FOLDER SIZE KEY SIDE [TIMES]
#
# KEY is a case key of cases.tcl (fast, byte, rgb8, short, float, rgbf, gamma,
# sgamma, rgbfgamma, bottomup, bytes, base64, write, string), SIDE is raw or
# tk; the command runs TIMES times (default 1), its results deleted in
# between. String data a case reads is made before the first run.

lassign $argv libDir D size key side times
if {$times eq ""} {
    set times 1
}
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw
source [file join [file dirname [file normalize [info script]]] cases.tcl]

set found [lsearch -inline -index 0 $cases $key]
if {$found eq ""} {
    puts stderr "no case $key: [join [lmap c $cases {lindex $c 0}] {, }]"
    exit 2
}
lassign $found key name raw tk check
prepareCase $key
for {set i 0} {$i < $times} {incr i} {
    uplevel #0 [set $side]
    if {[info exists ::img]} {
        image delete $::img
        unset ::img
    }
    file delete -force $D/x.raw $D/x.ppm
}
exit 0
