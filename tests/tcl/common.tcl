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
