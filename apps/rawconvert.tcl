#!/bin/sh
# rawconvert --
#
#	Converts images between RAW and PNG, PPM, PGM or GIF through Tk's
#	photo image, with the "raw" format options passed through, and reports
#	the header facts and the per-channel figures of a RAW file. Runs without a visible
#	window and starts Xvfb itself when there is no display.
#
# the next line restarts with tclsh \
exec tclsh "$0" ${1+"$@"}

# The shared procedures: beside this script, or in share/vexraw beside the
# bin folder of an installed copy.
source [apply {{dir} {
    set tools [file join $dir rawtools.tcl]
    expr {[file exists $tools] ? $tools : [file join [file dirname $dir] share vexraw rawtools.tcl]}
}} [file dirname [file normalize [info script]]]]

namespace eval ::rawconvert {
    # The raw format options that reach a RAW write as well as the read.
    variable writeOptions {-nchan -scanorder -verbose}
    # Output formats by file extension; their names are the -to words.
    variable formatByExtension {.png png .ppm ppm .pgm pgm .gif gif .raw raw}
    variable formats [dict values $formatByExtension]
    # The --to words and the headers they write the stored samples behind.
    variable sampleHeaders {mhd metaimage nrrd nrrd hdr envi fits fits raw raw}
    variable usage [join [list \
	"usage: rawconvert ?-to FORMAT? ?--plane K | --all-planes? ?--bands LIST?" \
	"                  ?--stretch CURVE? ?--stretchparam A? ?--range RANGE?" \
	"                  ?--colormap MAP? ?raw format options? IN OUT" \
	"       rawconvert --to HEADER ?--plane K | --all-planes? ?--bands LIST?" \
	"                  ?layout options? IN OUT" \
	"       rawconvert --info ?--plane K? ?raw format options? IN" \
	"       rawconvert --help" \
	"FORMAT is [rawtools::orList $formats] (by default the extension of OUT);" \
	"pgm is grey, Tk's grey of a colour picture." \
	"raw format options: -min -max -gamma -nomap -verbose -useheader 0" \
	"with -width -height -nchan -pixeltype -byteorder -scanorder -skip," \
	"-depth -gap -interleave -nodata for planes, channels and no-data values;" \
	"--plane K (from 0; -plane K alike) converts one plane, --bands {K} or" \
	"{R G B} (-bands alike) the channels shown as grey or RGB. --all-planes" \
	"writes every plane to its own file: OUT with the plane's number before" \
	"the extension (out.png: out_000.png, out_001.png ...), or OUT's %d or" \
	"%0Nd field replaced by it (slice%04d.png). --info gives the figures of" \
	"every plane together, or of the plane --plane names;" \
	"-nchan, -scanorder and -verbose also apply when OUT is a RAW file," \
	"which has 1 channel for a grey picture and 3 for a colour one unless" \
	"-nchan says otherwise. -min or -max given alone keeps the measured other" \
	"end, and equal bounds are a threshold (samples above it white, the" \
	"others black); a gamma outside 0.01 to 100 is refused." \
	"--stretch is linear, log, sqrt, square, asinh, sinh or histeq (-stretch" \
	"alike), --stretchparam its a; --range minmax, zscale, symmetric or" \
	"percentile LO HI chooses the range where -min and -max are not given;" \
	"--colormap shows one channel through a colour map (viridis, viridis_r ...)." \
	"A file with no RAW header needs -useheader 0 and its layout; --info tells" \
	"the bytes beyond the image, and the planes of its size they make." \
	"--to writes the stored samples, their type and values as they are, behind" \
	"a header: mhd (MetaImage: OUT.mha one file, OUT.mhd with its data in" \
	"OUT.raw), nrrd (OUT.nrrd one file, OUT.nhdr with OUT.raw), hdr (ENVI:" \
	"OUT.hdr with OUT.img), fits or raw (float, short and byte only); every" \
	"plane, or the one --plane names, and the channels --bands keeps."] \n]
    # Pixels per band of rows when a whole picture is checked or written in
    # pieces, so that large pictures need no copy of their own size.
    variable bandPixels [expr {1 << 22}]
}

# rawconvert::parseArgs --
#	Splits the command line into a dictionary: mode (convert, info or
#	help), to (an output format or ""), opts (the raw format options in
#	order) and files. Raises an error with the usage text when it does not
#	fit.
proc rawconvert::parseArgs {argv} {
    variable usage
    variable sampleHeaders
    set cfg [dict create mode convert to "" opts {} files {} allPlanes 0 plane "" display {} \
	samples ""]
    for {set i 0} {$i < [llength $argv]} {incr i} {
	set arg [lindex $argv $i]
	switch -glob -- $arg {
	    --info {dict set cfg mode info}
	    --all-planes {dict set cfg allPlanes 1}
	    --plane - --bands {
		if {[incr i] >= [llength $argv]} {error "$arg needs a value\n$usage"}
		dict lappend cfg opts [string range $arg 1 end] [lindex $argv $i]
	    }
	    --stretch - --stretchparam - --colormap {
		if {[incr i] >= [llength $argv]} {error "$arg needs a value\n$usage"}
		dict lappend cfg display [string range $arg 1 end] [lindex $argv $i]
	    }
	    --range {
		# percentile LO HI as three words or one.
		if {[incr i] >= [llength $argv]} {error "$arg needs a value\n$usage"}
		set range [lindex $argv $i]
		if {$range eq "percentile" && $i + 2 < [llength $argv]} {
		    set range [lrange $argv $i [incr i 2]]
		}
		dict lappend cfg display -range $range
	    }
	    --help - -help {
		dict set cfg mode help
		return $cfg
	    }
	    --to {
		if {[incr i] >= [llength $argv]} {error "--to needs a header\n$usage"}
		set word [string tolower [lindex $argv $i]]
		if {![dict exists $sampleHeaders $word]} {
		    error "unknown header \"[lindex $argv $i]\" for --to: should be\
			    [rawtools::orList [dict keys $sampleHeaders]]"
		}
		dict set cfg samples [dict get $sampleHeaders $word]
	    }
	    -to - -- {
		if {$arg eq "--"} {
		    dict lappend cfg files {*}[lrange $argv [incr i] end]
		    break
		}
		if {[incr i] >= [llength $argv]} {error "-to needs a format\n$usage"}
		dict set cfg to [lindex $argv $i]
	    }
	    -?* {
		if {[incr i] >= [llength $argv]} {error "$arg needs a value\n$usage"}
		dict lappend cfg opts $arg [lindex $argv $i]
	    }
	    default {dict lappend cfg files $arg}
	}
    }
    set want [expr {[dict get $cfg mode] eq "info" ? 1 : 2}]
    if {[llength [dict get $cfg files]] != $want} {
	error $usage
    }
    set o [rawtools::optionDict [dict get $cfg opts]]
    if {[dict get $cfg allPlanes]} {
	if {[dict get $cfg mode] eq "info"} {
	    error "--all-planes writes files: it does not go with --info\n$usage"
	}
	if {[dict exists $o -plane]} {
	    error "--all-planes writes every plane: --plane does not go with it\n$usage"
	}
    }
    if {[dict exists $o -plane]} {
	dict set cfg plane [dict get $o -plane]
    }
    if {[dict get $cfg samples] ne ""} {
	if {[dict get $cfg mode] eq "info"} {
	    error "--to writes the samples: it does not go with --info\n$usage"
	}
	if {[dict get $cfg to] ne ""} {
	    error "--to writes the samples and -to a picture: give one of them\n$usage"
	}
	foreach name [concat [dict keys $o] [lmap d [dict keys [dict get $cfg display]] {
	    string cat - $d
	}]] {
	    if {$name ni [concat $::rawtools::layoutNames -plane -bands]} {
		error "$name maps or reports the picture: --to writes the samples as stored\n$usage"
	    }
	}
    }
    return $cfg
}

# rawconvert::isRawInput --
#	Returns 1 when the input is to be read as RAW: a .raw name, a file
#	that begins with a RAW header, or -useheader among the options.
proc rawconvert::isRawInput {path opts} {
    if {[string tolower [file extension $path]] eq ".raw"} {
	return 1
    }
    if {[dict exists [rawtools::optionDict $opts] -useheader]} {
	return 1
    }
    expr {[file readable $path] && [rawtools::hasHeader $path]}
}

# rawconvert::outputFormat --
#	Returns the output format: the -to word, or the one named by the
#	extension of the output file. Raises an error when neither says.
proc rawconvert::outputFormat {path to} {
    variable formatByExtension
    variable formats
    if {$to ne ""} {
	set to [string tolower $to]
	if {$to ni $formats} {
	    error "unknown output format \"$to\": should be [rawtools::orList $formats]"
	}
	return $to
    }
    set ext [string tolower [file extension $path]]
    if {![dict exists $formatByExtension $ext]} {
	error "cannot tell the output format from \"$path\": use -to [rawtools::orList $formats]"
    }
    dict get $formatByExtension $ext
}

# rawconvert::readOnlyOptions --
#	Returns the names among the options that only a RAW read can use.
proc rawconvert::readOnlyOptions {opts} {
    variable writeOptions
    lmap name [dict keys [rawtools::optionDict $opts]] {
	if {$name in $writeOptions} continue
	set name
    }
}

# rawconvert::readImage --
#	Reads the input file into a new photo image, as RAW with the options
#	or in whatever format Tk recognises. Returns the image; raises an
#	error with the extension's or Tk's message when the read fails.
proc rawconvert::readImage {path opts {display {}}} {
    if {![file exists $path]} {
	error "couldn't open \"$path\": no such file or directory"
    }
    if {[isRawInput $path $opts]} {
	set format [list raw {*}$opts]
    } elseif {[readOnlyOptions $opts] ne ""} {
	error "[lindex [readOnlyOptions $opts] 0] is a raw format option, but\
		\"$path\" is not a RAW file"
    } else {
	set format ""
    }
    set missing [expr {$format eq "" ? "" : [rawtools::headerMissing $path $opts]}]
    if {$missing ne ""} {
	error "$missing\n[layoutHint]"
    }
    if {$format ne ""} {
	set img [readMapped $path $opts $display]
	if {$img ne ""} {
	    return $img
	}
    }
    set img [image create photo]
    set args [expr {$format eq "" ? {} : [list -format $format]}]
    if {[catch {$img read $path {*}$args} msg]} {
	image delete $img
	error [explainFailure $path $opts $msg]
    }
    return $img
}

# rawconvert::layoutHint --
#	Returns the line that tells how to read a file without a header.
proc rawconvert::layoutHint {} {
    return "Give its layout: -useheader 0 -width W -height H, with -pixeltype,\
	    -nchan, -byteorder, -scanorder and -skip as needed."
}

# rawconvert::readMapped --
#	Reads a RAW file whose mapping options ask for the programs' own
#	window (see rawtools::programRange: a bound alone, or equal bounds),
#	or that display (--stretch, --stretchparam, --range, --colormap as
#	map's options) asks to be shown through a curve, an automatic range
#	or a colour map, by loading its samples and mapping them into a new
#	photo, and prints the window used. Returns the photo, or "" when the
#	format's read gives the picture asked for (then also when the layout
#	is refused, which that read reports).
proc rawconvert::readMapped {path opts {display {}}} {
    set o [rawtools::optionDict $opts]
    set window [expr {[rawtools::rangeRule $o] in {alone threshold}}]
    if {!$window && [llength $display] == 0} {
	return ""
    }
    if {[catch {rawtools::layout $path $opts} facts] || [dict get $facts pixeltype] eq "byte"} {
	return ""
    }
    # The load keeps the plane and the channels shown alone: those of
    # -bands, else the format's default ones.
    set shown [rawtools::shownOptions $opts]
    set bands [rawtools::pick $shown -bands]
    if {$bands eq "" || [lindex $bands 1] eq ""} {
	set bands [list -bands [rawtools::defaultBands [dict get $facts nchan] \
		[dict get $facts pixeltype]]]
    }
    if {[catch {vex::raw::load $path {*}[rawtools::layoutOptions $opts] \
	    {*}[rawtools::pick $shown -plane] {*}$bands} data]} {
	error [rawtools::message $data]
    }
    try {
	set count [llength [rawtools::shownBands $data {}]]
	set stats {}
	for {set c 0} {$c < $count} {incr c} {
	    lappend stats [$data stats -channel $c]
	}
	set mins [lmap st $stats {dict get $st min}]
	set maxs [lmap st $stats {dict get $st max}]
	set mapOpts {}
	if {$window} {
	    set range [rawtools::programRange $o $mins $maxs]
	    set mapOpts [list -min [dict get $range mins] -max [dict get $range maxs]]
	} elseif {[rawtools::rangeRule $o] eq "both"} {
	    lappend mapOpts -min [dict get $o -min] -max [dict get $o -max]
	}
	foreach key {-gamma -nomap -stretch -stretchparam} {
	    if {[dict exists $o $key]} {
		lappend mapOpts $key [dict get $o $key]
	    }
	}
	lappend mapOpts {*}$display
	set img [image create photo]
	if {[catch {$data map $img {*}$mapOpts} msg]} {
	    image delete $img
	    error $msg
	}
    } finally {
	$data destroy
    }
    if {$window} {
	puts "rawconvert: [dict get $range note]"
    }
    return $img
}

# rawconvert::explainFailure --
#	Adds to Tk's "couldn't recognize" message why the RAW header was
#	refused, since Tk drops the reader's own text there. Returns the
#	message to show.
proc rawconvert::explainFailure {path opts msg} {
    set msg [rawtools::message $msg]
    if {[string match "couldn't recognize data*" $msg]
	    && [catch {rawtools::layout $path $opts} why]} {
	append msg "\n$path: $why"
    }
    return $msg
}

# rawconvert::sameFile --
#	Returns 1 when two paths name one file: the same path once normalised,
#	or, when both exist, the same device and inode (a link to the other).
proc rawconvert::sameFile {a b} {
    if {[file normalize $a] eq [file normalize $b]} {
	return 1
    }
    if {![file exists $a] || ![file exists $b]} {
	return 0
    }
    file stat $a sa
    file stat $b sb
    expr {$sa(dev) == $sb(dev) && $sa(ino) == $sb(ino)}
}

# rawconvert::bands --
#	Returns the bands of rows that a photo is handled in, each a list
#	{x1 y1 x2 y2} for -from, top to bottom.
proc rawconvert::bands {img} {
    variable bandPixels
    set w [image width $img]
    set h [image height $img]
    set rows [expr {max(1, $bandPixels / max(1, $w))}]
    set result {}
    for {set y 0} {$y < $h} {incr y $rows} {
	lappend result [list 0 $y $w [expr {min($h, $y + $rows)}]]
    }
    return $result
}

# rawconvert::isGrey --
#	Returns 1 when every pixel of the photo has equal red, green and blue
#	(an empty photo too). Tk's grey conversion leaves exactly those pixels
#	as they are, so each band is compared with its grey version; the
#	first band with colour ends the search.
proc rawconvert::isGrey {img} {
    foreach from [bands $img] {
	if {![string equal [$img data -format ppm -from {*}$from] \
		[$img data -format ppm -from {*}$from -grayscale]]} {
	    return 0
	}
    }
    return 1
}

# rawconvert::writePgm --
#	Writes the photo as a binary grey PGM file (P5), each pixel Tk's grey
#	of its colour. The grey samples come a band at a time from the raw
#	format's one-channel string, whose samples end it.
proc rawconvert::writePgm {img path} {
    set w [image width $img]
    set chan [open $path wb]
    try {
	puts -nonewline $chan "P5\n$w [image height $img]\n255\n"
	foreach from [bands $img] {
	    set bytes [binary decode base64 \
		    [$img data -format {raw -nchan 1} -grayscale -from {*}$from]]
	    set count [expr {$w * ([lindex $from 3] - [lindex $from 1])}]
	    puts -nonewline $chan [string range $bytes end-[expr {$count - 1}] end]
	}
    } finally {
	close $chan
    }
}

# rawconvert::writeImage --
#	Writes the photo image to the output file in the chosen format: PGM
#	grey; RAW with the options that apply to writing and, unless -nchan
#	is among them, one channel for a grey picture and three for a colour
#	one. Raises an error with the extension's or Tk's message when the
#	write fails.
proc rawconvert::writeImage {img path format opts} {
    variable writeOptions
    switch -- $format {
	pgm {
	    writePgm $img $path
	    return
	}
	raw {
	    set fmt raw
	    set given [rawtools::optionDict $opts]
	    dict for {name value} $given {
		if {$name in $writeOptions} {
		    lappend fmt $name $value
		}
	    }
	    if {![dict exists $given -nchan]} {
		lappend fmt -nchan [expr {[isGrey $img] ? 1 : 3}]
	    }
	}
	default {
	    set fmt $format
	}
    }
    $img write $path -format $fmt
}

# rawconvert::planeFiles --
#	Returns the names of the files that --all-planes writes the planes
#	of an image of depth planes to: OUT with its %d or %0Nd field
#	replaced by each plane's number, or else with "_" and the number
#	(at least three digits, as many as the last plane's number has)
#	before its extension. Raises an error for a name with other fields.
proc rawconvert::planeFiles {out depth} {
    set fields [regexp -all {%} [string map {%% {}} $out]]
    if {$fields > 1 || ($fields == 1 && ![regexp {%(0[0-9]+)?d} [string map {%% {}} $out]])} {
	error "the output name \"$out\" may hold one %d or %0Nd field for the plane's number, no other"
    }
    set names {}
    if {$fields == 1} {
	for {set k 0} {$k < $depth} {incr k} {
	    lappend names [format $out $k]
	}
	return $names
    }
    set digits [expr {max(3, [string length [expr {$depth - 1}]])}]
    set root [file rootname $out]
    set ext [file extension $out]
    for {set k 0} {$k < $depth} {incr k} {
	lappend names [format "%s_%0*d%s" $root $digits $k $ext]
    }
    return $names
}

# rawconvert::convertAllPlanes --
#	Writes every plane of a RAW input to a numbered file of its own (see
#	planeFiles), each read and mapped as --plane would (its own measured
#	range, unless the options give one), and prints the count and the
#	first and last name. Raises an error for an input that is no RAW
#	file or whose layout is refused, or an output that names the input.
proc rawconvert::convertAllPlanes {in out format opts {display {}}} {
    if {![file exists $in]} {
	error "couldn't open \"$in\": no such file or directory"
    }
    if {![isRawInput $in $opts]} {
	error "--all-planes reads the planes of a RAW file, and \"$in\" is not one"
    }
    set missing [rawtools::headerMissing $in $opts]
    if {$missing ne ""} {
	error "$missing\n[layoutHint]"
    }
    set facts [rawtools::layout $in $opts]
    set names [planeFiles $out [dict get $facts depth]]
    foreach name $names {
	if {[sameFile $in $name]} {
	    error "the output file \"$name\" is the input file"
	}
    }
    set k 0
    foreach name $names {
	set img [readImage $in [concat $opts [list -plane $k]] $display]
	try {
	    writeImage $img $name $format $opts
	} finally {
	    image delete $img
	}
	incr k
    }
    set count [llength $names]
    puts "rawconvert: [expr {$count == 1 ? "1 plane" : "$count planes"}] written,\
	    [lindex $names 0][expr {$count > 1 ? " to [lindex $names end]" : ""}]"
}

# rawconvert::saveSamples --
#	Writes the stored samples of the input (a RAW file, a file with
#	another header the format reads, or a headerless one with its
#	layout) behind the header of kind, through the kept image's save:
#	every plane in OUT, or the one --plane names, or with --all-planes
#	each plane in a file of its own (see planeFiles). The channels are
#	those --bands keeps. Raises an error for a layout the load refuses,
#	a kind that cannot name the samples, or a file written that is the
#	input.
proc rawconvert::saveSamples {in out kind opts allPlanes} {
    if {![file exists $in]} {
	error "couldn't open \"$in\": no such file or directory"
    }
    set missing [rawtools::headerMissing $in $opts]
    if {$missing ne ""} {
	error "$missing\n[layoutHint]"
    }
    set shown [rawtools::shownOptions $opts]
    if {[catch {vex::raw::load $in {*}[rawtools::layoutOptions $opts] \
	    {*}[rawtools::pick $shown -plane] {*}[rawtools::pick $shown -bands]} data]} {
	error [rawtools::message $data]
    }
    try {
	set depth [dict get [$data info] depth]
	set saves [list [list $out]]
	if {$allPlanes} {
	    set saves {}
	    set k 0
	    foreach name [planeFiles $out $depth] {
		lappend saves [list $name -plane $k]
		incr k
	    }
	}
	foreach save $saves {
	    foreach file [$data savefiles [lindex $save 0] -header $kind] {
		if {[sameFile $in $file]} {
		    error "the output file \"$file\" is the input file"
		}
	    }
	}
	foreach save $saves {
	    $data save {*}$save -header $kind
	}
    } finally {
	$data destroy
    }
    if {$allPlanes} {
	set count [llength $saves]
	puts "rawconvert: [expr {$count == 1 ? "1 plane" : "$count planes"}] written,\
		[lindex $saves 0 0][expr {$count > 1 ? " to [lindex $saves end 0]" : ""}]"
    }
}

# rawconvert::showInfo --
#	Prints the header facts of a RAW file (vex::raw::info) and the figures
#	of its samples, channel by channel (the stats of vex::raw::load),
#	without writing anything.
proc rawconvert::showInfo {path opts} {
    if {![file exists $path]} {
	error "couldn't open \"$path\": no such file or directory"
    }
    set missing [rawtools::headerMissing $path $opts]
    if {$missing ne ""} {
	error "$missing\n[layoutHint]"
    }
    if {[catch {rawtools::layout $path $opts} facts]} {
	error "couldn't recognize data in image file \"$path\"\n$path: $facts"
    }
    set beyond [rawtools::leftover [dict get $facts info] [rawtools::optionDict $opts]]
    set plane [rawtools::pick [rawtools::shownOptions $opts] -plane]
    set figures [rawtools::measure $path $opts $plane]
    dict with facts {}
    puts "File       : $path"
    if {$kind ni {raw none}} {
	puts "Header     : $kind, $offset bytes"
    } elseif {$header} {
	puts "Header     : 7 lines, $offset bytes"
    } elseif {$offset > 0} {
	puts "Header     : none (-useheader 0), $offset bytes skipped (-skip)"
    } else {
	puts "Header     : none (-useheader 0)"
    }
    puts "Size       : $width x $height"
    set planes [expr {$depth > 1 || $interleave ne "pixel"}]
    if {$planes} {
	set between [expr {$gap > 0 ? ", $gap bytes between planes" : ""}]
	puts "Depth      : $depth [expr {$depth == 1 ? "plane" : "planes"}]$between"
    }
    puts "Channels   : $nchan"
    if {$planes} {
	puts "Interleave : $interleave"
    }
    puts "Pixel type : $pixeltype"
    puts "Byte order : $byteorder"
    puts "Scan order : $scanorder"
    puts "Samples    : $databytes bytes ([expr {$filebytes - $offset}] in the file)"
    if {$beyond ne ""} {
	puts "Beyond     : $beyond"
    }
    if {$depth > 1} {
	puts "Figures    : [expr {$plane eq "" ? "all $depth planes" : "plane [lindex $plane 1]"}]"
    }
    puts "Minimum    : [dict get $figures min]"
    puts "Maximum    : [dict get $figures max]"
    puts "Mean       : [dict get $figures mean]"
    puts "NaN        : [dict get $figures nan]"
    if {[dict exists $figures nodata]} {
	puts "No-data    : [dict get $figures nodata] (value [rawtools::nodataText $nodata $pixeltype])"
    }
}

# rawconvert::run --
#	Does what a parsed command line asks. Returns the exit status: 0 on
#	success, also when the reader of standard output has gone (the rest
#	of the report has nowhere to go, which is no failure of the work);
#	1 after printing the message of a failure.
proc rawconvert::run {cfg} {
    dict with cfg {}
    set status [catch {
	set problem [rawtools::optionProblem $opts]
	if {$problem ne ""} {
	    error $problem
	}
	if {$mode eq "info"} {
	    showInfo [lindex $files 0] $opts
	} elseif {$samples ne ""} {
	    saveSamples {*}$files $samples $opts $allPlanes
	} elseif {$allPlanes} {
	    lassign $files in out
	    convertAllPlanes $in $out [outputFormat $out $to] $opts $display
	} else {
	    lassign $files in out
	    set format [outputFormat $out $to]
	    if {[sameFile $in $out]} {
		error "the output file \"$out\" is the input file"
	    }
	    set img [readImage $in $opts $display]
	    try {
		writeImage $img $out $format $opts
	    } finally {
		image delete $img
	    }
	}
    } msg failure]
    if {$status} {
	if {[closedStdout $msg $failure]} {
	    return 0
	}
	puts stderr "rawconvert: [rawtools::message $msg]"
	return 1
    }
    return 0
}

# rawconvert::closedStdout --
#	Returns 1 when a failure (its message and options) is a write to
#	standard output after the reader had closed the pipe.
proc rawconvert::closedStdout {msg failure} {
    expr {[lrange [dict get $failure -errorcode] 0 1] eq {POSIX EPIPE}
	    && [string match {error writing "stdout"*} $msg]}
}

# rawconvert::main --
#	Program entry: reads the command line (the usage and --help need no
#	display), gets a display, loads the packages with no visible window,
#	does the work and exits with its status.
proc rawconvert::main {argv} {
    variable usage
    if {[catch {parseArgs $argv} cfg]} {
	puts stderr $cfg
	exit 1
    }
    if {[dict get $cfg mode] eq "help"} {
	catch {puts $usage}
	exit 0
    }
    rawtools::startTk rawconvert 1
    wm withdraw .
    exit [run $cfg]
}

if {[rawtools::runsAsProgram [info script]]} {
    rawconvert::main $::argv
}
