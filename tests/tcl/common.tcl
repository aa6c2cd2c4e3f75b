# Shared set-up of the Tcl suites: tcltest, Tk, the freshly built packages,
# and an exit status that tells ctest whether any test failed.

package require tcltest 2
namespace import ::tcltest::*
configure -verbose {error} {*}$argv

# Scratch files of a suite go to a folder of its own, removed at the end,
# wherever the suite is started from.
set ::vexScratch [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] \
    vexraw-[file rootname [file tail $::argv0]]-[pid]]
file mkdir $::vexScratch
configure -tmpdir $::vexScratch

set ::vexLibDir $::env(VEX_LIB_DIR)
set ::vexSourceDir $::env(VEX_SOURCE_DIR)
set ::auto_path [linsert $::auto_path 0 $::vexLibDir]
package require Tk
wm withdraw .

# Ends the suite: prints tcltest's summary and exits non-zero on failure.
proc vexFinish {} {
    set failed $::tcltest::numTests(Failed)
    # With Tk loaded, cleanupTests would exit by itself with status 0
    # unless the interactive constraint is set.
    testConstraint interactive 1
    # Fixtures and outputs stay in the scratch folder until the suite ends;
    # it goes as a whole, so tcltest need not list them as left behind.
    file delete -force {*}[glob -nocomplain -directory $::vexScratch *]
    cleanupTests
    file delete -force $::vexScratch
    exit [expr {$failed != 0}]
}

# The byte order word of this machine, as a header names it.
proc hostOrder {} {
    expr {$::tcl_platform(byteOrder) eq "littleEndian" ? "Intel" : "Motorola"}
}

# The seven header lines of a RAW image.
proc rawHeader {width height nchan byteOrder scanOrder pixelType} {
    return "Magic=RAW\nWidth=$width\nHeight=$height\nNumChan=$nchan\nByteOrder=$byteOrder\nScanOrder=$scanOrder\nPixelType=$pixelType\n"
}

# Float samples by their bits, in a byte order (Intel by default): Inf
# (or +Inf), -Inf and a NaN, which [binary format r] cannot write (it
# clamps infinities to the largest float).
proc floatBits {values {order Intel}} {
    set int [expr {$order eq "Intel" ? "i" : "I"}]
    set real [expr {$order eq "Intel" ? "r" : "R"}]
    set out ""
    foreach v $values {
	switch -- $v {
	    Inf - +Inf {append out [binary format $int 0x7f800000]}
	    -Inf {append out [binary format $int 0xff800000]}
	    NaN {append out [binary format $int 0x7fc00000]}
	    default {append out [binary format $real $v]}
	}
    }
    return $out
}

# Writes bytes to a scratch file of the suite and returns its path.
proc writeBinary {name bytes} {
    set path [file join $::vexScratch $name]
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    return $path
}

# The bytes of a file.
proc readBinary {path} {
    set f [open $path rb]
    set data [read $f]
    close $f
    return $data
}

# The red components of a photo, row by row.
proc reds {img} {
    set rows {}
    for {set y 0} {$y < [image height $img]} {incr y} {
	set row {}
	for {set x 0} {$x < [image width $img]} {incr x} {
	    lappend row [lindex [$img get $x $y] 0]
	}
	lappend rows $row
    }
    return $rows
}

# Runs a command line as a child process with its standard error kept
# apart. Returns {status stdout stderr}: the exit status (or the signal's
# name when the child was killed), and both outputs without their final
# line feed.
proc runChild {args} {
    set errFile [file join $::vexScratch child-stderr-[incr ::vexChildRuns].txt]
    set status [catch {exec {*}$args 2>$errFile} out opts]
    if {$status} {
	set code [dict get $opts -errorcode]
	switch -- [lindex $code 0] {
	    CHILDSTATUS {set status [lindex $code 2]}
	    CHILDKILLED {set status [lindex $code 2]}
	    default {return -options $opts $out}
	}
	regsub {\n?child process exited abnormally$} $out {} out
    }
    set err [string trimright [readBinary $errFile] \n]
    file delete $errFile
    list $status $out $err
}

# Runs a Tcl script in a child tclsh that has the freshly built packages on
# its path, the script given as text. Returns as runChild does.
proc runTclChild {script args} {
    set file [writeBinary child-[incr ::vexChildRuns].tcl \
	    "set ::auto_path \[linsert \$::auto_path 0 [list $::vexLibDir]\]\n$script"]
    try {
	runChild [info nameofexecutable] $file {*}$args
    } finally {
	file delete $file
    }
}

# The build's install settings, from its CMakeCache.txt: a dictionary of
# CMAKE_INSTALL_PREFIX and VEX_TCL_PACKAGE_DIR, empty when they cannot be
# read. The constraint "installable" says whether an install can be staged.
proc installSettings {} {
    set settings {}
    set keys {CMAKE_INSTALL_PREFIX VEX_TCL_PACKAGE_DIR}
    if {![catch {readBinary [file join [file dirname $::vexLibDir] CMakeCache.txt]} text]} {
	foreach key $keys {
	    if {[regexp -line "^$key:\[A-Z\]+=(.*)\$" $text -> value]} {
		dict set settings $key $value
	    }
	}
    }
    if {[dict size $settings] != [llength $keys]} {
	set settings {}
    }
    testConstraint installable [expr {[auto_execok cmake] ne "" && $settings ne ""}]
    return $settings
}

# Stages the build's install rules under DESTDIR in the suite's scratch
# folder, once. Returns the folder that stands for the install prefix.
proc stagedInstall {} {
    set stage [file join $::vexScratch stage]
    if {![file exists $stage]} {
	exec env DESTDIR=$stage cmake --install [file dirname $::vexLibDir] >/dev/null
    }
    return $stage[dict get [installSettings] CMAKE_INSTALL_PREFIX]
}
