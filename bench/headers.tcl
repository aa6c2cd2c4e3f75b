# The cases of bench/headers.sh: lib folder, work folder, runs.
lassign $argv lib work runs
set auto_path [linsert $auto_path 0 $lib]
package require Tk
wm withdraw .
package require vex::raw

set side 4096
set row [binary format f* [lmap x [lrepeat $side 0] {expr {rand() * 1000.0}}]]
set little [string repeat $row $side]
set rowBig [binary format R* [lmap x [lrepeat $side 0] {expr {rand() * 1000.0}}]]
set big [string repeat $rowBig $side]
unset row rowBig

proc write {name bytes} {
    set path [file join $::work $name]
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    return $path
}

proc rawHeader {order} {
    return "Magic=RAW\nWidth=$::side\nHeight=$::side\nNumChan=1\nByteOrder=$order\nScanOrder=TopDown\nPixelType=float\n"
}

# A FITS header: 80-character cards, padded to a 2880-byte record.
proc fitsHeader {cards} {
    set text ""
    foreach c [list {*}$cards END] {
	append text [format %-80s $c]
    }
    append text [string repeat " " [expr {(2880 - [string length $text] % 2880) % 2880}]]
}

set meta "NDims = 2\nDimSize = $side $side\nElementType = MET_FLOAT\nBinaryDataByteOrderMSB = False\n"
set nrrd "NRRD0004\ntype: float\ndimension: 2\nsizes: $side $side\nendian: little\nencoding: raw\n"
write scan.img $little
write scan.raw $little
set cases [list \
    RAW-Intel [write raw-intel.raw "[rawHeader Intel]$little"] {} \
    RAW-Motorola [write raw-motorola.raw "[rawHeader Motorola]$big"] {} \
    mha [write scan.mha "${meta}ElementDataFile = LOCAL\n$little"] Intel \
    mhd [write scan.mhd "${meta}ElementDataFile = scan.raw\n"] Intel \
    nrrd [write scan.nrrd "$nrrd\n$little"] Intel \
    nhdr [write scan.nhdr "${nrrd}data file: scan.raw\n"] Intel \
    envi [write scan.hdr "ENVI\nsamples = $side\nlines = $side\nbands = 1\ndata type = 4\ninterleave = bsq\nbyte order = 0\n"] Intel \
    fits [write scan.fits "[fitsHeader [list {SIMPLE  =                    T} {BITPIX  =                  -32} {NAXIS   =                    2} [format {NAXIS1  = %20d} $side] [format {NAXIS2  = %20d} $side]]]$big"] Motorola \
]
unset little big

# One read of path, in microseconds.
proc once {path} {
    set t [lindex [time {set img [image create photo -file $path -format raw]}] 0]
    image delete $img
    return $t
}

# The best of runs of each of the reads of a case and of its RAW file,
# taken in turns so that a change of the machine's load between them
# touches both alike; in milliseconds.
proc bestPair {path raw} {
    once $path
    once $raw
    set a {}
    set b {}
    for {set i 0} {$i < $::runs} {incr i} {
	lappend a [once $path]
	lappend b [once $raw]
    }
    list [expr {[tcl::mathfunc::min {*}$a] / 1000.0}] [expr {[tcl::mathfunc::min {*}$b] / 1000.0}]
}

set raws {}
foreach {name path order} $cases {
    if {$order eq ""} {
	dict set raws [string range $name 4 end] $path
    }
}
foreach {name path order} $cases {
    if {$order eq ""} {
	continue
    }
    lassign [bestPair $path [dict get $raws $order]] ms base
    set ratio [expr {$ms / $base}]
    puts [format "%-6s %8.1f ms   RAW-%-8s %8.1f ms   %.3f   %s" $name $ms $order $base $ratio \
	    [expr {$ratio <= 1.05 ? "within 1.05" : "ABOVE 1.05"}]]
}
exit 0
