#!/bin/sh
# rawview --
#
#	A Tk viewer for RAW images of any size. The samples are loaded once
#	(vex::raw::load) and stay in memory as stored; the view shows only its
#	visible part, mapped by the loaded image's "map" into a photo the size
#	of the window, so that zoom, pan, window/level, gamma and colour maps
#	cost one mapping of that part and never a read of the file. Around the
#	view: a histogram with draggable range markers, a colour bar with its
#	value scale, the header facts, the statistics of the image and of a
#	dragged rectangle, a probe of the stored samples, a layout dialog for
#	headerless files, and saving of the view or the file's samples.
#
# the next line restarts with tclsh \
exec tclsh "$0" ${1+"$@"}

# The folder of the shared procedures and of the viewer's parts: this
# script's own, or share/vexraw beside the bin folder of an installed copy.
namespace eval ::rawview {
    variable home [apply {{dir} {
	expr {[file exists [file join $dir rawtools.tcl]] ? $dir
	      : [file join [file dirname $dir] share vexraw]}
    }} [file dirname [file normalize [info script]]]]
}
source [file join $::rawview::home rawtools.tcl]
source [file join $::rawview::home rawguess.tcl]

namespace eval ::rawview {
    # Scales of the view from the smallest to the largest: n > 0 repeats
    # each pixel n times (-zoom), n < 0 shows one pixel per -n by -n block
    # (-subsample, the block's mean unless averaging is off).
    variable zoomLevels {-64 -48 -32 -24 -16 -12 -8 -6 -4 -3 -2 1 2 3 4 6 8 12 16 24 32}
    # Auto-contrast choices: the label and the low and high percentile;
    # "min-max" is the measured range itself, zscale and symmetric map's
    # -range rules of those names (rawview::automaticRange).
    variable contrastChoices {
	"0.5-99.5 %" {0.5 99.5} "1-99 %" {1 99} "2-98 %" {2 98} "min-max" {}
	zscale zscale symmetric symmetric
    }
    # Bins of the histogram under the view.
    variable histogramBins 256
    # Samples above which an averaged (zoomed-out) view is first shown from
    # every n-th pixel and then refined, band by band, each of about as
    # many samples (at 2 to 3 ns a sample, some 20 ms).
    variable refineSamples [expr {1 << 23}]
    # Milliseconds without a new mapping before a quick view is refined:
    # the motion events of a drag come faster, and never wait for a band.
    variable refineDelay 120
    # Screen pixels that an arrow key pans by.
    variable panStep 64
    # Size of the left and right margin of the histogram and colour bar:
    # the markers at the ends of the range stay visible and grabbable.
    variable histMargin 8
    # The viewer's state: see rawview::reset for the fields.
    variable S
    # The fields of the headerless dialog.
    variable L
    # The options of the command line besides the raw format's own, and
    # the format options that a viewer has no use for.
    variable programOptions {--colormap --select --screenshot --bandmemory --stretch --stretchparam
	--open --cache --help}
    variable unusedOptions {-verbose -uuencode}
    variable usage [join {
	"usage: rawview ?raw format options? ?--colormap NAME? ?--select X0,Y0,X1,Y1?"
	"               ?--bandmemory SIZE? ?--stretch CURVE? ?--stretchparam A?"
	"               ?--open? ?--cache MB? ?--? ?FILE? ?--screenshot PNG?"
	"       rawview --help"
	"raw format options: -min -max -gamma -nomap set the mapping controls;"
	"-useheader 0 with -width -height -nchan -pixeltype -byteorder -scanorder"
	"-skip gives the layout of a FILE without a header, -depth -gap -interleave"
	"its planes and the order of its channels, -nodata a value left out like"
	"NaN; -plane K (from 0) and -bands {K}, {R G B} or {R G B A} (bytes)"
	"choose the plane and the channels shown first. The load keeps every"
	"channel where the samples fit --bandmemory SIZE (bytes, or 512M, 4G;"
	"default \$VEXRAW_BAND_MEMORY, else a quarter of the memory), else the"
	"channels shown alone. --colormap chooses the colour map of a one-channel"
	"view, --select the rectangle whose statistics are shown (X1, Y1"
	"excluded). --screenshot saves the window as PNG once FILE is shown, then"
	"exits. --open keeps the samples in the file (vex::raw::open), as for any"
	"file over 1 GB: estimates first, exact statistics in the background;"
	"--cache MB is the cache of such a file (vex::raw::open -cache, 256)."
	"-min or -max alone keeps the measured other end; equal bounds are"
	"a threshold (above it 255, the rest 0); a gamma outside 0.01 to 100 is"
	"refused. --stretch and --stretchparam choose the curve (map's -stretch and"
	"-stretchparam); one that map refuses ends the program."
    } \n]
    # The options of the command line that choose what is shown of a file
    # rather than how it is laid out: the plane shown first (-bands goes
    # to the load, which keeps those channels alone when every channel
    # would not fit the memory of bands).
    variable viewOptions {-plane}
}

# The viewer's parts, each a concern of its own.
apply {{home} {
    foreach part {view mapping stretch stack files layout open} {
	uplevel #0 [list source [file join $home rawview_$part.tcl]]
    }
}} $::rawview::home

# rawview::reset --
#	Sets the viewer's state to that of an empty window, freeing the
#	samples of the image shown.
proc rawview::reset {} {
    variable S
    after cancel rawview::redraw
    if {[info exists S(refineTimer)] && $S(refineTimer) ne ""} {
	after cancel $S(refineTimer)
    }
    foreach timer {planeTimer playTimer} {
	if {[info exists S($timer)] && $S($timer) ne ""} {
	    after cancel $S($timer)
	}
    }
    foreach kept {raw mip} {
	if {[info exists S($kept)] && $S($kept) ne ""} {
	    catch {$S($kept) destroy}
	}
    }
    array set S {
	raw "" file "" layoutOpts {} info {} nchan 1 pixeltype byte
	width 0 height 0 stats {} hist {} channel 0 channelText ""
	mins {} maxs {} nomap 0 minText "" maxText ""
	gamma 1.0 gammaText 1.0 gammaLog 0.0
	colormap grey nancolor #ff00ff average 1 contrast "0.5-99.5 %"
	stretch linear stretchParam "" stretchParamText "" quantiles {}
	scale 1 vx 0 vy 0 region {} regionStats {} drag {} pending 0
	refine "" refineTimer ""
	initial {} note "" probe "" pointer "" status "" header "No image" statsText ""
	zoomText 1:1
	depth 1 plane 0 planeScale 0 planeText "" planeTimer "" planeStats {}
	channels 1 bands 0 kept 0 bandnames {} wavelengths {} wavelengthunits ""
	bandMode Grey bandGrey "" bandR "" bandG "" bandB ""
	playing 0 playTimer "" rate 10
	mip "" showMip 0
	profile {} profileKey "" profilePixel {} profileAlong planes profileText ""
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
    set S(raw) ""
    reset
    set S(top) $top
    if {$top ne "." && ![winfo exists $top]} {
	toplevel $top
    }
    wm title $top rawview
    set S(view) [image create photo]
    set S(bar) [image create photo]
    set S(barRow) [image create photo]
    set S(barSource) ""
    buildToolbar
    buildMappingBar
    buildStackBar
    buildView
    buildHistogram
    buildPanel
    buildProfile
    grid [w bar] -row 0 -column 0 -columnspan 2 -sticky ew
    grid [w map] -row 1 -column 0 -columnspan 2 -sticky ew
    grid [w view] -row 2 -column 0 -sticky nsew
    grid [w side] -row 2 -column 1 -rowspan 2 -sticky ns
    grid [w hist] -row 3 -column 0 -sticky ew
    grid [w probe] -row 4 -column 0 -columnspan 2 -sticky ew
    grid [w status] -row 5 -column 0 -columnspan 2 -sticky ew
    buildPassBar
    grid rowconfigure $top 2 -weight 1
    grid columnconfigure $top 0 -weight 1
    bindView
    updateControls
    showStackBar
}

# rawview::buildToolbar --
#	Creates the row of buttons: open, open headerless, save, zoom, and
#	the averaging switch of zoomed-out views.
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
    ttk::label $bar.zoom -textvariable rawview::S(zoomText) -width 6
    ttk::checkbutton $bar.average -text "Average when zoomed out" \
	    -variable rawview::S(average) -command rawview::scheduleRedraw
    pack $bar.open $bar.headerless $bar.save -side left -padx 2 -pady 2
    pack $bar.sep -side left -fill y -padx 4
    pack $bar.fit $bar.one $bar.in $bar.out $bar.zoom $bar.average \
	    -side left -padx 2 -pady 2
}

# rawview::buildMappingBar --
#	Creates the mapping controls in two rows: the channel, minimum and
#	maximum, gamma slider and entry; the reset and auto-contrast buttons,
#	the stretch and its parameter, the colour map, the NaN colour and the
#	line that explains refusals.
proc rawview::buildMappingBar {} {
    variable contrastChoices
    set map [ttk::frame [w map]]
    set r1 [ttk::frame $map.r1]
    set r2 [ttk::frame $map.r2]
    pack $r1 $r2 -side top -fill x
    ttk::label $r1.channelLabel -text Channel
    ttk::combobox $r1.channel -textvariable rawview::S(channelText) -state readonly \
	    -width 3 -values {}
    ttk::label $r1.minLabel -text Min
    ttk::entry $r1.min -textvariable rawview::S(minText) -width 12
    ttk::label $r1.maxLabel -text Max
    ttk::entry $r1.max -textvariable rawview::S(maxText) -width 12
    ttk::label $r1.gammaLabel -text Gamma
    # A classic scale: its command runs while the slider moves, and not
    # when the viewer sets its variable from the entry.
    scale $r1.gammaScale -from -1.0 -to 1.0 -resolution 0.005 -orient horizontal \
	    -showvalue 0 -length 160 -variable rawview::S(gammaLog) \
	    -command rawview::gammaSlider
    ttk::entry $r1.gamma -textvariable rawview::S(gammaText) -width 7
    pack $r1.channelLabel $r1.channel $r1.minLabel $r1.min $r1.maxLabel $r1.max \
	    $r1.gammaLabel $r1.gammaScale $r1.gamma -side left -padx 2 -pady 2
    bind $r1.channel <<ComboboxSelected>> rawview::channelChosen
    foreach entry [list $r1.min $r1.max] {
	bind $entry <Return> rawview::rangeFromEntries
    }
    bind $r1.gamma <Return> {rawview::setGamma $rawview::S(gammaText)}

    ttk::button $r2.reset -text "Reset range" -command rawview::resetRange
    ttk::button $r2.auto -text Auto -command rawview::autoContrast
    ttk::combobox $r2.contrast -textvariable rawview::S(contrast) -state readonly \
	    -width 10 -values [dict keys $contrastChoices]
    bind $r2.contrast <<ComboboxSelected>> rawview::autoContrast
    ttk::label $r2.stretchLabel -text Stretch
    ttk::combobox $r2.stretch -textvariable rawview::S(stretch) -state readonly \
	    -width 7 -values $rawview::stretches
    bind $r2.stretch <<ComboboxSelected>> {rawview::setStretch $rawview::S(stretch)}
    ttk::entry $r2.stretchParam -textvariable rawview::S(stretchParamText) -width 7
    bind $r2.stretchParam <Return> {rawview::setStretchParam $rawview::S(stretchParamText)}
    ttk::label $r2.cmapLabel -text "Colour map"
    ttk::combobox $r2.colormap -textvariable rawview::S(colormap) -state readonly \
	    -width 10 -values [colormaps]
    bind $r2.colormap <<ComboboxSelected>> {rawview::setColormap $rawview::S(colormap)}
    ttk::label $r2.nanLabel -text NaN
    button $r2.nan -width 2 -relief groove -command rawview::chooseNanColor
    ttk::label $r2.note -textvariable rawview::S(note) -foreground firebrick
    pack $r2.reset $r2.auto $r2.contrast $r2.stretchLabel $r2.stretch $r2.stretchParam \
	    $r2.cmapLabel $r2.colormap $r2.nanLabel $r2.nan -side left -padx 2 -pady 2
    pack $r2.note -side left -padx 6
}

# rawview::buildView --
#	Creates the canvas that shows the view photo, its scrollbars, the
#	rectangle of the selected region and the probe line.
proc rawview::buildView {} {
    variable S
    set view [ttk::frame [w view]]
    canvas $view.c -width 800 -height 560 -background gray30 \
	    -highlightthickness 0 -borderwidth 0 -takefocus 1
    ttk::scrollbar $view.x -orient horizontal -command {rawview::scrollView x}
    ttk::scrollbar $view.y -orient vertical -command {rawview::scrollView y}
    $view.c create image 0 0 -anchor nw -image $S(view) -tags image
    $view.c create rectangle 0 0 0 0 -outline yellow -width 1 -state hidden -tags region
    grid $view.c $view.y -sticky nsew
    grid $view.x -sticky ew
    grid rowconfigure $view 0 -weight 1
    grid columnconfigure $view 0 -weight 1
    ttk::label [w probe] -textvariable rawview::S(probe) -anchor w -padding {6 2} -width 1
    ttk::label [w status] -textvariable rawview::S(status) -anchor w -padding {6 2} -width 1
}

# rawview::buildHistogram --
#	Creates the histogram canvas and, below it, the colour bar canvas;
#	both take the width of the view.
proc rawview::buildHistogram {} {
    set hist [ttk::frame [w hist]]
    canvas $hist.c -width 1 -height 96 -background white -highlightthickness 0 -borderwidth 0
    canvas $hist.bar -width 1 -height 40 -background [ttk::style lookup . -background] \
	    -highlightthickness 0 -borderwidth 0
    pack $hist.c $hist.bar -side top -fill x
    bind $hist.c <Configure> rawview::drawHistogram
    bind $hist.bar <Configure> rawview::drawColourBar
    bind $hist.c <ButtonPress-1> {rawview::markerPress %x}
    bind $hist.c <B1-Motion> {rawview::markerDrag %x}
    bind $hist.c <ButtonRelease-1> {rawview::markerDrag %x; set rawview::S(drag) {}}
}

# rawview::buildPanel --
#	Creates the side panel: the header facts and the statistics.
proc rawview::buildPanel {} {
    set side [ttk::frame [w side] -padding 6]
    ttk::label $side.info -textvariable rawview::S(header) -justify left \
	    -anchor nw -font TkFixedFont
    ttk::label $side.stats -textvariable rawview::S(statsText) -justify left \
	    -anchor nw -font TkFixedFont
    pack $side.info $side.stats -side top -anchor nw -pady 4
}

# rawview::canvasPath --
#	Returns the path of the canvas that shows the image.
proc rawview::canvasPath {} {
    return [w view].c
}

# rawview::histPath --
#	Returns the path of the histogram canvas.
proc rawview::histPath {} {
    return [w hist].c
}

# rawview::bindView --
#	Binds the view's pointer, wheel and key events. Left drag selects a
#	region (with Shift: pans), middle drag pans, right drag changes the
#	window (horizontal: centre, vertical: width), the wheel zooms at the
#	pointer, Page Down and Page Up, Home and End step through the planes;
#	the keys work once the view has the focus (any click).
proc rawview::bindView {} {
    set c [canvasPath]
    bind $c <Configure> rawview::viewResized
    bind $c <Motion> {rawview::probeAt %x %y}
    bind $c <Leave> {set rawview::S(probe) ""; set rawview::S(pointer) ""}
    bind $c <ButtonPress-1> {rawview::dragStart region %x %y}
    bind $c <Shift-ButtonPress-1> {rawview::dragStart pan %x %y}
    bind $c <ButtonPress-2> {rawview::dragStart pan %x %y}
    bind $c <ButtonPress-3> {rawview::dragStart level %x %y}
    foreach b {1 2 3} {
	bind $c <B$b-Motion> {rawview::dragTo %x %y}
	bind $c <ButtonRelease-$b> {rawview::dragEnd %x %y}
    }
    # X11 reports the wheel as buttons 4 and 5, other systems as MouseWheel.
    bind $c <Button-4> {rawview::zoomStep 1 %x %y}
    bind $c <Button-5> {rawview::zoomStep -1 %x %y}
    bind $c <MouseWheel> {rawview::zoomStep [expr {%D > 0 ? 1 : -1}] %x %y}
    foreach {keys script} {
	{f F} rawview::zoomFit
	{1} {rawview::zoomTo 1}
	{plus equal KP_Add} {rawview::zoomStep 1}
	{minus KP_Subtract} {rawview::zoomStep -1}
	{Left} {rawview::panKey -1 0}
	{Right} {rawview::panKey 1 0}
	{Up} {rawview::panKey 0 -1}
	{Down} {rawview::panKey 0 1}
	{r R} rawview::resetRange
	{a A} rawview::autoContrast
	{Escape} rawview::clearRegion
	{Next} {rawview::stepPlane 1}
	{Prior} {rawview::stepPlane -1}
	{Home} {rawview::stepPlane home}
	{End} {rawview::stepPlane end}
    } {
	foreach key $keys {
	    bind $c <KeyPress-$key> $script
	}
    }
}

# rawview::showError --
#	Shows a message in the error dialog, a plain window with the text and
#	an OK button that does not wait: the program (and a test) carries on.
proc rawview::showError {message} {
    set dlg [dialog .rvError "rawview: error"]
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

# rawview::parseArgs --
#	Splits the command line into the raw format options (full names, a
#	unique prefix accepted as the format does), a file, the colour map,
#	the selected region and the screenshot file; --help gives help 1.
#	Returns a dictionary; raises an error with the usage for an unknown or
#	unused option, a missing or malformed value or a second file.
proc rawview::parseArgs {argv} {
    variable programOptions
    variable unusedOptions
    variable usage
    set cfg [dict create opts {} file "" screenshot "" colormap "" select ""]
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
	if {[catch {rawtools::optionName $arg $programOptions option} name]} {
	    error "$name\n$usage"
	}
	if {$name eq "--help"} {
	    return [dict create help 1]
	}
	if {$name eq "--open"} {
	    dict set cfg open 1
	    continue
	}
	if {$name in $unusedOptions} {
	    error "$name does not apply to rawview\n$usage"
	}
	if {[incr i] >= [llength $argv]} {
	    error "$name needs a value\n$usage"
	}
	set value [lindex $argv $i]
	switch -- $name {
	    --screenshot - --colormap - --stretch - --stretchparam {
		dict set cfg [string range $name 2 end] $value
	    }
	    --bandmemory {
		if {[catch {rawtools::sizeValue $value} size]} {
		    error "--bandmemory: $size\n$usage"
		}
		dict set cfg bandmemory $size
	    }
	    --cache {
		if {![string is integer -strict $value] || $value < 1} {
		    error "--cache wants a number of MB, not \"$value\"\n$usage"
		}
		dict set cfg cache $value
	    }
	    --select {
		set corners [split $value ,]
		if {[llength $corners] != 4 || ![::tcl::mathop::& {*}[lmap n $corners {string is integer -strict $n}]]} {
		    error "--select wants X0,Y0,X1,Y1, not \"$value\"\n$usage"
		}
		dict set cfg select $corners
	    }
	    default {dict lappend cfg opts $name $value}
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
    set problem [rawtools::optionProblem [dict get $cfg opts]]
    if {$problem ne ""} {
	puts stderr "rawview: $problem"
	exit 1
    }
    if {[dict exists $cfg bandmemory]} {
	variable bandMemory [dict get $cfg bandmemory]
    } elseif {[info exists ::env(VEXRAW_BAND_MEMORY)]
	    && [catch {rawtools::sizeValue $::env(VEXRAW_BAND_MEMORY)} problem]} {
	puts stderr "rawview: VEXRAW_BAND_MEMORY: $problem"
	exit 1
    }
    rawtools::startTk rawview
    set problem [stretchProblem {*}[commandLineStretch $cfg]]
    if {$problem ne ""} {
	puts stderr "rawview: $problem"
	exit 1
    }
    interp bgerror {} [list apply {{msg opts} {rawview::showError $msg}}]
    variable openForced [dict exists $cfg open]
    if {[dict exists $cfg cache]} {
	variable openCache [dict get $cfg cache]
    }
    build .
    if {[dict get $cfg screenshot] ne ""} {
	wm geometry . +0+0
    }
    set S(initial) [rawtools::optionDict [dict get $cfg opts]]
    set layout [rawtools::layoutOptions [dict get $cfg opts]]
    if {[dict exists $S(initial) -bands]} {
	lappend layout -bands [dict get $S(initial) -bands]
    }
    set ok 1
    if {[dict get $cfg colormap] ne ""} {
	set name [dict get $cfg colormap]
	if {$name ni [colormaps]} {
	    puts stderr "rawview: unknown colour map \"$name\": should be [rawtools::orList [colormaps]]"
	    exit 1
	}
	set S(colormap) $name
    }
    initialStretch {*}[commandLineStretch $cfg]
    if {[dict get $cfg file] ne ""} {
	set ok [openFile [dict get $cfg file] $layout]
	if {$ok && [dict get $cfg select] ne ""} {
	    selectRegion [dict get $cfg select]
	}
	update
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

