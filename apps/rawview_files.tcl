# rawview_files.tcl --
#
#	The files of rawview: loading an image and its statistics, the side
#	panel of header facts and statistics, saving the view, the mapped
#	picture or the stored samples, and the screenshot of the window. The
#	layout dialog of headerless files is in rawview_layout.tcl. Sourced by
#	rawview.tcl.

# rawview::updatePanel --
#	Writes the header facts into the side panel and the statistics below.
proc rawview::updatePanel {} {
    variable S
    if {$S(raw) eq ""} {
	set S(header) "No image"
	set S(statsText) ""
	return
    }
    dict with S(info) {}
    set text "[file tail $S(file)]\n\n"
    append text "Size:        $width x $height\n"
    if {$S(depth) > 1} {
	append text "Planes:      $S(depth)\n"
    }
    append text "Channels:    $channels\n"
    if {$channels > 1 && [dict exists $S(info) interleave] && ($S(depth) > 1 || $interleave ne "pixel")} {
	append text "Interleave:  $interleave\n"
    }
    append text "Pixel type:  $pixeltype\n"
    append text "Byte order:  $byteorder\n"
    append text "Scan order:  $scanorder\n"
    set given [rawtools::optionDict $S(layoutOpts)]
    if {[dict exists $given -useheader] && ![rawtools::flagValue [dict get $given -useheader]]} {
	append text "Header:      none, $headerbytes bytes skipped"
    } else {
	append text "Header:      $headerbytes bytes"
    }
    if {[dict exists $S(info) nodata] && $nodata ne ""} {
	append text "\nNo-data:     [sampleText [rawtools::nodataText $nodata $pixeltype]]"
    }
    if {$pixeltype eq "byte"} {
	append text "\nMapping:     none, byte samples\n             are shown as stored"
    }
    set S(header) $text
    updateStats
}

# rawview::updateStats --
#	Writes the statistics of the current channel, of the whole image and
#	of the selected region, into the side panel; of an image of several
#	planes, those of the plane shown, of the whole stack and of the
#	region in the plane shown.
proc rawview::updateStats {} {
    variable S
    if {$S(raw) eq ""} {
	set S(statsText) ""
	return
    }
    set c $S(channel)
    set image [lindex $S(stats) $c]
    set region [lindex $S(regionStats) $c]
    if {$S(nchan) == 3} {
	set text "Statistics, channel $S(channelText)"
    } else {
	set text "Statistics"
    }
    if {$S(bands) ne [defaultBands $S(channels) $S(pixeltype)]} {
	append text " (band [bandLabel [currentBand]])"
    }
    if {$S(depth) > 1} {
	set columns [list [lindex $S(planeStats) $c] $image $region]
	set format "%-8s %12s %12s %12s"
	append text \n[format $format "" "plane $S(plane)" stack region]
    } else {
	set columns [list $image $region]
	set format "%-8s %14s %14s"
	append text \n[format $format "" image region]
    }
    set keys {min min max max mean mean stddev stddev count count nan NaN posinf +Inf
	neginf -Inf}
    # An image loaded with -nodata counts its no-data samples too.
    if {[dict exists $image nodata]} {
	lappend keys nodata No-data
    }
    foreach {key label} $keys {
	append text \n[format $format $label {*}[lmap st $columns {statText $st $key}]]
    }
    if {$S(region) ne ""} {
	lassign $S(region) x0 y0 x1 y1
	append text "\nRegion:  $x0,$y0 to $x1,$y1\n         ([expr {$x1 - $x0}] x [expr {$y1 - $y0}], x1 y1 excluded)"
    } else {
	append text "\nRegion:  none (drag with the\n         left button)"
    }
    set S(statsText) $text
}

# rawview::statText --
#	Returns one statistic as the panel shows it: "-" when it is not
#	known (no region, or no finite sample for min to stddev).
proc rawview::statText {st key} {
    if {$st eq "" || ![dict exists $st $key]} {
	return -
    }
    if {$key in {min max mean stddev} && [dict get $st count] == 0} {
	return -
    }
    set value [dict get $st $key]
    if {$key in {count nan posinf neginf nodata}} {
	return $value
    }
    if {$key in {mean stddev}} {
	return [format %.7g $value]
    }
    return [sampleText $value]
}

# rawview::sampleText --
#	Returns a stored sample as text: integer samples as they are, float
#	samples with seven significant digits and double ones with
#	seventeen (enough to tell any two apart), NaN and infinities by
#	name.
proc rawview::sampleText {value} {
    variable S
    if {![string is double -strict $value] || $value != $value || abs($value) == Inf} {
	return $value
    }
    switch -- $S(pixeltype) {
	float {return [format %.7g $value]}
	double {return [format %.17g $value]}
	default {return $value}
    }
}

# rawview::openFile --
#	Opens a file: with a header, or with layout options that switch it
#	off, it is loaded at once; a file without a header (whatever
#	-useheader 1 says) first gets the layout dialog, which says so and
#	gives the file's size. Returns 1 when the image was loaded.
proc rawview::openFile {path {layoutOpts {}}} {
    if {![file readable $path]} {
	showError "couldn't open \"$path\": no such file or not readable"
	return 0
    }
    if {[rawtools::headerMissing $path $layoutOpts] ne ""} {
	layoutDialog $path
	return 0
    }
    loadFile $path $layoutOpts
}

# rawview::loadFile --
#	Loads the samples of a file with the given layout options, measures
#	each channel, sets the window to the measured range (or to the
#	mapping of the command line) and shows the image fitted to the view.
#	The image shown before stays when the load fails; the error goes to
#	the error dialog. Returns 1 on success, 0 on failure.
proc rawview::loadFile {path layoutOpts} {
    variable S
    # The facts of the file (its channels, planes and interleave), which
    # the panel and the band chooser show. The image keeps every channel
    # where they fit the memory of bands, else the channels shown alone
    # (see loadOptions).
    if {[catch {vex::raw::info $path {*}$layoutOpts} info]} {
	showError [rawtools::message $info]
	return 0
    }
    set loadOpts [loadOptions $info $layoutOpts]
    if {[catch {keepFile $path $loadOpts} raw]} {
	showError [rawtools::message $raw]
	return 0
    }
    set kept [keptChannels $info $loadOpts]
    if {[catch {
	checkBands $raw $loadOpts $layoutOpts
	set view [initialView $raw $info $layoutOpts]
    } msg]} {
	$raw destroy
	showError $msg
	return 0
    }
    # The choices of the controls carry over to the next image.
    set keep {}
    foreach key {gamma gammaText gammaLog colormap nancolor average contrast initial
	    rate profileAlong stretch stretchParam stretchParamText} {
	lappend keep $key $S($key)
    }
    reset
    array set S $keep
    set S(raw) $raw
    set S(file) $path
    set S(layoutOpts) $layoutOpts
    set S(info) $info
    dict with info {
	set S(width) $width
	set S(height) $height
	set S(channels) $channels
	set S(pixeltype) $pixeltype
    }
    set S(depth) [expr {[dict exists $info depth] ? [dict get $info depth] : 1}]
    bandFacts $info
    set S(kept) $kept
    set S(plane) [dict get $view plane]
    set S(bands) [dict get $view bands]
    set S(nchan) [expr {[llength $S(bands)] == 1 ? 1 : 3}]
    if {[catch {measureBands} msg]} {
	reset
	showError $msg
	return 0
    }
    set S(status) [rawtools::leftover $info [rawtools::optionDict $layoutOpts]]
    measuredRange
    applyInitialMapping
    wm title $S(top) "rawview: [file tail $path]"
    updateControls
    showStackBar
    updatePanel
    zoomFit
    # The view first: counting the histogram is a pass over every sample.
    update idletasks
    drawHistogram
    startPasses
    return 1
}

# rawview::initialView --
#	The plane and the channels first shown of a loaded image (and the
#	facts of its file, vex::raw::info's): the plane
#	of -plane on the command line (or of the image shown before, when its
#	channels are chosen anew), checked by a map of one pixel with it
#	(whose error is the interface's, naming the option), else plane 0;
#	the channels that the load's -bands kept, else the format's default.
#	Returns a dictionary of plane and bands; raises the map's error for
#	a plane the image lacks.
proc rawview::initialView {raw info layoutOpts} {
    variable S
    variable viewOptions
    set view [dict create plane 0 \
	    bands [defaultBands [dict get $info channels] [dict get $info pixeltype]]]
    set o [rawtools::optionDict $layoutOpts]
    if {[dict exists $o -bands] && [dict get $o -bands] ne ""} {
	dict set view bands [lmap band [dict get $o -bands] {expr {int($band)}}]
    }
    set given {}
    foreach name $viewOptions {
	if {[dict exists $S(initial) $name]} {
	    lappend given $name [dict get $S(initial) $name]
	}
    }
    if {$given eq ""} {
	return $view
    }
    set probe [image create photo]
    try {
	$raw map $probe -from 0 0 1 1 {*}$given
    } finally {
	image delete $probe
    }
    if {[dict exists $given -plane]} {
	dict set view plane [expr {int([string trim [dict get $given -plane]])}]
    }
    return $view
}

# rawview::openDialog --
#	Asks for a file to open; "headerless" opens the layout dialog for it
#	whatever the file begins with.
proc rawview::openDialog {{kind ""}} {
    variable S
    set path [tk_getOpenFile -parent $S(top) -title "Open RAW image" \
	    -filetypes {{"RAW images" {.raw}}
		{"MetaImage, ENVI, NRRD, FITS" {.mhd .mha .hdr .nrrd .nhdr .fits .fit .fts}}
		{"All files" *}} {*}[initialDir]]
    if {$path eq ""} {
	return
    }
    if {$kind eq "headerless"} {
	layoutDialog $path
    } else {
	openFile $path
    }
}

# rawview::initialDir --
#	Returns the option that opens a file dialog in the folder of the
#	image shown, or none (the current folder) without one.
proc rawview::initialDir {} {
    variable S
    if {$S(file) eq ""} {
	return {}
    }
    list -initialdir [file dirname [file normalize $S(file)]]
}

# rawview::dialog --
#	Creates a dialog window: transient for the main window and raised
#	above it, so that it shows in front of it also where no window
#	manager stacks it there.
proc rawview::dialog {dlg title} {
    variable S
    destroy $dlg
    toplevel $dlg
    wm title $dlg $title
    wm transient $dlg $S(top)
    raise $dlg $S(top)
    return $dlg
}

# rawview::isColour --
#	Returns 1 when the picture that map makes is in colour: three
#	channels, a colour map other than grey, or NaN samples shown in a
#	colour that is not a grey.
proc rawview::isColour {} {
    variable S
    if {$S(nchan) == 3 || ([hasColormap] && $S(colormap) ne "grey")} {
	return 1
    }
    if {![hasMapping] || [dict get [lindex $S(stats) 0] nan] == 0} {
	return 0
    }
    lassign [winfo rgb . $S(nancolor)] r g b
    expr {$r != $g || $g != $b}
}

# rawview::saveAs --
#	Saves what was asked: "view", the view as shown, as PNG; "png" or
#	"raw", the whole image mapped as in the view at 1:1 (a RAW file of 1
#	channel for a grey picture and 3 for a colour one unless extra, the
#	channel count, says otherwise); "samples", the samples of the
#	selected region (or the whole image) of the plane shown, as stored,
#	behind the header that extra names (metaimage, nrrd, envi, fits or
#	raw; by default the one of the file's extension). Errors go to the
#	error dialog. Returns 1 on success.
proc rawview::saveAs {path what {extra ""}} {
    variable S
    if {$S(raw) eq ""} {
	showError "There is no image to save."
	return 0
    }
    switch -- $what {
	view {
	    return [guard {$S(view) write $path -format png}]
	}
	png - raw {
	    set nchan $extra
	    if {$nchan eq ""} {
		set nchan [expr {[isColour] ? 3 : 1}]
	    }
	    set fmt [expr {$what eq "raw" ? [list raw -nchan $nchan] : "png"}]
	    set img [image create photo]
	    try {
		return [guard {
		    [viewSource] map $img {*}[mappingOptions]
		    $img write $path -format $fmt
		}]
	    } finally {
		image delete $img
	    }
	}
	samples {
	    return [guard {saveSamples $path $extra}]
	}
    }
    error "unknown kind of saving \"$what\": should be view, png, raw or samples"
}

# rawview::saveSamples --
#	Writes the stored samples of the selected region (or of the whole
#	image) of the plane shown, their type and values as kept, behind a
#	header of the kind (by default the one of the file's extension), as
#	the kept image's save does. Every channel kept goes, whatever the
#	bands shown: a cube stays a cube (the channels shown alone where the
#	image keeps no others). Returns the files written.
proc rawview::saveSamples {path {kind ""}} {
    variable S
    set options [list -plane $S(plane)]
    if {$S(region) ne ""} {
	lappend options -region $S(region)
    }
    if {$kind ne ""} {
	lappend options -header $kind
    }
    $S(raw) save $path {*}$options
}

# The stored samples' entries of the save dialog: the header kind, its
# label and its extensions, the first the one a name without any gets.
namespace eval ::rawview {
    variable sampleSaveTypes {
	metaimage "MetaImage, the stored samples" {.mha .mhd}
	nrrd "NRRD, the stored samples" {.nrrd .nhdr}
	envi "ENVI, the stored samples" {.hdr}
	fits "FITS, the stored samples" {.fits .fit .fts}
	raw "RAW, the stored samples" {.raw}
    }
}

# rawview::saveTypes --
#	Returns the file types that the save dialog offers: the view and the
#	mapped picture, and the stored samples (of the region or the image,
#	of the plane shown) behind each header that can name them.
proc rawview::saveTypes {} {
    variable S
    variable sampleSaveTypes
    set types {
	{"PNG, the view as shown" .png}
	{"PNG, the whole image as mapped" .png}
	{"RAW, the whole image as mapped" .raw}
    }
    set kinds [$S(raw) saveheaders -plane $S(plane)]
    foreach {kind label extensions} $sampleSaveTypes {
	if {$kind in $kinds} {
	    lappend types [list "$label (region or image)" $extensions]
	}
    }
    return $types
}

# rawview::saveDialog --
#	Asks for a file name and what to save, in the folder of the image,
#	and saves it.
proc rawview::saveDialog {} {
    variable S
    variable sampleSaveTypes
    if {$S(raw) eq ""} {
	showError "There is no image to save."
	return
    }
    set path [tk_getSaveFile -parent $S(top) -filetypes [saveTypes] \
	    -typevariable rawview::S(saveType) {*}[initialDir] -initialfile \
	    [file rootname [file tail $S(file)]].png]
    if {$path eq ""} {
	return
    }
    foreach {kind label extensions} $sampleSaveTypes {
	if {[string match "$label*" $S(saveType)]} {
	    saveAs $path samples $kind
	    return
	}
    }
    switch -glob -- $S(saveType) {
	"PNG, the whole*" {saveAs $path png}
	"RAW, the whole*" {saveAs $path raw}
	default {
	    saveAs $path [expr {[string tolower [file extension $path]] eq ".raw" ? "raw" : "view"}]
	}
    }
}

# rawview::screenshot --
#	Saves the main window (its frame, with everything drawn in it) as a
#	PNG file with ImageMagick's import, taken from outside Tk once the
#	window has been drawn.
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
    exec {*}$import -window [wm frame $S(top)] $path
}
