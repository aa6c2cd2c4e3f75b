# rawview_layout.tcl --
#
#	rawview's layout dialog of headerless files: the fields of the layout,
#	the candidates that the file's size and first bytes suggest (see
#	rawguess.tcl), a line that says as the values are typed how they fit
#	the file, a preview of the first plane, and the layout last used for
#	a file of the same size in the same folder. Sourced by rawview.tcl.

namespace eval ::rawview {
    # The layout fields that a change of makes the fit line and the
    # preview follow.
    variable layoutFields {width height nchan pixeltype byteorder scanorder skip depth gap interleave}
    # The fields that a remembered layout of an older store lacks, and
    # the values they then have.
    variable laterFields {depth 1 gap 0 interleave pixel}
    # The channel counts that the dialog lists; any other can be typed.
    variable listedChannels {1 3 4}
    # Milliseconds without a change before the preview is made: a value
    # typed digit by digit is read once.
    variable previewDelay 150
    # The side of the square the preview fits in, in screen pixels.
    variable previewSide 256
    # Layouts remembered at most.
    variable rememberedMax 200
}

# rawview::layoutDialog --
#	Opens the dialog that asks for the layout of a headerless file:
#	width, height, channels, pixel type, byte order, scan order, the
#	bytes to skip before the samples, the planes, the bytes between two
#	planes and the order of the channels, filled with the layout last used
#	for a file of this size in this folder or else with the likeliest
#	candidate. It does not wait; a click on a candidate fills the fields,
#	its OK button calls layoutAccept.
proc rawview::layoutDialog {path} {
    variable L
    variable listedChannels
    set dlg [dialog .rvLayout "Layout of [file tail $path]"]
    array set L [list path $path width 128 height 128 nchan 1 pixeltype float \
	    byteorder [rawtools::hostOrder] scanorder TopDown skip 0 fit "" \
	    depth 1 gap 0 interleave pixel \
	    check "The file has [file size $path] bytes and no RAW header." \
	    candidates {} previewTimer "" photo [image create photo]]
    set fields [ttk::frame $dlg.fields]
    foreach {key text} {width Width height Height skip "Bytes to skip"} {
	ttk::label $dlg.l$key -text $text
	ttk::entry $dlg.$key -textvariable rawview::L($key) -width 10
	grid $dlg.l$key $dlg.$key -in $fields -sticky w -padx 6 -pady 2
    }
    # Any count of channels can be typed; the usual ones are listed.
    ttk::label $dlg.lnchan -text Channels
    ttk::combobox $dlg.nchan -textvariable rawview::L(nchan) -values $listedChannels -width 10
    grid $dlg.lnchan $dlg.nchan -in $fields -sticky w -padx 6 -pady 2
    foreach {key text} {pixeltype "Pixel type" byteorder "Byte order" scanorder "Scan order"
	    interleave "Interleave"} {
	ttk::label $dlg.l$key -text $text
	ttk::combobox $dlg.$key -textvariable rawview::L($key) -state readonly \
		-values [layoutChoices $key] -width 10
	grid $dlg.l$key $dlg.$key -in $fields -sticky w -padx 6 -pady 2
    }
    foreach {key text} {depth Planes gap "Bytes between planes"} {
	ttk::label $dlg.l$key -text $text
	ttk::entry $dlg.$key -textvariable rawview::L($key) -width 10
	grid $dlg.l$key $dlg.$key -in $fields -sticky w -padx 6 -pady 2
    }
    ttk::label $dlg.lfit -text "Size"
    ttk::label $dlg.fit -textvariable rawview::L(fit) -wraplength 200 -justify left
    grid $dlg.lfit $dlg.fit -in $fields -sticky nw -padx 6 -pady 4
    ttk::frame $dlg.view -width 260 -height 260 -relief sunken -borderwidth 1
    grid propagate $dlg.view 0
    ttk::label $dlg.preview -image $L(photo) -anchor center
    grid $dlg.preview -in $dlg.view -sticky nsew
    grid rowconfigure $dlg.view 0 -weight 1
    grid columnconfigure $dlg.view 0 -weight 1
    ttk::label $dlg.candLabel -text "Layouts that fill the file (a click fills the fields):"
    ttk::treeview $dlg.cands -columns {type order size header planes} -show headings \
	    -height 8 -selectmode browse -yscrollcommand [list $dlg.candY set]
    foreach {col text width} {type "Pixel type" 80 order "Byte order" 90 size "Width x height" 120
	    header Header 110 planes Planes 130} {
	$dlg.cands heading $col -text $text -anchor w
	$dlg.cands column $col -width $width -stretch 0
    }
    ttk::scrollbar $dlg.candY -orient vertical -command [list $dlg.cands yview]
    ttk::label $dlg.check -textvariable rawview::L(check) -wraplength 480 \
	    -foreground firebrick -justify left
    ttk::frame $dlg.buttons
    ttk::button $dlg.buttons.ok -text OK -command rawview::layoutAccept
    ttk::button $dlg.buttons.cancel -text Cancel -command [list destroy $dlg]
    pack $dlg.buttons.ok $dlg.buttons.cancel -side left -padx 4
    grid $fields $dlg.view - -sticky nw -padx 6 -pady 6
    grid $dlg.candLabel - - -sticky w -padx 6
    grid $dlg.cands - $dlg.candY -sticky nsew -padx {6 0}
    grid $dlg.check - - -sticky w -padx 6 -pady 6
    grid $dlg.buttons - - -pady 6
    grid configure $dlg.candY -sticky ns -padx {0 6}
    bind $dlg.cands <<TreeviewSelect>> rawview::candidateChosen
    bind $dlg <Destroy> [list rawview::layoutClosed %W]
    fillCandidates $path
    layoutTyped
    trace add variable rawview::L write rawview::layoutTraced
}

# rawview::fillCandidates --
#	Puts the layouts of a file into the dialog's list, as many as
#	rawguess shows: the one last used for a file of its size in its
#	folder first (marked so), then the candidates of rawguess; and fills
#	the fields with the first.
proc rawview::fillCandidates {path} {
    variable L
    set list {}
    # Another program's header in the file or beside it comes first.
    set header [rawguess::headerCandidate $path]
    if {$header ne ""} {
	lappend list $header
    }
    set last [rememberedLayout $path]
    if {$last ne "" && ($header eq "" || ![sameLayout $header $last])} {
	dict set last remembered 1
	lappend list $last
    }
    if {[catch {rawguess::candidates $path} found]} {
	set found {}
    }
    foreach c $found {
	if {($last eq "" || ![sameLayout $c $last]) && ($header eq "" || ![sameLayout $c $header])} {
	    lappend list $c
	}
    }
    set list [lrange $list 0 [expr {$rawguess::shown - 1}]]
    set tree .rvLayout.cands
    set i 0
    foreach c $list {
	dict with c {}
	set note $planes
	if {[dict exists $c remembered]} {
	    set note "$planes, last used here"
	} elseif {[dict exists $c header]} {
	    set note "$planes, its [dict get $c header] header"
	}
	set size "$width x $height[expr {$nchan > 1 ? " x $nchan" : ""}]"
	$tree insert {} end -id c$i -values [list $pixeltype $byteorder $size \
		[expr {$skip == 0 ? "none" : "$skip bytes"}] $note]
	incr i
    }
    set L(candidates) $list
    if {[llength $list]} {
	useCandidate [lindex $list 0]
    }
}

# rawview::sameLayout --
#	Returns 1 when two layouts (dictionaries) have the same pixel type,
#	byte order, skipped bytes, width, height and channels (the planes
#	follow from these and the file's size).
proc rawview::sameLayout {a b} {
    foreach key {pixeltype byteorder skip width height} {
	if {[dict get $a $key] ne [dict get $b $key]} {
	    return 0
	}
    }
    expr {[dict get $a nchan] == [dict get $b nchan]}
}

# rawview::useCandidate --
#	Fills the layout fields from a candidate (a dictionary of rawguess,
#	whose planes fill the planes' field, or a remembered layout, which
#	also gives the scan order, the gap and the interleave).
proc rawview::useCandidate {c} {
    variable L
    foreach key {pixeltype byteorder skip width height nchan scanorder gap interleave} {
	if {[dict exists $c $key]} {
	    set L($key) [dict get $c $key]
	}
    }
    set L(depth) [expr {[dict exists $c depth] ? [dict get $c depth]
			: [dict exists $c planes] ? [dict get $c planes] : 1}]
    if {![dict exists $c gap]} {
	set L(gap) 0
    }
}

# rawview::candidateChosen --
#	Fills the fields from the candidate selected in the list.
proc rawview::candidateChosen {} {
    variable L
    set item [lindex [.rvLayout.cands selection] 0]
    if {$item eq ""} {
	return
    }
    useCandidate [lindex $L(candidates) [string range $item 1 end]]
}

# rawview::layoutTraced --
#	The trace of the dialog's fields: a change of a layout field updates
#	the fit line and schedules the preview.
proc rawview::layoutTraced {name key op} {
    variable layoutFields
    if {$key in $layoutFields && [winfo exists .rvLayout]} {
	layoutTyped
    }
}

# rawview::layoutTyped --
#	Says in the fit line how the layout of the fields fits the file (or
#	which value is no number) and schedules the preview, made once the
#	fields have not changed for previewDelay milliseconds.
proc rawview::layoutTyped {} {
    variable L
    variable previewDelay
    if {[catch {rawguess::fitText [file size $L(path)] [string trim $L(skip)] \
	    [string trim $L(width)] [string trim $L(height)] [string trim $L(nchan)] \
	    $L(pixeltype) [string trim $L(depth)] [string trim $L(gap)]} fit]} {
	set L(fit) $fit
	set L(fitOk) 0
    } else {
	set L(fit) $fit
	set L(fitOk) [expr {![string match "*short" $fit]}]
    }
    after cancel $L(previewTimer)
    set L(previewTimer) [after $previewDelay rawview::layoutPreview]
}

# rawview::layoutPreview --
#	Shows the first plane of the layout of the fields in the preview (the
#	only one loaded),
#	mapped at its measured range, fitted into previewSide pixels (every
#	n-th pixel's block averaged, or small images enlarged). A layout that
#	does not reach into the file leaves the preview empty; an error of the
#	read goes to the fit line.
proc rawview::layoutPreview {} {
    variable L
    set L(previewTimer) ""
    if {![winfo exists .rvLayout]} {
	return
    }
    image create photo $L(photo)
    if {!$L(fitOk)} {
	return
    }
    if {[catch {
	# The channels shown alone, as the format shows them by default.
	set data [vex::raw::load $L(path) {*}[layoutOptions] -plane 0 \
		-bands [rawtools::defaultBands [string trim $L(nchan)] $L(pixeltype)]]
	try {
	    $data map $L(photo) {*}[previewOptions $data]
	} finally {
	    $data destroy
	}
    } msg]} {
	image create photo $L(photo)
	set L(fit) "$L(fit); no preview: [rawtools::message $msg]"
    }
}

# rawview::previewOptions --
#	The options of map that show a loaded image in the preview: its
#	measured range (per channel; 0 to 1 for a channel without a finite
#	sample) and the scale that fits it into previewSide pixels.
proc rawview::previewOptions {data} {
    variable previewSide
    set info [$data info]
    set bands [rawtools::shownBands $data {}]
    set stats [lmap band $bands {$data stats -channel $band}]
    set mins {}
    set maxs {}
    foreach s $stats {
	if {[dict get $s count] == 0} {
	    lappend mins 0
	    lappend maxs 1
	} else {
	    lappend mins [dict get $s min]
	    lappend maxs [dict get $s max]
	}
    }
    set side [expr {max([dict get $info width], [dict get $info height])}]
    if {$side > $previewSide} {
	set scale [list -subsample [expr {($side + $previewSide - 1) / $previewSide}] -average 1]
    } elseif {$side * 2 <= $previewSide} {
	set scale [list -zoom [expr {min(16, $previewSide / $side)}]]
    } else {
	set scale {}
    }
    list -min $mins -max $maxs {*}$scale
}

# rawview::layoutClosed --
#	Ends what the dialog left running once it is destroyed: the trace of
#	its fields, a scheduled preview and the preview's photo.
proc rawview::layoutClosed {window} {
    variable L
    if {$window ne ".rvLayout"} {
	return
    }
    trace remove variable rawview::L write rawview::layoutTraced
    after cancel $L(previewTimer)
    set L(previewTimer) ""
    catch {image delete $L(photo)}
}

# rawview::layoutChoices --
#	Returns the values that a field of the layout dialog offers.
proc rawview::layoutChoices {key} {
    rawtools::choices $key
}

# rawview::layoutOptions --
#	Returns the format options of the layout in the headerless dialog
#	(-skip only when bytes are skipped; -depth, -gap and -interleave only
#	when they are not one plane, no gap and pixel by pixel).
proc rawview::layoutOptions {} {
    variable L
    set opts [list -useheader 0 -width [string trim $L(width)] -height [string trim $L(height)] \
	    -nchan [string trim $L(nchan)] -pixeltype $L(pixeltype) -byteorder $L(byteorder) \
	    -scanorder $L(scanorder)]
    foreach {key option default} {skip -skip 0 depth -depth 1 gap -gap 0} {
	if {[string trim $L($key)] != $default} {
	    lappend opts $option [string trim $L($key)]
	}
    }
    if {$L(interleave) ne "pixel"} {
	lappend opts -interleave $L(interleave)
    }
    return $opts
}

# rawview::layoutAccept --
#	Checks the layout of the headerless dialog against the size of the
#	file: a layout that needs more bytes than the file holds, or leaves
#	a part of a plane beyond the image, keeps the dialog open with the
#	reason; one that fills the file, or its first of several planes,
#	closes it, loads the file with -useheader 0 and is remembered for
#	files of this size in this folder. Returns 1 when the file was
#	loaded.
proc rawview::layoutAccept {} {
    variable L
    foreach {key text} {width width height height skip "number of bytes to skip"
	    nchan "number of channels" depth "number of planes" gap "gap between planes"} {
	if {![string is wide -strict $L($key)]} {
	    set L(check) "The $text must be a whole number, not \"$L($key)\"."
	    return 0
	}
    }
    foreach {key text least} {skip "number of bytes to skip" 0 nchan "number of channels" 1
	    depth "number of planes" 1 gap "gap between planes" 0} {
	if {$L($key) < $least} {
	    set L(check) "The $text must be $least or more, not \"$L($key)\"."
	    return 0
	}
    }
    set opts [layoutOptions]
    if {[catch {rawtools::sizeCheck $L(path) [rawtools::layout $L(path) $opts]} problem]} {
	set L(check) $problem
	return 0
    }
    set fit [rawguess::fitText [file size $L(path)] $L(skip) $L(width) $L(height) $L(nchan) \
	    $L(pixeltype) $L(depth) $L(gap)]
    if {![string match "fits*" $fit]} {
	set L(check) [expr {$problem ne "" && $L(depth) == 1 ? $problem
			    : "The layout does not fit the file: $fit."}]
	return 0
    }
    destroy .rvLayout
    if {![loadFile $L(path) $opts]} {
	return 0
    }
    rememberLayout $L(path) [dict create width $L(width) height $L(height) nchan $L(nchan) \
	    pixeltype $L(pixeltype) byteorder $L(byteorder) scanorder $L(scanorder) \
	    skip $L(skip) depth $L(depth) gap $L(gap) interleave $L(interleave)]
    return 1
}

# rawview::layoutStore --
#	Returns the path of the file of remembered layouts: VEXRAW_LAYOUTS
#	when set, else vexraw/layouts in XDG_CONFIG_HOME or ~/.config.
proc rawview::layoutStore {} {
    global env
    if {[info exists env(VEXRAW_LAYOUTS)] && $env(VEXRAW_LAYOUTS) ne ""} {
	return $env(VEXRAW_LAYOUTS)
    }
    if {[info exists env(XDG_CONFIG_HOME)] && $env(XDG_CONFIG_HOME) ne ""} {
	set base $env(XDG_CONFIG_HOME)
    } else {
	set base [file join [file normalize ~] .config]
    }
    file join $base vexraw layouts
}

# rawview::readLayouts --
#	Returns the remembered layouts, a list of {folder filebytes layout},
#	the oldest first; lines that are no such triple, and a store that is
#	missing or cannot be read, are passed over without a word.
proc rawview::readLayouts {} {
    variable layoutFields
    variable laterFields
    set result {}
    set older [lsort [lrange $layoutFields 0 end-[dict size $laterFields]]]
    if {[catch {
	set chan [open [layoutStore] r]
	try {
	    set lines [split [read $chan] \n]
	} finally {
	    close $chan
	}
    }]} {
	return {}
    }
    foreach line $lines {
	if {[catch {
	    lassign $line folder bytes layout
	    if {[llength $line] != 3 || ![string is wide -strict $bytes] || [llength $layout] % 2} {
		error "not a layout"
	    }
	    set keys [lsort [dict keys $layout]]
	    if {$keys eq $older} {
		set layout [dict merge $laterFields $layout]
	    } elseif {$keys ne [lsort $layoutFields]} {
		error "not a layout"
	    }
	}]} {
	    continue
	}
	lappend result [list $folder $bytes $layout]
    }
    return $result
}

# rawview::rememberedLayout --
#	Returns the layout (a dictionary of the layout fields with planes,
#	the planes of its size the file holds) last used for a file of this size in this
#	folder, or "" when there is none that fits the file.
proc rawview::rememberedLayout {path} {
    set folder [file dirname [file normalize $path]]
    set size [file size $path]
    set found ""
    foreach entry [readLayouts] {
	lassign $entry f bytes layout
	if {$f eq $folder && $bytes == $size} {
	    set found $layout
	}
    }
    if {$found eq ""} {
	return ""
    }
    dict with found {}
    if {$pixeltype ni [rawtools::choices pixeltype]
	    || [catch {rawguess::fitText $size $skip $width $height $nchan $pixeltype $depth $gap} fit]
	    || ![string match fits* $fit]
	    || $byteorder ni [rawtools::choices byteorder]
	    || $scanorder ni [rawtools::choices scanorder]
	    || $interleave ni [rawtools::choices interleave]} {
	return ""
    }
    set plane [rawtools::planeSize $width $height $nchan $pixeltype]
    dict set found planes [expr {($size - $skip + $gap) / ($plane + $gap)}]
}

# rawview::rememberLayout --
#	Remembers a layout for files of a path's size in its folder, in
#	place of the one remembered before, keeping the rememberedMax latest.
#	A store that cannot be written is passed over without a word.
proc rawview::rememberLayout {path layout} {
    variable rememberedMax
    set folder [file dirname [file normalize $path]]
    set size [file size $path]
    set kept {}
    foreach entry [readLayouts] {
	lassign $entry f bytes
	if {$f ne $folder || $bytes != $size} {
	    lappend kept $entry
	}
    }
    lappend kept [list $folder $size $layout]
    set kept [lrange $kept end-[expr {$rememberedMax - 1}] end]
    set store [layoutStore]
    catch {
	file mkdir [file dirname $store]
	set chan [open $store.new w]
	try {
	    puts -nonewline $chan [join $kept \n]\n
	} finally {
	    close $chan
	}
	file rename -force $store.new $store
    }
}
