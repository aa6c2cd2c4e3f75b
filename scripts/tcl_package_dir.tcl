# Prints the first folder of Tcl's package path, where an installed package
# is found by a bare [package require].
puts [lindex $tcl_pkgPath 0]
