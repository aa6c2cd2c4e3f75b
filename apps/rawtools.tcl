# rawtools.tcl --
#
#	Procedures shared by rawview and rawconvert: starting a program
#	(finding and loading the packages, a display for programs that run
#	without one), the format options as the "raw" format reads them, the
#	header facts of a RAW file and the figures of its samples (both from
#	the extension's vex::raw::info and vex::raw::load), and the file-size
#	check of a headerless layout.

namespace eval ::rawtools {
    # The package folder of an installed copy; set by the build.
    variable installedPackageDir ""
    # The twenty format options of the "raw" format, in its own order.
    variable optionNames {
	-verbose -width -height -nchan -byteorder -scanorder -pixeltype
	-min -max -gamma -useheader -nomap -uuencode -skip
	-depth -gap -interleave -plane -bands -nodata
    }
    # The names before the planes' options came: a prefix that named one
    # of them alone (-p for -pixeltype, -g for -gamma) keeps naming it, as
    # in the format.
    variable earlierNames {
	-verbose -width -height -nchan -byteorder -scanorder -pixeltype
	-min -max -gamma -useheader -nomap -uuencode
    }
    # The values that the header lines (and the layout options of a
    # headerless read) choose among, each list in the order the format
    # tries a prefix against it. Byte orders: little-endian first.
    variable byteOrders {Intel Motorola}
    variable scanOrders {TopDown BottomUp}
    # The pixel types, as -pixeltype tries them (a header names the first
    # three only), and the bytes of a sample of each.
    variable pixelTypes {float 4 short 2 byte 1 int16 2 int32 4 uint32 4 double 8 int8 1}
    # The bytes of every sample type, also of those only another program's
    # header names (no -pixeltype word does).
    variable sampleBytes [dict merge $pixelTypes {int64 8 uint64 8}]
    # The options that decide the layout of the samples (and the no-data
    # value, which a load keeps with them; -hdu the FITS HDU that holds
    # them); -plane and -bands choose what is shown of it.
    variable layoutNames {
	-useheader -width -height -nchan -byteorder -scanorder -pixeltype -skip
	-depth -gap -interleave -nodata -hdu
    }
    # The ways the channels of a pixel are stored, as -interleave names them.
    variable interleaves {pixel line band}
}

# rawtools::runsAsProgram --
#	Returns 1 when the script named is the one that tclsh was started with,
#	0 when it was sourced by another.
proc rawtools::runsAsProgram {script} {
    expr {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize $script]}
}

# rawtools::startTk --
#	Readies a program for its work: a display (with startXvfb, one of its
#	own when DISPLAY is not set), Tk and vex::raw. Any failure is printed
#	as one line on standard error and ends the process with status 1.
proc rawtools::startTk {program {startXvfb 0}} {
    if {[catch {
	if {$startXvfb} {
	    ensureDisplay
	} elseif {![info exists ::env(DISPLAY)] || $::env(DISPLAY) eq ""} {
	    error "no display (set DISPLAY or run under Xvfb)"
	}
	usePackages
    } msg]} {
	puts stderr "$program: $msg"
	exit 1
    }
}

# rawtools::usePackages --
#	Puts the package folders on the package path (the build's lib folder
#	named by VEX_LIB_DIR first, then the folder the programs were installed
#	with) and loads Tk and vex::raw. Returns the version of vex::raw.
proc rawtools::usePackages {} {
    variable installedPackageDir
    if {$installedPackageDir ne "" && $installedPackageDir ni $::auto_path} {
	set ::auto_path [linsert $::auto_path 0 $installedPackageDir]
    }
    if {[info exists ::env(VEX_LIB_DIR)] && $::env(VEX_LIB_DIR) ne ""} {
	set ::auto_path [linsert $::auto_path 0 $::env(VEX_LIB_DIR)]
    }
    requireTk
    package require vex::raw
}

# rawtools::requireTk --
#	Loads Tk without letting it read the command line: Tk takes its own
#	options from argv by unique prefix, so "-g 2" (meant as -gamma) would
#	become a window geometry and "-n 1" a window name.
proc rawtools::requireTk {} {
    if {![info exists ::argv]} {
	return [package require Tk]
    }
    set saved $::argv
    set ::argv {}
    try {
	package require Tk
    } finally {
	set ::argv $saved
    }
}

# rawtools::ensureDisplay --
#	Starts an Xvfb server on a free display number when DISPLAY is not
#	set, so that Tk can start without a screen. A small shell watches this
#	process and stops the server by its process id once this process has
#	ended, after Tk has closed its connection. Returns the display name.
proc rawtools::ensureDisplay {} {
    if {[info exists ::env(DISPLAY)] && $::env(DISPLAY) ne ""} {
	return $::env(DISPLAY)
    }
    set xvfb [auto_execok Xvfb]
    if {$xvfb eq ""} {
	error "no display: DISPLAY is not set and Xvfb is not installed"
    }
    set num 99
    while {[file exists /tmp/.X$num-lock] || [file exists /tmp/.X11-unix/X$num]} {
	incr num
    }
    set watch {
	"$1" "$2" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
	server=$!
	while kill -0 "$3" 2>/dev/null && kill -0 $server 2>/dev/null; do sleep 0.2; done
	kill $server 2>/dev/null; wait $server
    }
    exec sh -c $watch sh [lindex $xvfb 0] :$num [pid] >/dev/null 2>/dev/null &
    for {set i 0} {$i < 100} {incr i} {
	if {[file exists /tmp/.X11-unix/X$num]} {
	    set ::env(DISPLAY) :$num
	    return :$num
	}
	after 50
    }
    error "no display: Xvfb did not start on :$num"
}

# rawtools::flagValue --
#	Reads a flag word as the "raw" format does: empty or a prefix of 1,
#	true or on gives 1; a prefix of 0, false or off gives 0. Returns the
#	flag, or raises an error for any other word.
proc rawtools::flagValue {text} {
    foreach {word value} {1 1 true 1 on 1 0 0 false 0 off 0} {
	if {[string first $text $word] == 0 || $text eq ""} {
	    return $value
	}
    }
    error "invalid flag \"$text\""
}

# rawtools::choices --
#	Returns the values that a layout fact (byteorder, scanorder,
#	pixeltype or interleave) chooses among, in the order the format tries
#	a prefix.
proc rawtools::choices {fact} {
    variable interleaves
    variable byteOrders
    variable scanOrders
    variable pixelTypes
    switch -- $fact {
	interleave {return $interleaves}
	byteorder {return $byteOrders}
	scanorder {return $scanOrders}
	pixeltype {return [dict keys $pixelTypes]}
    }
    error "no choices for \"$fact\""
}

# rawtools::orList --
#	Returns words joined as a message lists alternatives: "a, b or c".
proc rawtools::orList {words} {
    if {[llength $words] < 2} {
	return [join $words]
    }
    return "[join [lrange $words 0 end-1] {, }] or [lindex $words end]"
}

# rawtools::sampleSize --
#	Returns the bytes of one sample of a pixel type.
proc rawtools::sampleSize {pixeltype} {
    variable sampleBytes
    dict get $sampleBytes $pixeltype
}

# rawtools::optionDict --
#	Turns a list of format option pairs into a dictionary keyed by the
#	full option names (unique abbreviations accepted, later pairs winning).
#	Words it cannot place are kept under their own spelling; the extension
#	reports them when the options are used. Returns the dictionary.
proc rawtools::optionDict {opts} {
    set result {}
    foreach {name value} $opts {
	set full [optionName $name]
	dict set result [expr {$full eq "" ? $name : $full}] $value
    }
    return $result
}

# rawtools::optionName --
#	Returns the full name of a format option (or of one of the further
#	names a program takes) that a word names as the format finds it: a
#	unique prefix among the older options first, then among all. Returns
#	"" when it names none; with -message, raises an error that lists the
#	names instead.
proc rawtools::optionName {word {further {}} {message ""}} {
    variable optionNames
    variable earlierNames
    set full [tcl::prefix match -error {} $earlierNames $word]
    if {$full ne ""} {
	return $full
    }
    set all [concat $optionNames $further]
    if {$message eq ""} {
	return [tcl::prefix match -error {} $all $word]
    }
    tcl::prefix match -message $message $all $word
}

# rawtools::hostOrder --
#	Returns the byte order of this machine as the header names it.
proc rawtools::hostOrder {} {
    variable byteOrders
    lindex $byteOrders [expr {$::tcl_platform(byteOrder) eq "littleEndian" ? 0 : 1}]
}

# rawtools::hasHeader --
#	Returns 1 when the file begins like a RAW header ("Magic=").
proc rawtools::hasHeader {path} {
    set chan [open $path rb]
    try {
	set start [read $chan 6]
    } finally {
	close $chan
    }
    expr {$start eq "Magic=" || [otherHeader $path]}
}

# rawtools::otherHeader --
#	True when the extension reads the file by another program's header
#	(MetaImage, ENVI, NRRD, FITS), in it or beside it, or refuses it for
#	that header's sake (its errorCode VEXRAW HEADER kind key): such a
#	file opens as it is, or says what is wrong with its header.
proc rawtools::otherHeader {path} {
    if {[catch {vex::raw::info $path} info opts]} {
	set code [dict get $opts -errorcode]
	return [expr {[lrange $code 0 1] eq {VEXRAW HEADER} && [llength $code] == 4}]
    }
    expr {[dict exists $info header] && [dict get $info header] ni {raw none}}
}

# rawtools::layout --
#	The sample layout that a read with these format options sees, as the
#	extension's vex::raw::info reports it (from the header, or from the
#	options under -useheader 0). Returns a dictionary: width, height,
#	nchan, byteorder, scanorder, pixeltype, offset (the bytes before the
#	first sample), header (1 when read from a header), depth, interleave,
#	gap (the bytes between planes), nodata ("" for none), databytes,
#	filebytes and info (vex::raw::info's whole dictionary); raises an
#	error with the reader's message, which names a refused header line.
proc rawtools::layout {path opts} {
    if {[catch {vex::raw::info $path {*}[layoutOptions $opts]} info]} {
	error [message $info]
    }
    set o [optionDict $opts]
    set header [expr {![dict exists $o -useheader] || [flagValue [dict get $o -useheader]]}]
    set facts [dict create width [dict get $info width] height [dict get $info height] \
	nchan [dict get $info channels] byteorder [dict get $info byteorder] \
	scanorder [dict get $info scanorder] pixeltype [dict get $info pixeltype] \
	offset [dict get $info headerbytes] header $header \
	databytes [dict get $info databytes] filebytes [dict get $info filebytes] \
	kind [expr {[dict exists $info header] ? [dict get $info header] : "raw"}]]
    foreach {key default} {depth 1 interleave pixel nodata ""} {
	dict set facts $key [expr {[dict exists $info $key] ? [dict get $info $key] : $default}]
    }
    dict set facts gap [planeGap $info $o]
    # The whole of info, for leftover's reading of another program's header.
    dict set facts info $info
}

# rawtools::planeGap --
#	Returns the bytes between two planes of an image (its info
#	dictionary), as the info says or the -gap of the options (a
#	dictionary of optionDict) gives them; 0 for an image of one plane.
proc rawtools::planeGap {info o} {
    if {[dict exists $info gap]} {
	return [dict get $info gap]
    }
    if {![dict exists $info depth] || [dict get $info depth] <= 1
	    || ![dict exists $o -gap] || ![string is wide -strict [string trim [dict get $o -gap]]]} {
	return 0
    }
    string trim [dict get $o -gap]
}

# rawtools::planeSize --
#	Returns the bytes of one plane of width by height pixels of nchan
#	samples of the pixel type.
proc rawtools::planeSize {width height nchan pixeltype} {
    expr {wide($width) * $height * $nchan * [sampleSize $pixeltype]}
}

# rawtools::planeBytes --
#	Returns the bytes of one plane of an image (its info dictionary).
proc rawtools::planeBytes {info} {
    planeSize [dict get $info width] [dict get $info height] [dict get $info channels] \
	    [dict get $info pixeltype]
}

# rawtools::samplesBytes --
#	Returns the bytes of the samples of every channel and plane of an
#	image (its info dictionary): what a load that keeps them all holds.
proc rawtools::samplesBytes {info} {
    set depth [expr {[dict exists $info depth] ? [dict get $info depth] : 1}]
    expr {[planeBytes $info] * $depth}
}

# rawtools::sizeValue --
#	Returns the bytes of a size as the programs take one: a whole number
#	of bytes, or of K, M, G or T (binary multiples: 512M is 512 MiB).
#	Raises an error for any other text.
proc rawtools::sizeValue {text} {
    set t [string trim $text]
    if {![regexp {^(\d+)([KkMmGgTt]?)$} $t -> number unit]
	    || [string length $number] > 15} {
	error "invalid size \"$text\": must be a whole number of bytes, or of K, M, G or T"
    }
    set shift [dict get {"" 0 k 10 m 20 g 30 t 40} [string tolower $unit]]
    expr {wide([scan $number %lld]) << $shift}
}

# rawtools::sizeCheck --
#	Compares the size of the file with what a layout (from layout, which
#	refuses sizes and channel counts the reader refuses) needs after its
#	header or skipped bytes. Returns "" when they agree, otherwise a message that gives
#	both sizes and, where it can, a layout that would fit.
proc rawtools::sizeCheck {path facts} {
    set have [expr {[file size $path] - [dict get $facts offset]}]
    dict with facts {}
    set need $databytes
    if {$need == $have} {
	return ""
    }
    set msg "The file holds $have bytes of samples, but $width x $height pixels\
	    of $nchan $pixeltype sample[expr {$nchan > 1 ? "s" : ""}] need $need bytes."
    set perRow [expr {wide($width) * $nchan * [sampleSize $pixeltype]}]
    if {$have % $perRow == 0} {
	append msg " With a width of $width the file holds [expr {$have / $perRow}] rows."
    }
    return $msg
}

# rawtools::message --
#	Returns an error message as a user should see it: without its final
#	line feed, and once where Tk's format search and the read have each
#	appended the same option message.
proc rawtools::message {text} {
    set text [string trimright $text \n]
    set len [string length $text]
    for {set n 2} {$n <= 4} {incr n} {
	if {$len % $n == 0} {
	    set part [string range $text 0 [expr {$len / $n - 1}]]
	    if {[string repeat $part $n] eq $text} {
		return $part
	    }
	}
    }
    return $text
}

# rawtools::layoutOptions --
#	Returns the options of a list that decide the layout (the header
#	switch and the seven layout options), leaving out the mapping ones.
proc rawtools::layoutOptions {opts} {
    variable layoutNames
    set result {}
    dict for {name value} [optionDict $opts] {
	if {$name in $layoutNames} {
	    lappend result $name $value
	}
    }
    return $result
}

# rawtools::figures --
#	The figures of a kept image (a command of vex::raw::load), from its
#	stats: a dictionary of min, max, mean and nan (and nodata, the count
#	of no-data samples, of an image loaded with -nodata), each a list of
#	one value per channel, over the finite samples (of the plane that stats
#	measures by default, or of those the further stats options name). Floats and doubles show min
#	and max as the reader's -verbose report does (%f), the mean with
#	seven significant digits; a channel without a finite sample shows nan.
proc rawtools::figures {data {statsOpts {}}} {
    set info [$data info]
    set floating [expr {[dict get $info pixeltype] in {float double}}]
    set result [dict create min {} max {} mean {} nan {}]
    for {set c 0} {$c < [dict get $info channels]} {incr c} {
	set s [$data stats -channel $c {*}$statsOpts]
	foreach key {min max} {
	    set v [dict get $s $key]
	    if {$v != $v} {
		set v nan
	    } elseif {$floating} {
		set v [format %f $v]
	    }
	    dict lappend result $key $v
	}
	set mean [dict get $s mean]
	dict lappend result mean [expr {$mean != $mean ? "nan" : [format %.7g $mean]}]
	dict lappend result nan [dict get $s nan]
	if {[dict exists $s nodata]} {
	    dict lappend result nodata [dict get $s nodata]
	}
    }
    return $result
}

# rawtools::nodataText --
#	Returns a no-data value (as info gives it, a double) as the samples
#	of a pixel type hold it: a whole number without its ".0" for the
#	integer types.
proc rawtools::nodataText {nodata pixeltype} {
    if {$pixeltype ni {float double} && [string is double -strict $nodata]
	    && $nodata == floor($nodata)} {
	return [expr {wide($nodata)}]
    }
    return $nodata
}

# rawtools::measure --
#	The figures (see figures) of an image read with the layout options of
#	a format option list: of every plane, or of the plane that the
#	further load options (-plane K) name, which alone is loaded. Raises
#	an error with the reader's message when the image cannot be loaded.
proc rawtools::measure {path opts {loadOpts {}}} {
    if {[catch {vex::raw::load $path {*}[layoutOptions $opts] {*}$loadOpts} data]} {
	error [message $data]
    }
    try {
	set info [$data info]
	set all [expr {$loadOpts eq "" && [dict exists $info depth] && [dict get $info depth] > 1}]
	set statsOpts [expr {$all ? {-plane all} : {}}]
	set result [figures $data $statsOpts]
    } finally {
	$data destroy
    }
    return $result
}

# rawtools::shownOptions --
#	Returns the options of a list that choose what is shown of an image
#	(-plane, -bands), as a dictionary of optionDict.
proc rawtools::shownOptions {opts} {
    set result {}
    dict for {name value} [optionDict $opts] {
	if {$name in {-plane -bands}} {
	    dict set result $name $value
	}
    }
    return $result
}

# rawtools::pick --
#	Returns an option of a dictionary as a name and value pair, or
#	nothing when it is not there.
proc rawtools::pick {o name} {
    expr {[dict exists $o $name] ? [list $name [dict get $o $name]] : {}}
}

# rawtools::defaultBands --
#	Returns the channels that the format shows of a pixel of a number of
#	channels by default: one as grey, three as red, green and blue, four
#	bytes as red, green and blue with the fourth as alpha, and of any
#	other count the first as grey.
proc rawtools::defaultBands {channels pixeltype} {
    switch -- $channels {
	3 {return {0 1 2}}
	4 {
	    if {$pixeltype eq "byte"} {
		return {0 1 2 3}
	    }
	}
    }
    return 0
}

# rawtools::shownBands --
#	Returns the channels of a kept image that a map with the options
#	(-bands LIST, or none) shows: the list's, or the format's default
#	(defaultBands). The alpha of four takes no window and is left out.
proc rawtools::shownBands {data bandsOpt} {
    if {$bandsOpt ne ""} {
	return [lrange [lindex $bandsOpt 1] 0 2]
    }
    set info [$data info]
    lrange [defaultBands [dict get $info channels] [dict get $info pixeltype]] 0 2
}

# rawtools::gammaProblem --
#	Returns "" for a gamma the mapping uses, otherwise why it is refused.
#	The mapping keeps the gamma in single precision and takes values from
#	0.01 (exclusive: 0.01 itself falls just below it) to 100.
proc rawtools::gammaProblem {value} {
    if {![string is double -strict $value]} {
	return "Gamma must be a number, not \"$value\"."
    }
    binary scan [binary format f $value] f single
    if {$single != $single || $single < 0.01 || $single > 100} {
	return "Gamma $value is refused: it must be greater than 0.01 and at most 100."
    }
    return ""
}

# rawtools::optionProblem --
#	Returns "" when the mapping options of a list can be used as given,
#	otherwise why not: a gamma that the format would only note and
#	ignore. The programs refuse it before they write anything.
proc rawtools::optionProblem {opts} {
    set o [optionDict $opts]
    if {[dict exists $o -gamma]} {
	return [gammaProblem [dict get $o -gamma]]
    }
    return ""
}

# rawtools::numberText --
#	Returns a number as the programs show it: whole numbers as they are,
#	others with up to nine significant digits.
proc rawtools::numberText {value} {
    if {![string is double -strict $value] || $value != $value || abs($value) == Inf} {
	return $value
    }
    if {$value == floor($value) && abs($value) < 1e15} {
	return [format %.0f $value]
    }
    return [format %.9g $value]
}

# rawtools::rangeRule --
#	Says which rule gives the window of the mapping options (a dictionary
#	of optionDict): "format" when the format's own does (no bound, both
#	0, -nomap, or a bound that is no number, which the format reports),
#	"alone" for one bound given alone, "threshold" for equal bounds,
#	"both" for two different ones.
proc rawtools::rangeRule {o} {
    if {[dict exists $o -nomap] && ![catch {flagValue [dict get $o -nomap]} nomap] && $nomap} {
	return format
    }
    set given {}
    foreach key {-min -max} {
	if {[dict exists $o $key]} {
	    set v [string trim [dict get $o $key]]
	    if {![string is double -strict $v]} {
		return format
	    }
	    lappend given $v
	}
    }
    switch -- [llength $given] {
	0 {return format}
	1 {return alone}
    }
    lassign $given lo hi
    if {$lo == 0 && $hi == 0} {
	return format
    }
    expr {$lo == $hi ? "threshold" : "both"}
}

# rawtools::programRange --
#	The window that the programs map by, from the mapping options (a
#	dictionary of optionDict) and the measured minimum and maximum of
#	each channel. Returns "" when the format's own rule gives it (see
#	rangeRule); otherwise a dictionary: mins and maxs, one per channel,
#	and note, which says why they are what they are ("" for two
#	different bounds). A bound given alone keeps the measured other end,
#	where the format's 0 would show a negative; equal bounds are a
#	threshold, which map shows as samples above the bound 255 and the
#	rest 0.
proc rawtools::programRange {o mins maxs} {
    set rule [rangeRule $o]
    if {$rule eq "format"} {
	return ""
    }
    set n [llength $mins]
    if {$rule ne "alone"} {
	set lo [string trim [dict get $o -min]]
	set hi [string trim [dict get $o -max]]
	set note ""
	if {$rule eq "threshold"} {
	    set note "-min and -max are both [numberText $lo]: a threshold, samples\
		    above [numberText $lo] show 255 and the others 0."
	}
	return [dict create mins [lrepeat $n [expr {double($lo)}]] \
		maxs [lrepeat $n [expr {double($hi)}]] note $note]
    }
    lassign [expr {[dict exists $o -min] ? {-min max maxs} : {-max min mins}}] \
	    key other measured
    set bound [expr {double([string trim [dict get $o $key]])}]
    set ends [set $measured]
    set pairs [lmap v $ends {
	expr {$key eq "-min" ? "[numberText $bound] to [numberText $v]"
	      : "[numberText $v] to [numberText $bound]"}
    }]
    set which [expr {$key eq "-min" ? "up to the measured max" : "from the measured min"}]
    if {$n > 1} {
	set note "$key [numberText $bound] given alone: the ranges are\
		[join [lrange $pairs 0 end-1] {, }] and [lindex $pairs end], ${which}ima."
    } else {
	set note "$key [numberText $bound] given alone: the range is [lindex $pairs 0], ${which}imum."
    }
    set same [lrepeat $n $bound]
    if {$key eq "-min"} {
	return [dict create mins $same maxs $ends note $note]
    }
    return [dict create mins $ends maxs $same note $note]
}

# rawtools::leftover --
#	Says how many bytes of a file lie beyond the image that a layout
#	(the info dictionary of vex::raw::info, or of a loaded image, and the
#	format options as a dictionary of optionDict, for the gap between
#	planes) reads, and how many more planes of its size they are where
#	they divide evenly: a volume read with too few planes. Another
#	program's header says where its samples lie: they are counted in its
#	data file from its dataoffset; of FITS, the padding of the data to
#	their block is no leftover, and the HDUs that follow are told as HDUs.
#	Returns "" when none lie beyond, when the samples came from no file,
#	or when their stored end is not known (compressed data, slice files).
proc rawtools::leftover {info {o {}}} {
    if {![dict exists $info filebytes]} {
	return ""
    }
    set depth [expr {[dict exists $info depth] ? [dict get $info depth] : 1}]
    set kind [expr {[dict exists $info header] ? [dict get $info header] : "raw"}]
    if {$kind ni {raw none}} {
	return [leftoverOfHeader $info $kind $depth]
    }
    set gap [planeGap $info $o]
    if {$depth > 1 || [dict exists $info interleave]} {
	set plane [planeBytes $info]
	set image [expr {$depth * $plane + ($depth - 1) * $gap}]
    } else {
	set plane [dict get $info databytes]
	set image $plane
    }
    set beyond [expr {[dict get $info filebytes] - [dict get $info headerbytes] - $image}]
    beyondText $beyond [expr {$plane + ($depth > 1 ? $gap : 0)}] $depth
}

# rawtools::leftoverOfHeader --
#	leftover of a file read by another program's header (kind): the HDUs
#	after the one read of FITS, the bytes of the data file beyond the
#	planes of the others.
proc rawtools::leftoverOfHeader {info kind depth} {
    if {$kind eq "fits"} {
	if {![dict exists $info hdus]} {
	    return ""
	}
	set more [expr {[dict get $info hdus] - [dict get $info hdu] - 1}]
	if {$more <= 0} {
	    return ""
	}
	return "[expr {$more == 1 ? "1 more HDU lies" : "$more more HDUs lie"}] beyond the\
		image (HDU [dict get $info hdu] is read)."
    }
    if {![dict exists $info dataoffset] || ![dict exists $info datafile]
	    || [catch {file size [dict get $info datafile]} size]} {
	return ""
    }
    set plane [planeBytes $info]
    set beyond [expr {$size - [dict get $info dataoffset] - $depth * $plane}]
    beyondText $beyond $plane $depth
}

# rawtools::beyondText --
#	The words of leftover for beyond bytes after depth planes read, each
#	step bytes on from the last: "" for none.
proc rawtools::beyondText {beyond step depth} {
    if {$beyond <= 0} {
	return ""
    }
    set text "$beyond bytes lie beyond the image"
    if {$step > 0 && $beyond % $step == 0} {
	set planes [expr {$beyond / $step}]
	set read [expr {$depth == 1 ? "only the first is read" : "only the first $depth are read"}]
	append text ": [expr {$planes == 1 ? "1 more plane" : "$planes more planes"}]\
		of this size ($read)"
    }
    return $text.
}

# rawtools::headerMissing --
#	Returns "" when a file is to be read by its header and has one, or
#	is to be read without (-useheader 0 among the options); otherwise the
#	message that says so, with the size of the file.
proc rawtools::headerMissing {path opts} {
    set o [optionDict $opts]
    if {[dict exists $o -useheader] && ![catch {flagValue [dict get $o -useheader]} use]
	    && !$use} {
	return ""
    }
    if {![file readable $path] || [file isdirectory $path] || [hasHeader $path]} {
	return ""
    }
    return "\"$path\" has no RAW header (it does not begin with \"Magic=\"):\
	    it holds [file size $path] bytes of unknown layout."
}
