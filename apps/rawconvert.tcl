#!/bin/sh
# rawconvert --
#
#	Converts images between RAW and PNG, PPM or GIF through Tk's photo
#	image, with the "raw" format options passed through, and reports the
#	facts and measured range of a RAW file. Runs without a visible window
#	and starts Xvfb itself when there is no display.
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
    # Options that reach the RAW read, and those of them that reach a RAW
    # write as well.
    variable writeOptions {-nchan -scanorder -verbose}
    # Output formats by file extension.
    variable formatByExtension {.png png .ppm ppm .pgm ppm .gif gif .raw raw}
    variable usage [join {
	"usage: rawconvert ?-to FORMAT? ?raw format options? IN OUT"
	"       rawconvert --info ?raw format options? IN"
	"FORMAT is png, ppm, gif or raw (by default the extension of OUT)."
	"raw format options: -min -max -gamma -nomap -verbose -useheader 0"
	"with -width -height -nchan -pixeltype -byteorder -scanorder;"
	"-nchan, -scanorder and -verbose also apply when OUT is a RAW file."
    } \n]
}

# rawconvert::parseArgs --
#	Splits the command line into a dictionary: mode (convert or info),
#	to (an output format or ""), opts (the raw format options in order)
#	and files. Raises an error with the usage text when it does not fit.
proc rawconvert::parseArgs {argv} {
    variable usage
    set cfg [dict create mode convert to "" opts {} files {}]
    for {set i 0} {$i < [llength $argv]} {incr i} {
	set arg [lindex $argv $i]
	switch -glob -- $arg {
	    --info {dict set cfg mode info}
	    --help - -help {error $usage}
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
    if {$to ne ""} {
	set to [string tolower $to]
	if {$to ni {png ppm gif raw}} {
	    error "unknown output format \"$to\": should be png, ppm, gif or raw"
	}
	return $to
    }
    set ext [string tolower [file extension $path]]
    if {![dict exists $formatByExtension $ext]} {
	error "cannot tell the output format from \"$path\": use -to png, ppm, gif or raw"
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
proc rawconvert::readImage {path opts} {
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
    set img [image create photo]
    set args [expr {$format eq "" ? {} : [list -format $format]}]
    if {[catch {$img read $path {*}$args} msg]} {
	image delete $img
	error [explainFailure $path $opts $msg]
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

# rawconvert::writeImage --
#	Writes the photo image to the output file in the chosen format; for
#	RAW with the options that apply to writing. Raises an error with the
#	extension's or Tk's message when the write fails.
proc rawconvert::writeImage {img path format opts} {
    variable writeOptions
    if {$format eq "raw"} {
	set fmt raw
	dict for {name value} [rawtools::optionDict $opts] {
	    if {$name in $writeOptions} {
		lappend fmt $name $value
	    }
	}
    } else {
	set fmt $format
    }
    $img write $path -format $fmt
}

# rawconvert::showInfo --
#	Prints the header facts of a RAW file and the range of its samples as
#	the extension measures it, without writing anything.
proc rawconvert::showInfo {path opts} {
    if {![file exists $path]} {
	error "couldn't open \"$path\": no such file or directory"
    }
    if {[catch {rawtools::layout $path $opts} facts]} {
	error "couldn't recognize data in image file \"$path\"\n$path: $facts"
    }
    set range [rawtools::measure $path $opts]
    dict with facts {}
    set data [expr {[file size $path] - $offset}]
    puts "File       : $path"
    if {$header} {
	puts "Header     : 7 lines, $offset bytes"
    } else {
	puts "Header     : none (-useheader 0)"
    }
    puts "Size       : $width x $height"
    puts "Channels   : $nchan"
    puts "Pixel type : $pixeltype"
    puts "Byte order : $byteorder"
    puts "Scan order : $scanorder"
    puts "Samples    : [rawtools::expectedBytes $facts] bytes ($data in the file)"
    puts "Minimum    : [dict get $range min]"
    puts "Maximum    : [dict get $range max]"
}

# rawconvert::run --
#	Does what the command line asks. Returns the exit status: 0 on
#	success, 1 after printing the message of a failure.
proc rawconvert::run {argv} {
    if {[catch {parseArgs $argv} cfg]} {
	puts stderr $cfg
	return 1
    }
    dict with cfg {}
    set status [catch {
	if {$mode eq "info"} {
	    showInfo [lindex $files 0] $opts
	} else {
	    lassign $files in out
	    set format [outputFormat $out $to]
	    set img [readImage $in $opts]
	    try {
		writeImage $img $out $format $opts
	    } finally {
		image delete $img
	    }
	}
    } msg]
    if {$status} {
	puts stderr "rawconvert: [rawtools::message $msg]"
	return 1
    }
    return 0
}

# rawconvert::main --
#	Program entry: gets a display, loads the packages with no visible
#	window, runs the command line and exits with its status.
proc rawconvert::main {argv} {
    rawtools::startTk rawconvert 1
    wm withdraw .
    exit [run $argv]
}

if {[rawtools::runsAsProgram [info script]]} {
    rawconvert::main $::argv
}
