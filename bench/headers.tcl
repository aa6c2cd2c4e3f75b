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

# Best of runs of a read, in milliseconds.
proc best {path} {
    set times {}
    for {set i 0} {$i <= $::runs} {incr i} {
	set t [lindex [time {set img [image create photo -file $path -format raw]}] 0]
	image delete $img
	if {$i > 0} {lappend times $t}
    }
    expr {[tcl::mathfunc::min {*}$times] / 1000.0}
}

set base {}
foreach {name path order} $cases {
    set ms [best $path]
    if {$order eq ""} {
	dict set base [string range $name 4 end] $ms
	puts [format "%-12s %8.1f ms" $name $ms]
    } else {
	set ratio [expr {$ms / [dict get $base $order]}]
	puts [format "%-12s %8.1f ms   %.3f x RAW-%s   %s" $name $ms $ratio $order \
		[expr {$ratio <= 1.05 ? "within 1.05" : "ABOVE 1.05"}]]
    }
}
exit 0
