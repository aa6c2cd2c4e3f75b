#!/bin/sh
# rawview --
#
#	A Tk viewer for RAW images: a scrollable, zoomable view; the mapping
#	of the samples to 8 bits (measured range, explicit range, -nomap,
#	gamma), which maps the samples kept by vex::raw::load again without
#	reading the file; the header facts; a pixel probe that shows the
#	stored samples; a layout dialog for headerless files; saving as PNG,
#	PPM or RAW.
#
# the next line restarts with tclsh \
exec tclsh "$0" ${1+"$@"}

# The shared procedures: beside this script, or in share/vexraw beside the
# bin folder of an installed copy.
source [apply {{dir} {
    set tools [file join $dir rawtools.tcl]
    expr {[file exists $tools] ? $tools : [file join [file dirname $dir] share vexraw rawtools.tcl]}
}} [file dirname [file normalize [info script]]]]

namespace eval ::rawview {
    # Zoom factors from the smallest to the largest; a negative factor n
    # shows every -n-th pixel.
    variable zoomLevels {-16 -8 -6 -4 -3 -2 1 2 3 4 6 8 12 16}
    # The viewer's state: see rawview::reset for the fields.
    variable S
    # The fields of the headerless dialog.
    variable L
    # The options of the command line besides the raw format's own, and
    # the format options that a viewer has no use for.
    variable programOptions {--screenshot --help}
    variable unusedOptions {-verbose -uuencode}
    variable usage [join {
	"usage: rawview ?raw format options? ?--? ?FILE? ?--screenshot PNG?"
	"       rawview --help"
	"raw format options: -min -max -gamma -nomap set the mapping controls;"
	"-useheader 0 with -width -height -nchan -pixeltype -byteorder -scanorder -skip"
	"gives the layout of a FILE without a header. --screenshot saves the"
	"screen as PNG once FILE is shown, then exits."
    } \n]
}

# rawview::reset --
#	Sets the viewer's state to that of an empty window.
proc rawview::reset {} {
    variable S
    if {[info exists S(data)] && $S(data) ne ""} {
	$S(data) destroy
    }
    array set S {
	file "" data "" layoutOpts {} facts {} range {} zoom 1
	mode auto min 0 max 0 gamma 1.0 gammaText 1.0 gammaScale 1.0
	mapping "" note "" probe "" header "No image"
    }
}

# rawview::w --
#	Returns the path of a widget of the main window by its short name.
proc rawview::w {name} {
    variable S
    expr {$S(top) eq "." ? ".$name" : "$S(top).$name"}
}

# rawview::build --
#	Creates the viewer's widgets in a toplevel (created when it is not
#	"." and does not exist) and the photo images it shows.
proc rawview::build {{top .}} {
    variable S
    reset
    set S(top) $top
    if {$top ne "." && ![winfo exists $top]} {
	toplevel $top
    }
    wm title $top rawview
    set S(photo) [image create photo]
    set S(shown) [image create photo]
    buildToolbar
    buildMappingBar
    buildView
    grid [w bar] -row 0 -column 0 -columnspan 2 -sticky ew
    grid [w map] -row 1 -column 0 -columnspan 2 -sticky ew
    grid [w view] -row 2 -column 0 -sticky nsew
    grid [w info] -row 2 -column 1 -sticky ns
    grid [w probe] -row 3 -column 0 -columnspan 2 -sticky ew
    grid rowconfigure $top 2 -weight 1
    grid columnconfigure $top 0 -weight 1
}

# rawview::buildToolbar --
#	Creates the row of buttons: open, open headerless, save, zoom.
proc rawview::buildToolbar {} {
    set bar [ttk::frame [w bar]]
    ttk::button $bar.open -text "Open..." -command rawview::openDialog
    ttk::button $bar.headerless -text "Open headerless..." \
	    -command {rawview::openDialog headerless}
    ttk::button $bar.save -text "Save as..." -command rawview::saveDialog
    ttk::separator $bar.sep -orient vertical
    ttk::button $bar.fit -text Fit -command rawview::zoomFit
    ttk::button $bar.one -text 1:1 -command {rawview::zoomTo 1}
    ttk::button $bar.in -text "Zoom in" -command {rawview::zoomStep 1}
    ttk::button $bar.out -text "Zoom out" -command {rawview::zoomStep -1}
    ttk::label $bar.zoom -textvariable rawview::S(zoomText) -width 8
    pack $bar.open $bar.headerless $bar.save -side left -padx 2 -pady 2
    pack $bar.sep -side left -fill y -padx 4
    pack $bar.fit $bar.one $bar.in $bar.out $bar.zoom -side left -padx 2 -pady 2
}

# rawview::buildMappingBar --
#	Creates the mapping controls: the range mode, minimum and maximum,
#	the gamma slider and entry, and the line that explains refusals.
proc rawview::buildMappingBar {} {
    set map [ttk::frame [w map]]
    foreach {mode text} {auto "Measured range" range "Range" nomap "No map"} {
	ttk::radiobutton $map.$mode -text $text -value $mode \
		-variable rawview::S(mode) -command rawview::applyMapping
	pack $map.$mode -side left -padx 2
    }
    ttk::label $map.minLabel -text Min
    ttk::entry $map.min -textvariable rawview::S(min) -width 10
    ttk::label $map.maxLabel -text Max
    ttk::entry $map.max -textvariable rawview::S(max) -width 10
    ttk::label $map.gammaLabel -text Gamma
    scale $map.gammaScale -from 0.1 -to 5.0 -resolution 0.05 -orient horizontal \
	    -showvalue 0 -length 160 -variable rawview::S(gammaScale)
    ttk::entry $map.gamma -textvariable rawview::S(gammaText) -width 7
    ttk::label $map.note -textvariable rawview::S(note) -foreground firebrick
    pack $map.minLabel $map.min $map.maxLabel $map.max $map.gammaLabel \
	    $map.gammaScale $map.gamma -side left -padx 2 -pady 2
    pack $map.note -side left -padx 6
    foreach entry [list $map.min $map.max] {
	bind $entry <Return> {set rawview::S(mode) range; rawview::applyMapping}
    }
    bind $map.gamma <Return> {rawview::setGamma $rawview::S(gammaText)}
    bind $map.gammaScale <ButtonRelease-1> {rawview::setGamma $rawview::S(gammaScale)}
}

# rawview::buildView --
#	Creates the scrollable canvas that shows the image, the panel of
#	header facts and the probe line.
proc rawview::buildView {} {
    variable S
    set view [ttk::frame [w view]]
    canvas $view.c -width 640 -height 480 -background gray30 \
	    -highlightthickness 0 -borderwidth 0 \
	    -xscrollcommand [list $view.x set] -yscrollcommand [list $view.y set]
    ttk::scrollbar $view.x -orient horizontal -command [list $view.c xview]
    ttk::scrollbar $view.y -orient vertical -command [list $view.c yview]
    $view.c create image 0 0 -anchor nw -image $S(shown) -tags image
    grid $view.c $view.y -sticky nsew
    grid $view.x -sticky ew
    grid rowconfigure $view 0 -weight 1
    grid columnconfigure $view 0 -weight 1
    bind $view.c <Motion> {rawview::probeAt %x %y}
    bind $view.c <Leave> {set rawview::S(probe) ""}
    ttk::label [w info] -textvariable rawview::S(header) -justify left \
	    -anchor nw -padding 6 -width 34
    ttk::label [w probe] -textvariable rawview::S(probe) -anchor w -padding {6 2}
    set S(zoomText) 1:1
}

# rawview::canvasPath --
#	Returns the path of the canvas that shows the image.
proc rawview::canvasPath {} {
    return [w view].c
}

# rawview::showError --
#	Shows a message in the error dialog, a plain window with the text and
#	an OK button that does not wait: the program (and a test) carries on.
proc rawview::showError {message} {
    set dlg .rvError
    destroy $dlg
    toplevel $dlg
    wm title $dlg "rawview: error"
    ttk::label $dlg.msg -text [string trimright $message \n] -justify left \
	    -wraplength 480 -padding 12
    ttk::button $dlg.ok -text OK -command [list destroy $dlg]
    pack $dlg.msg -fill both -expand 1
    pack $dlg.ok -pady 6
    bind $dlg <Return> [list destroy $dlg]
    focus $dlg.ok
}

# rawview::guard --
#	Runs a script; any error it raises is shown in the error dialog with
#	its own message. Returns 1 when the script succeeded, 0 otherwise.
proc rawview::guard {script} {
    if {[catch {uplevel 1 $script} msg]} {
	showError $msg
	return 0
    }
    return 1
}

# rawview::mappingOptions --
#	Returns the format options of the mapping chosen in the controls.
proc rawview::mappingOptions {} {
    variable S
    switch -- $S(mode) {
	range {list -min $S(min) -max $S(max) -gamma $S(gamma)}
	nomap {list -nomap 1 -gamma $S(gamma)}
	default {list -gamma $S(gamma)}
    }
}

# rawview::formatOptions --
#	Returns the whole -format value of a read: "raw", the layout options
#	of a headerless file, then the mapping options.
proc rawview::formatOptions {} {
    variable S
    list raw {*}$S(layoutOpts) {*}[mappingOptions]
}

# rawview::mapInto --
#	Maps the kept samples with the current mapping into the photo shown,
#	which takes the image's size.
proc rawview::mapInto {} {
    variable S
    set info [$S(data) info]
    $S(photo) configure -width [dict get $info width] -height [dict get $info height]
    $S(photo) blank
    try {
	$S(data) map $S(photo) {*}[mappingOptions]
    } finally {
	$S(photo) configure -width 0 -height 0
    }
}

# rawview::openFile --
#	Opens a file: with a header, or with layout options that switch it
#	off, it is read at once; a file without a header first gets the
#	layout dialog. Returns 1 when the image was loaded.
proc rawview::openFile {path {layoutOpts {}}} {
    if {![file readable $path]} {
	showError "couldn't open \"$path\": no such file or not readable"
	return 0
    }
    if {![dict exists [rawtools::optionDict $layoutOpts] -useheader]
	    && ![rawtools::hasHeader $path]} {
	layoutDialog $path
	return 0
    }
    loadFile $path $layoutOpts
}

# rawview::loadFile --
#	Loads a file's samples with the given layout options (vex::raw::load),
#	shows them with the current mapping, fitted to the window, with their
#	facts and measured range. Errors (the reader's message) go to the
#	error dialog, and the image shown before stays. Returns 1 on success,
#	0 on failure.
proc rawview::loadFile {path layoutOpts} {
    variable S
    if {![guard {set data [vex::raw::load $path {*}$layoutOpts]}]} {
	return 0
    }
    if {$S(data) ne ""} {
	$S(data) destroy
    }
    set S(data) $data
    set S(file) $path
    set S(layoutOpts) $layoutOpts
    set S(facts) [rawtools::layout $path $layoutOpts]
    set S(range) [rawtools::figures $data]
    if {![guard mapInto]} {
	return 0
    }
    wm title $S(top) "rawview: [file tail $path]"
    updatePanel
    zoomFit
    return 1
}

# rawview::checkMapping --
#	Checks the minimum, maximum and gamma of the controls. Returns "" when
#	they can be used, otherwise the reason they are refused.
proc rawview::checkMapping {} {
    variable S
    if {$S(mode) eq "range"} {
	foreach key {min max} {
	    if {![string is double -strict $S($key)]} {
		return "The $key must be a number, not \"$S($key)\"."
	    }
	}
	if {$S(min) == $S(max) && $S(min) != 0} {
	    return "The minimum and the maximum must differ."
	}
    }
    return [gammaProblem $S(gamma)]
}

# rawview::gammaProblem --
#	Returns "" for a gamma the reader uses, otherwise why it is refused.
#	The reader keeps the gamma in single precision and takes values from
#	0.01 (exclusive: 0.01 itself falls just below it) to 100.
proc rawview::gammaProblem {value} {
    if {![string is double -strict $value]} {
	return "Gamma must be a number, not \"$value\"."
    }
    binary scan [binary format f $value] f single
    if {$single != $single || $single < 0.01 || $single > 100} {
	return "Gamma $value is refused: it must be greater than 0.01 and at most 100."
    }
    return ""
}

# rawview::setGamma --
#	Takes a gamma from the slider or the entry: a refused value is
#	explained and changes nothing; a good one maps the image again.
proc rawview::setGamma {value} {
    variable S
    set problem [gammaProblem $value]
    if {$problem ne ""} {
	set S(note) $problem
	return 0
    }
    set S(gamma) $value
    set S(gammaText) $value
    if {$value >= 0.1 && $value <= 5.0} {
	set S(gammaScale) $value
    }
    applyMapping
}

# rawview::applyMapping --
#	Maps the kept samples again with the mapping of the controls, after
#	checking it; a refusal is explained beside the controls. Returns 1
#	when the image was mapped again.
proc rawview::applyMapping {} {
    variable S
    set problem [checkMapping]
    set S(note) $problem
    if {$problem ne "" || $S(data) eq ""} {
	return 0
    }
    if {![guard mapInto]} {
	return 0
    }
    updatePanel
    refreshView
    return 1
}

# rawview::updatePanel --
#	Writes the header facts and the mapping in use into the panel.
proc rawview::updatePanel {} {
    variable S
    if {$S(file) eq ""} {
	set S(header) "No image"
	return
    }
    dict with S(facts) {}
    set text "[file tail $S(file)]\n\n"
    append text "Size:        $width x $height\n"
    append text "Channels:    $nchan\n"
    append text "Pixel type:  $pixeltype\n"
    append text "Byte order:  $byteorder\n"
    append text "Scan order:  $scanorder\n"
    append text "Header:      [expr {$header ? "$offset bytes" : "none"}]\n\n"
    append text [mappingText]
    set S(header) $text
}

# rawview::mappingText --
#	Describes the mapping that the last read used, as the reader applies
#	it, with the measured range when it is known.
proc rawview::mappingText {} {
    variable S
    set pixeltype [dict get $S(facts) pixeltype]
    set text "Measured:    unknown\n"
    if {$S(range) ne ""} {
	set text ""
	set labels [expr {[dict get $S(facts) nchan] == 1 ? {"Measured:   "}
		: {"Measured: R" "           G" "           B"}}]
	foreach label $labels lo [dict get $S(range) min] hi [dict get $S(range) max] {
	    append text "$label $lo to $hi\n"
	}
    }
    if {$pixeltype eq "byte"} {
	return "${text}Mapping:     none, byte samples\n             are shown as stored"
    }
    switch -- $S(mode) {
	nomap {append text "Mapping:     -nomap, 0 to 255\n"}
	range {
	    if {$S(min) == 0 && $S(max) == 0} {
		append text "Mapping:     measured range\n             (min and max both 0)\n"
	    } else {
		append text "Mapping:     $S(min) to $S(max)\n"
	    }
	}
	default {append text "Mapping:     measured range\n"}
    }
    append text "Gamma:       $S(gamma)"
}

# rawview::zoomTo --
#	Shows the image at a zoom factor (see zoomLevels).
proc rawview::zoomTo {factor} {
    variable S
    set S(zoom) $factor
    set S(zoomText) [expr {$factor > 0 ? "$factor:1" : "1:[expr {-$factor}]"}]
    refreshView
}

# rawview::zoomStep --
#	Moves the zoom one level in (1) or out (-1).
proc rawview::zoomStep {direction} {
    variable S
    variable zoomLevels
    set i [lsearch -exact $zoomLevels $S(zoom)]
    set i [expr {max(0, min([llength $zoomLevels] - 1, $i + $direction))}]
    zoomTo [lindex $zoomLevels $i]
}

# rawview::zoomFit --
#	Chooses the largest zoom level at which the whole image fits the
#	canvas.
proc rawview::zoomFit {} {
    variable S
    variable zoomLevels
    set c [canvasPath]
    update idletasks
    set cw [winfo width $c]
    set ch [winfo height $c]
    if {$cw <= 1} {set cw [$c cget -width]; set ch [$c cget -height]}
    set iw [image width $S(photo)]
    set ih [image height $S(photo)]
    set best [lindex $zoomLevels 0]
    foreach level $zoomLevels {
	if {$iw > 0 && [scaled $iw $level] <= $cw && [scaled $ih $level] <= $ch} {
	    set best $level
	}
    }
    zoomTo $best
}

# rawview::scaled --
#	Returns a length in image pixels as shown at a zoom level.
proc rawview::scaled {length level} {
    expr {$level > 0 ? $length * $level : ($length + (-$level) - 1) / (-$level)}
}

# rawview::refreshView --
#	Redraws the shown copy of the image at the current zoom and sets the
#	canvas's scroll region to it.
proc rawview::refreshView {} {
    variable S
    $S(shown) blank
    $S(shown) configure -width [scaled [image width $S(photo)] $S(zoom)] \
	    -height [scaled [image height $S(photo)] $S(zoom)]
    if {$S(zoom) > 0} {
	$S(shown) copy $S(photo) -zoom $S(zoom)
    } else {
	$S(shown) copy $S(photo) -subsample [expr {-$S(zoom)}]
    }
    [canvasPath] configure -scrollregion [list 0 0 [image width $S(shown)] [image height $S(shown)]]
}

# rawview::imagePixel --
#	Returns the image pixel {x y} under a point of the canvas window, or
#	"" when the point lies outside the image.
proc rawview::imagePixel {wx wy} {
    variable S
    set c [canvasPath]
    set cx [expr {int([$c canvasx $wx])}]
    set cy [expr {int([$c canvasy $wy])}]
    if {$S(zoom) > 0} {
	set x [expr {$cx / $S(zoom)}]
	set y [expr {$cy / $S(zoom)}]
    } else {
	set x [expr {$cx * -$S(zoom)}]
	set y [expr {$cy * -$S(zoom)}]
    }
    if {$cx < 0 || $cy < 0 || $x >= [image width $S(photo)] || $y >= [image height $S(photo)]} {
	return ""
    }
    list $x $y
}

# rawview::probeAt --
#	Shows, for the pixel under a point of the canvas window, its
#	position, the samples stored in the file (kept since the load) and
#	the 8-bit value shown.
proc rawview::probeAt {wx wy} {
    variable S
    set pixel [imagePixel $wx $wy]
    if {$pixel eq "" || $S(file) eq ""} {
	set S(probe) ""
        return
    }
    lassign $pixel x y
    set type [dict get $S(facts) pixeltype]
    if {[catch {$S(data) value $x $y} values]} {
	set stored "($values)"
    } else {
	set stored {}
	foreach v $values {
	    lappend stored [rawtools::formatSample $type $v]
	}
	set stored [join $stored " "]
    }
    set rgb [$S(photo) get $x $y]
    set shown [expr {[dict get $S(facts) nchan] == 1 ? [lindex $rgb 0] : [join $rgb " "]}]
    set S(probe) "x $x  y $y   stored ($type): $stored   shown: $shown"
}

# rawview::openDialog --
#	Asks for a file to open; "headerless" opens the layout dialog for it
#	whatever the file begins with.
proc rawview::openDialog {{kind ""}} {
    variable S
    set path [tk_getOpenFile -parent $S(top) -title "Open RAW image" \
	    -filetypes {{"RAW images" {.raw}} {"All files" *}}]
    if {$path eq ""} {
	return
    }
    if {$kind eq "headerless"} {
	layoutDialog $path
    } else {
	openFile $path
    }
}

# rawview::layoutDialog --
#	Opens the dialog that asks for the layout of a headerless file:
#	width, height, channels, pixel type, byte order and scan order. It
#	does not wait; its OK button calls layoutAccept.
proc rawview::layoutDialog {path} {
    variable L
    set dlg .rvLayout
    destroy $dlg
    toplevel $dlg
    wm title $dlg "Layout of [file tail $path]"
    array set L [list path $path width 128 height 128 nchan 1 pixeltype float \
	    byteorder [rawtools::hostOrder] scanorder TopDown \
	    check "The file has [file size $path] bytes and no RAW header."]
    set row 0
    foreach {key text} {width Width height Height} {
	ttk::label $dlg.l$key -text $text
	ttk::entry $dlg.$key -textvariable rawview::L($key) -width 10
	grid $dlg.l$key $dlg.$key -sticky w -padx 6 -pady 2
    }
    foreach {key text} {nchan Channels pixeltype "Pixel type" byteorder "Byte order" scanorder "Scan order"} {
	ttk::label $dlg.l$key -text $text
	ttk::combobox $dlg.$key -textvariable rawview::L($key) -state readonly \
		-values [rawtools::choices $key] -width 10
	grid $dlg.l$key $dlg.$key -sticky w -padx 6 -pady 2
    }
    ttk::label $dlg.check -textvariable rawview::L(check) -wraplength 320 \
	    -foreground firebrick -justify left
    grid $dlg.check - -sticky w -padx 6 -pady 6
    ttk::frame $dlg.buttons
    ttk::button $dlg.buttons.ok -text OK -command rawview::layoutAccept
    ttk::button $dlg.buttons.cancel -text Cancel -command [list destroy $dlg]
    pack $dlg.buttons.ok $dlg.buttons.cancel -side left -padx 4
    grid $dlg.buttons - -pady 6
}

# rawview::layoutOptions --
#	Returns the format options of the layout in the headerless dialog.
proc rawview::layoutOptions {} {
    variable L
    list -useheader 0 -width $L(width) -height $L(height) -nchan $L(nchan) \
	    -pixeltype $L(pixeltype) -byteorder $L(byteorder) -scanorder $L(scanorder)
}

# rawview::layoutAccept --
#	Checks the layout of the headerless dialog against the size of the
#	file: on disagreement the dialog stays and says why; otherwise it
#	closes and the file is read with -useheader 0. Returns 1 when the
#	file was loaded.
proc rawview::layoutAccept {} {
    variable L
    foreach key {width height} {
	if {![string is integer -strict $L($key)]} {
	    set L(check) "The $key must be a whole number, not \"$L($key)\"."
	    return 0
	}
    }
    set opts [layoutOptions]
    if {[catch {rawtools::sizeCheck $L(path) [rawtools::layout $L(path) $opts]} problem]} {
	set L(check) $problem
	return 0
    }
    if {$problem ne ""} {
	set L(check) $problem
	return 0
    }
    destroy .rvLayout
    loadFile $L(path) $opts
}

# rawview::saveAs --
#	Writes the image as shown at 1:1 to a file: png, ppm, or raw with 1,
#	3 or 4 channels. Errors go to the error dialog. Returns 1 on success.
proc rawview::saveAs {path format {nchan 3}} {
    variable S
    set fmt [expr {$format eq "raw" ? [list raw -nchan $nchan] : $format}]
    guard {$S(photo) write $path -format $fmt}
}

# rawview::saveDialog --
#	Asks for a file name and a format and saves the image.
proc rawview::saveDialog {} {
    variable S
    if {$S(file) eq ""} {
	showError "There is no image to save."
	return
    }
    set types {
	{"PNG image" .png} {"PPM image" .ppm}
	{"RAW, 1 channel" .raw} {"RAW, 3 channels" .raw} {"RAW, 4 channels" .raw}
    }
    set path [tk_getSaveFile -parent $S(top) -filetypes $types \
	    -typevariable rawview::S(saveType) -initialfile \
	    [file rootname [file tail $S(file)]].png]
    if {$path eq ""} {
	return
    }
    switch -glob -- $S(saveType) {
	"PPM*" {saveAs $path ppm}
	"RAW, 1*" {saveAs $path raw 1}
	"RAW, 3*" {saveAs $path raw 3}
	"RAW, 4*" {saveAs $path raw 4}
	default {
	    set ext [string tolower [file extension $path]]
	    saveAs $path [expr {$ext eq ".ppm" ? "ppm" : $ext eq ".raw" ? "raw" : "png"}]
	}
    }
}

# rawview::screenshot --
#	Saves the whole screen as a PNG file with ImageMagick's import, taken
#	from outside Tk once the window has been drawn.
proc rawview::screenshot {path} {
    variable S
    update
    if {![winfo viewable [canvasPath]]} {
	tkwait visibility [canvasPath]
    }
    after 300
    update
    set import /usr/bin/import
    if {![file executable $import]} {
	set import [auto_execok import]
    }
    if {$import eq ""} {
	error "cannot take a screenshot: ImageMagick's import is not installed"
    }
    exec {*}$import -window root $path
}

# rawview::parseArgs --
#	Splits the command line into the raw format options (full names, a
#	unique prefix accepted as the format does), a file and the screenshot
#	file of --screenshot; --help gives help 1. Returns a dictionary;
#	raises an error with the usage for an unknown or unused option, a
#	missing value or a second file.
proc rawview::parseArgs {argv} {
    variable programOptions
    variable unusedOptions
    variable usage
    set cfg [dict create opts {} file "" screenshot ""]
    set names [concat $rawtools::optionNames $programOptions]
    set files {}
    for {set i 0} {$i < [llength $argv]} {incr i} {
	set arg [lindex $argv $i]
	if {$arg eq "--"} {
	    lappend files {*}[lrange $argv [incr i] end]
	    break
	}
	if {![string match -?* $arg]} {
	    lappend files $arg
	    continue
	}
	if {[catch {tcl::prefix match -message option $names $arg} name]} {
	    error "$name\n$usage"
	}
	if {$name eq "--help"} {
	    return [dict create help 1]
	}
	if {$name in $unusedOptions} {
	    error "$name does not apply to rawview\n$usage"
	}
	if {[incr i] >= [llength $argv]} {
	    error "$name needs a value\n$usage"
	}
	if {$name eq "--screenshot"} {
	    dict set cfg screenshot [lindex $argv $i]
	} else {
	    dict lappend cfg opts $name [lindex $argv $i]
	}
    }
    if {[llength $files] > 1} {
	error "one file at most\n$usage"
    }
    dict set cfg file [lindex $files 0]
    return $cfg
}

# rawview::main --
#	Program entry (see usage). The layout options are those of the file;
#	mapping options set the controls. With --screenshot the program saves
#	the screen once the image is shown and exits. A command line that does
#	not fit, or no display, ends the program with a message on standard
#	error before any window opens.
proc rawview::main {argv} {
    variable S
    variable usage
    if {[catch {parseArgs $argv} cfg]} {
	puts stderr "rawview: $cfg"
	exit 1
    }
    if {[dict exists $cfg help]} {
	catch {puts $usage}
	exit 0
    }
    rawtools::startTk rawview
    interp bgerror {} [list apply {{msg opts} {rawview::showError $msg}}]
    build .
    set layout [rawtools::layoutOptions [dict get $cfg opts]]
    dict for {name value} [rawtools::optionDict [dict get $cfg opts]] {
	switch -- $name {
	    -min - -max {set S([string range $name 1 end]) $value; set S(mode) range}
	    -nomap {if {[rawtools::flagValue $value]} {set S(mode) nomap}}
	    -gamma {set S(gamma) $value; set S(gammaText) $value}
	}
    }
    set ok 1
    if {[dict get $cfg file] ne ""} {
	set ok [openFile [dict get $cfg file] $layout]
    }
    if {[dict get $cfg screenshot] ne ""} {
	set status [catch {screenshot [dict get $cfg screenshot]} msg]
	if {$status} {puts stderr "rawview: $msg"}
	exit [expr {$status || !$ok}]
    }
}

if {[rawtools::runsAsProgram [info script]]} {
    rawview::main $::argv
}
