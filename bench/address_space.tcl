# The address space that reads, loads and maps leave behind, measured in a
# fresh wish by the bench/address_space.sh driver:
#
#   wish address_space.tcl LIBDIR FOLDER COUNT
#
# COUNT 0: one read through the format of the largest image; otherwise
# COUNT steps over the images of FOLDER in turn, each a read through the
# format (measured, or through the gamma table, or of a region) or a load
# with a map, its stats and a percentile. Prints the virtual size (VmSize)
# the process has afterwards, in bytes, every photo and kept image deleted.

lassign $argv libDir D count
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw
source [file join [file dirname [file normalize [info script]]] memory.tcl]

set files [lsort -dictionary [glob -directory $D *.raw]]
if {$count == 0} {
    set p [image create photo -file [lindex $files end]]
    image delete $p
    puts [statusBytes VmSize]
    exit 0
}
set steps {
    {image delete [image create photo -file $f]}
    {image delete [image create photo -file $f -format {raw -gamma 2.2}]}
    {set p [image create photo]; $p read $f -from 16 16 200 100; image delete $p}
    {set d [vex::raw::load $f]; set p [image create photo]; $d map $p; $d stats
	$d percentile 99; image delete $p; $d destroy}
}
for {set i 0} {$i < $count} {incr i} {
    set f [lindex $files [expr {$i % [llength $files]}]]
    eval [lindex $steps [expr {($i / [llength $files]) % [llength $steps]}]]
}
puts [statusBytes VmSize]
exit 0
