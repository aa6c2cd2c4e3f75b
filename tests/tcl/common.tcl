# Shared set-up of the Tcl suites: tcltest, Tk, the freshly built packages,
# and an exit status that tells ctest whether any test failed.

package require tcltest 2
namespace import ::tcltest::*
configure -verbose {error} {*}$argv

# Scratch files of a suite go to a folder of its own, removed at the end,
# wherever the suite is started from.
set ::vexScratch [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] \
    vexraw-[file rootname [file tail [info script]]]-[pid]]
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
