# rawtools.tcl --
#
#	Procedures shared by rawview and rawconvert: starting a program
#	(finding and loading the packages, a display for programs that run
#	without one), the format options as the "raw" format reads them, the
#	header facts of a RAW file, the file-size check of a headerless
#	layout, stored samples at a pixel and the range that the extension
#	measures.
#
#	Run as a script ("tclsh rawtools.tcl measure ..."), it is the child
#	process that measures an image for rawtools::measure.

namespace eval ::rawtools {
    # The package folder of an installed copy; set by the build.
    variable installedPackageDir ""
    # The thirteen format options of the "raw" format, in its own order.
    variable optionNames {
	-verbose -width -height -nchan -byteorder -scanorder -pixeltype
	-min -max -gamma -useheader -nomap -uuencode
    }
    # The values that the header lines (and the layout options of a
    # headerless read) choose among, each list in the order the format
    # tries a prefix against it. Byte orders: little-endian first.
    variable channelCounts {1 3}
    variable byteOrders {Intel Motorola}
    variable scanOrders {TopDown BottomUp}
    # The pixel types: bytes per sample and the [binary scan] code of a
    # sample in each of byteOrders.
    variable pixelTypes {float {4 r R} short {2 su Su} byte {1 cu cu}}
    # The seven header lines in the order the file holds them: each key and
    # the fact it gives.
    variable headerLines {
	Magic magic Width width Height height NumChan nchan
	ByteOrder byteorder ScanOrder scanorder PixelType pixeltype
    }
    # This file, for the measuring child process.
    variable toolsFile [file normalize [info script]]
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

# rawtools::wordValue --
#	Reads an option word by prefix, the first alternative in the given
#	order winning, as the "raw" format does. Returns the full word, or
#	raises an error when none fits.
proc rawtools::wordValue {text alternatives} {
    foreach word $alternatives {
	if {[string first $text $word] == 0 || $text eq ""} {
	    return $word
	}
    }
    error "invalid value \"$text\": should be [orList $alternatives]"
}

# rawtools::choices --
#	Returns the values that a layout fact (nchan, byteorder, scanorder or
#	pixeltype) chooses among, in the order the format tries a prefix.
proc rawtools::choices {fact} {
    variable channelCounts
    variable byteOrders
    variable scanOrders
    variable pixelTypes
    switch -- $fact {
	nchan {return $channelCounts}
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
    variable pixelTypes
    lindex [dict get $pixelTypes $pixeltype] 0
}

# rawtools::optionDict --
#	Turns a list of format option pairs into a dictionary keyed by the
#	full option names (unique abbreviations accepted, later pairs winning).
#	Words it cannot place are kept under their own spelling; the extension
#	reports them when the options are used. Returns the dictionary.
proc rawtools::optionDict {opts} {
    variable optionNames
    set result {}
    foreach {name value} $opts {
	set full [tcl::prefix match -error {} $optionNames $name]
	dict set result [expr {$full eq "" ? $name : $full}] $value
    }
    return $result
}

# rawtools::hostOrder --
#	Returns the byte order of this machine as the header names it.
proc rawtools::hostOrder {} {
    variable byteOrders
    lindex $byteOrders [expr {$::tcl_platform(byteOrder) eq "littleEndian" ? 0 : 1}]
}

# rawtools::readHeader --
#	Reads the seven header lines of a RAW file. Returns a dictionary with
#	width, height, nchan, byteorder, scanorder, pixeltype and offset (the
#	header's length in bytes), or raises an error that names the first
#	line that is missing, malformed or holds a refused value.
proc rawtools::readHeader {path} {
    variable headerLines
    set chan [open $path rb]
    try {
	set text [read $chan 700]
    } finally {
	close $chan
    }
    set offset 0
    set facts {}
    set lineNo 0
    foreach {key fact} $headerLines {
	incr lineNo
	set end [string first \n $text $offset]
	if {$end < 0 || $end - $offset > 99} {
	    error "header line $lineNo ($key) is missing or not ended by a line feed"
	}
	set line [string range $text $offset [expr {$end - 1}]]
	set offset [expr {$end + 1}]
	if {![regexp "^$key=\[ \t\r\v\f\]*(\[^ \t\r\n\v\f\]+)" $line -> value]} {
	    error "header line $lineNo does not read \"$key=...\": \"$line\""
	}
	dict set facts $fact [headerValue $lineNo $key $value]
    }
    dict unset facts magic
    dict set facts offset $offset
    dict set facts header 1
}

# rawtools::headerValue --
#	Checks the value of one header line as the reader does. Returns the
#	value (a number for Width, Height and NumChan), or raises an error
#	that says which values the line accepts.
proc rawtools::headerValue {lineNo key value} {
    variable headerLines
    set fact [dict get $headerLines $key]
    switch -- $fact {
	magic {
	    set ok [expr {$value eq "RAW"}]
	    set must {"RAW"}
	}
	width - height {
	    set ok [expr {[scan $value %d value] == 1 && $value > 0}]
	    set must "greater than zero"
	}
	nchan {
	    set ok [expr {[scan $value %d value] == 1 && $value in [choices nchan]}]
	    set must [orList [choices nchan]]
	}
	default {
	    set ok [expr {$value in [choices $fact]}]
	    set must [orList [choices $fact]]
	}
    }
    if {!$ok} {
	error "header line $lineNo: $key \"$value\" is refused: it must be $must"
    }
    return $value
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
    expr {$start eq "Magic="}
}

# rawtools::layout --
#	Works out the sample layout that a read with these format options
#	sees: from the header, or from the options under -useheader 0 (with
#	the format's defaults). Returns a dictionary as readHeader does;
#	raises an error for a header or an option value the read refuses.
proc rawtools::layout {path opts} {
    set o [optionDict $opts]
    if {[dict exists $o -useheader] && ![flagValue [dict get $o -useheader]]} {
	set facts [dict create width 128 height 128 nchan 1 byteorder [hostOrder] \
		scanorder TopDown pixeltype byte offset 0 header 0]
	foreach {opt key} {-width width -height height -nchan nchan} {
	    if {[dict exists $o $opt]} {
		scan [dict get $o $opt] %d n
		dict set facts $key [expr {[info exists n] ? $n : 0}]
		unset -nocomplain n
	    }
	}
	foreach key {byteorder scanorder pixeltype} {
	    if {[dict exists $o -$key]} {
		dict set facts $key [wordValue [dict get $o -$key] [choices $key]]
	    }
	}
	return $facts
    }
    readHeader $path
}

# rawtools::expectedBytes --
#	Returns the number of sample bytes that a layout needs.
proc rawtools::expectedBytes {facts} {
    dict with facts {}
    expr {wide($width) * $height * $nchan * [sampleSize $pixeltype]}
}

# rawtools::sizeCheck --
#	Compares the size of the file with what a layout needs after its
#	header. Returns "" when they agree, otherwise a message that gives
#	both sizes and, where it can, a layout that would fit.
proc rawtools::sizeCheck {path facts} {
    set have [expr {[file size $path] - [dict get $facts offset]}]
    dict with facts {}
    if {$width <= 0 || $height <= 0} {
	return "The width and the height must be greater than zero."
    }
    if {$nchan ni [choices nchan]} {
	return "The number of channels must be [orList [choices nchan]]."
    }
    set need [expectedBytes $facts]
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

# rawtools::samplesAt --
#	Reads the stored samples of pixel (x, y), counted from the image's top
#	left corner, straight from the file in its own pixel type and byte
#	order. Returns the list of sample values, one per channel.
proc rawtools::samplesAt {path facts x y} {
    variable pixelTypes
    variable byteOrders
    variable scanOrders
    dict with facts {}
    set row [expr {$scanorder eq [lindex $scanOrders 0] ? $y : $height - 1 - $y}]
    lassign [dict get $pixelTypes $pixeltype] size littleCode bigCode
    set pos [expr {$offset + ((wide($row) * $width + $x) * $nchan) * $size}]
    set chan [open $path rb]
    try {
	seek $chan $pos
	set bytes [read $chan [expr {$nchan * $size}]]
    } finally {
	close $chan
    }
    set code [expr {$byteorder eq [lindex $byteOrders 0] ? $littleCode : $bigCode}]
    if {[binary scan $bytes $code$nchan values] != 1} {
	error "the file ends before pixel $x,$y"
    }
    return $values
}

# rawtools::formatSample --
#	Returns a stored sample value as text: floats with seven significant
#	digits (NaN and infinities by name), integers as they are.
proc rawtools::formatSample {pixeltype value} {
    if {$pixeltype ne "float"} {
	return $value
    }
    if {[string is double -strict $value] && $value == $value} {
	return [format %.7g $value]
    }
    return $value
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
#	switch and the six layout options), leaving out the mapping ones.
proc rawtools::layoutOptions {opts} {
    set result {}
    dict for {name value} [optionDict $opts] {
	if {$name in {-useheader -width -height -nchan -byteorder -scanorder -pixeltype}} {
	    lappend result $name $value
	}
    }
    return $result
}

# rawtools::measure --
#	Has the extension measure an image: a child process reads it with
#	-verbose 1 and the layout options, and the per-channel statistics that
#	the reader prints on its standard output are parsed here. Returns a
#	dictionary with min and max (one value per channel); raises an error
#	with the extension's message when the read fails.
proc rawtools::measure {path opts} {
    variable toolsFile
    set cmd [list [info nameofexecutable] $toolsFile measure $::auto_path $path \
	    {*}[layoutOptions $opts]]
    set failed [catch {exec {*}$cmd 2>@1} out]
    set mark [string first "--read failed--\n" $out]
    if {$mark >= 0} {
	error [message [string range $out [expr {$mark + 16}] end]]
    }
    if {$failed} {
	error $out
    }
    set range {}
    foreach {key label} {min Minimum max Maximum} {
	if {![regexp -line "^\t$label pixel values :(.*)$" $out -> values]} {
	    error "no statistics in the report of the read"
	}
	dict set range $key [string trim $values]
    }
    return $range
}

# rawtools::measureChild --
#	The child process of measure: reads the image with -verbose 1 so that
#	the extension prints its report and statistics; after a failed read it
#	prints a marker line and the message. Exits 0 either way, so that a
#	non-zero status means the child itself broke.
proc rawtools::measureChild {packagePath path args} {
    set ::auto_path $packagePath
    requireTk
    wm withdraw .
    package require vex::raw
    if {[catch {image create photo -file $path -format [list raw {*}$args -verbose 1]} msg]} {
	puts "--read failed--\n$msg"
    }
    exit 0
}

if {[rawtools::runsAsProgram $::rawtools::toolsFile] && [lindex $::argv 0] eq "measure"} {
    rawtools::measureChild {*}[lrange $::argv 1 end]
}
