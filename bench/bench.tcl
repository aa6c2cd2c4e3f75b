# The timing half of the benchmark: RAW against Tk's own formats, case by
# case, in this one wish process, at one size.  bench/run.sh makes the
# images and calls
#
#   wish bench.tcl LIBDIR FOLDER SIZE RUNS CSV CASES PATHS [FLOORLIB]
#
# CASES are the keys of the cases to run, PATHS 1 to measure the fast
# paths as well, FLOORLIB the benchmark's floor format (floor_format.cpp),
# when the file reads' floor is to be timed as a third side.  Each case runs once on each side as a warm-up (whose
# pictures are also compared, so that a ratio is never shown for a wrong
# picture without a warning), then RUNS times alternating RAW and Tk.  A run
# is timed with clock microseconds around the command alone; images and
# output files are deleted between runs.  The figures are medians.  The
# peak resident memory of each side of each case comes from peak_mem.tcl
# in a fresh wish.  A fast path is timed on and off (VEX_FAST_PATHS_OFF,
# which the reader reads at every read) on the cases that use it,
# alternating, in this process.

lassign $argv libDir D size runs csv caseKeys withPaths floorLib
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

source [file join [file dirname [file normalize [info script]]] cases.tcl]
if {$floorLib ne ""} {
    load $floorLib Vexfloor
}

# Deletes whatever a run left behind.
proc cleanUp {} {
    if {[info exists ::img]} {
        image delete $::img
        unset ::img
    }
    file delete -force $::D/x.raw $::D/x.ppm
}

# Runs one side's command once; its time in microseconds.
proc timeOnce {script} {
    set t0 [clock microseconds]
    uplevel #0 $script
    return [expr {[clock microseconds] - $t0}]
}

proc median {values} {
    set s [lsort -integer $values]
    set n [llength $s]
    if {$n % 2} {
        return [lindex $s [expr {$n / 2}]]
    }
    return [expr {([lindex $s [expr {$n / 2 - 1}]] + [lindex $s [expr {$n / 2}]]) / 2}]
}

# Compares two photos: empty when they agree in size and in the pixels at
# the corners and at a thousand spread positions, else what differs.  With
# a gamma other than 1, photo a should show b's values v as
# 255 * (v / 255) ^ (1 / gamma), give or take one.
proc pictureDiff {a b {gamma 1.0}} {
    lassign [list [image width $a] [image height $a]] wa ha
    lassign [list [image width $b] [image height $b]] wb hb
    if {$wa != $wb || $ha != $hb} {
        return "size ${wa}x$ha against ${wb}x$hb"
    }
    if {$wa == 0 || $ha == 0} {
        return ""
    }
    set points [list 0 0 [expr {$wa - 1}] 0 0 [expr {$ha - 1}] \
            [expr {$wa - 1}] [expr {$ha - 1}]]
    set seed 12345
    for {set i 0} {$i < 1000} {incr i} {
        set seed [expr {($seed * 1103515245 + 12345) % 2147483648}]
        lappend points [expr {$seed % $wa}] [expr {($seed / $wa) % $ha}]
    }
    foreach {x y} $points {
        set pa [$a get $x $y]
        set pb [$b get $x $y]
        if {$gamma != 1.0} {
            set pb [lmap v $pb {expr {int(255 * pow($v / 255.0, 1.0 / $gamma) + 0.5)}}]
            if {[lmap u $pa v $pb {expr {abs($u - $v) <= 1}}] eq {1 1 1}} {
                continue
            }
        }
        if {$pa ne $pb} {
            return "pixel $x,$y is {$pa} against {$pb}"
        }
    }
    return ""
}

# The warm-up of one case: each side once, then the check.  Returns a list
# of problems, empty when the case can be timed as it stands.
proc warmUp {raw tk check} {
    set problems {}
    if {[catch {timeOnce $raw} msg]} {
        lappend problems "RAW side fails: $msg"
    }
    set rawImg [expr {[info exists ::img] ? $::img : ""}]
    unset -nocomplain ::img
    switch -- $check {
        src {
            if {$rawImg eq "" && [file exists $::D/x.raw]} {
                catch {set rawImg [image create photo -file $::D/x.raw -format raw]}
            }
            if {$rawImg eq ""} {
                lappend problems "RAW side left no picture"
            } elseif {[set d [pictureDiff $rawImg $::src]] ne ""} {
                lappend problems "RAW picture differs from the source: $d"
            }
        }
    }
    if {[catch {timeOnce $tk} msg]} {
        lappend problems "Tk side fails: $msg"
    }
    set tkImg [expr {[info exists ::img] ? $::img : ""}]
    unset -nocomplain ::img
    if {$rawImg ne "" && $tkImg ne ""} {
        switch -- $check {
            same {
                if {[set d [pictureDiff $rawImg $tkImg]] ne ""} {
                    lappend problems "RAW picture differs from Tk's: $d"
                }
            }
            gamma {
                if {[set d [pictureDiff $rawImg $tkImg 2.2]] ne ""} {
                    lappend problems "RAW picture is not Tk's under a gamma of 2.2: $d"
                }
            }
        }
    }
    foreach i [list $rawImg $tkImg] {
        if {$i ne ""} {
            image delete $i
        }
    }
    cleanUp
    return $problems
}

# Times commands, taking turns; returns their medians in microseconds
# (an empty median for a side that failed).  Before each run of a command,
# its set-up script (from the list of set-ups, if any) runs untimed.
proc timeSides {scripts {setups {}}} {
    set times [lrepeat [llength $scripts] {}]
    for {set i 0} {$i < $::runs} {incr i} {
        set k 0
        foreach script $scripts {
            uplevel #0 [lindex $setups $k]
            if {[catch {timeOnce $script} t]} {
                set t ""
            }
            lset times $k [linsert [lindex $times $k] end $t]
            cleanUp
            incr k
        }
    }
    return [lmap l $times {expr {"" in $l ? "" : [median $l]}}]
}
proc timePair {a b {setupA {}} {setupB {}}} {
    return [timeSides [list $a $b] [list $setupA $setupB]]
}

# The floor sides of a case, ready to be timed: the RAW side's pixels are
# kept for the floor format and its pictures compared with the RAW one.
# Returns the floor's commands without and with the read of the file, or
# "" (with a note) when they cannot be timed.
proc prepareFloor {key name raw} {
    set floor [floorCommand $key]
    if {$floor eq "" || $::floorLib eq ""} {
        return ""
    }
    set floors [list $floor [floorCommand $key 1]]
    set nChans [lindex [lsearch -inline -index 0 $::floors $key] 1]
    if {[catch {
        uplevel #0 $raw
        set rawImg $::img
        unset ::img
        vexfloor::take $rawImg $nChans
        set d ""
        foreach f $floors {
            uplevel #0 $f
            append d [pictureDiff $::img $rawImg]
            cleanUp
        }
        image delete $rawImg
    } msg]} {
        lappend ::notes "$name: floor side fails: $msg"
        cleanUp
        return ""
    }
    if {$d ne ""} {
        lappend ::notes "$name: floor picture differs from the RAW one: $d"
        return ""
    }
    return $floors
}

# Peak memory of one side of a case above its baseline, in a fresh wish:
# {bytes note}, the note saying what went wrong, if anything.
proc peakMemory {key side} {
    set here [file dirname [file normalize [info script]]]
    if {[catch {exec [info nameofexecutable] [file join $here peak_mem.tcl] \
            $::libDir $::D $::size $key $side} out]} {
        return [list "" "run failed: $out"]
    }
    lassign $out baseline peak reset w h
    set note ""
    if {!$reset} {
        set note "the high-water mark could not be reset; the figure includes start-up"
    }
    return [list [expr {$peak - $baseline}] $note]
}

# Figures -----------------------------------------------------------------

set ::src ""
if {[lsearch -exact $caseKeys write] >= 0 || [lsearch -exact $caseKeys string] >= 0} {
    set ::src [image create photo -file $D/rgb.ppm -format ppm]
}
set rows {}
set floorRows {}
set notes {}
foreach c $cases {
    lassign $c key name raw tk check
    if {$key ni $caseKeys} {
        continue
    }
    set problems [warmUp $raw $tk $check]
    foreach p $problems {
        lappend notes "$name: $p"
    }
    set floorSides [prepareFloor $key $name $raw]
    if {$floorSides ne ""} {
        lassign [timeSides [list $raw $tk {*}$floorSides]] mr mt mf mff
        lappend floorRows [list $name $mr $mt $mf $mff]
    } else {
        lassign [timePair $raw $tk] mr mt
        set mf ""
        set mff ""
    }
    set mem {}
    foreach side {raw tk} {
        lassign [peakMemory $key $side] bytes note
        lappend mem $bytes
        if {$note ne ""} {
            lappend notes "$name, peak memory of the $side side: $note"
        }
    }
    lappend rows [list $name $mr $mt {*}$mem [expr {[llength $problems] ? "CHECK" : "ok"}] $mf $mff]
}

# The fast paths, each on and off over its cases, with the threads as the
# reader chooses them and (but for the threads themselves) on one thread,
# where nothing hides a path's gain behind the puts: {path name case
# threads on off}.
set pathRows {}
set givenThreads [expr {[info exists ::env(VEX_THREADS)] ? $::env(VEX_THREADS) : ""}]
proc setThreads {n} {
    if {$n eq ""} {
        unset -nocomplain ::env(VEX_THREADS)
    } else {
        set ::env(VEX_THREADS) $n
    }
}
if {$withPaths} {
    foreach p $fastPaths {
        lassign $p word pathName keys
        foreach key $keys {
            if {$key ni $caseKeys} {
                continue
            }
            set c [lsearch -inline -index 0 $cases $key]
            set raw [lindex $c 2]
            foreach threads [expr {$word eq "threads" ? [list $givenThreads] : [list $givenThreads 1]}] {
                setThreads $threads
                lassign [timePair $raw $raw {unset -nocomplain ::env(VEX_FAST_PATHS_OFF)} \
                        [list set ::env(VEX_FAST_PATHS_OFF) $word]] on off
                unset -nocomplain ::env(VEX_FAST_PATHS_OFF)
                lappend pathRows [list $pathName [lindex $c 1] \
                        [expr {$threads eq "" ? "default" : $threads}] $on $off]
            }
            setThreads $givenThreads
        }
    }
}

set mpx [expr {double($size) * $size / 1e6}]

# Text of the figures; empty where a side failed.
proc ms {us} {
    if {$us eq ""} {
        return ""
    }
    set v [expr {$us / 1000.0}]
    return [format [expr {$v < 10 ? "%.2f" : "%.1f"}] $v]
}
# The same to the microsecond below a millisecond, for the floor table,
# whose differences are small.
proc fineMs {us} {
    if {$us eq "" || abs($us) >= 1000} {
        return [ms $us]
    }
    return [format %.3f [expr {$us / 1000.0}]]
}
proc ratio {a b} {
    if {$a eq "" || $b eq "" || $b == 0} {
        return ""
    }
    return [format %.2f [expr {double($a) / $b}]]
}
proc rate {us} {
    if {$us eq "" || $us == 0} {
        return ""
    }
    return [format %.1f [expr {$::mpx / ($us / 1e6)}]]
}
proc mib {b} {
    if {$b eq ""} {
        return ""
    }
    return [format %.1f [expr {$b / 1048576.0}]]
}

set threads [expr {[info exists ::env(VEX_THREADS)] ? $::env(VEX_THREADS) : "default"}]
if {$csv} {
    foreach r $rows {
        lassign $r name mr mt memRaw memTk check mf mff
        puts "$size,\"$name\",[ms $mr],[ms $mt],[ratio $mr $mt],[rate $mr],[mib $memRaw],[mib $memTk],[ratio $memRaw $memTk],$check,[ms $mf],[ms $mff]"
    }
    foreach r $pathRows {
        lassign $r pathName name threads on off
        puts "$size,\"$pathName off: $name, threads $threads\",[ms $on],[ms $off],[ratio $off $on],,,,,path,,"
    }
    foreach n $notes {
        puts stderr "warning: $n"
    }
} else {
    puts "vex::raw benchmark: ${size}x$size, median of $runs runs after one warm-up,\
            Tk [package present Tk], [exec nproc] cores, VEX_THREADS $threads"
    puts ""
    set fmt "%-34s %9s %9s %7s %9s %9s %9s %7s %7s"
    puts [format $fmt case "RAW ms" "Tk ms" RAW/Tk "RAW Mpx/s" "RAW MiB" "Tk MiB" mem picture]
    puts [string repeat - 110]
    foreach r $rows {
        lassign $r name mr mt memRaw memTk check
        puts [format $fmt $name [ms $mr] [ms $mt] [ratio $mr $mt] [rate $mr] \
                [mib $memRaw] [mib $memTk] [ratio $memRaw $memTk] $check]
    }
    puts ""
    puts "MiB: peak resident memory of the read (or write) above the process before it."
    if {[llength $floorRows]} {
        puts ""
        puts "The floor: Tk's own part of a file read, which no format avoids (the file"
        puts "opened, the new photo sized, the RAW side's very pixels put in its very"
        puts "blocks, and Tk's work after each put), timed as further sides; \"+file\" is"
        puts "the floor after every byte of the RAW file is read (positional reads into"
        puts "one 256 KiB buffer), which a read that measures its range cannot avoid."
        puts "\"own\" is a side's time above the floor; \"compute\" RAW's above floor+file."
        puts "Tk's PPM reader puts blocks of its own layout, from a file 1/2 to 1/4 the size."
        set fmt "%-34s %7s %7s %7s %7s %7s %7s %7s %7s"
        puts [format $fmt case "RAW ms" "Tk ms" floor +file "RAW own" compute "Tk own" own/own]
        puts [string repeat - 98]
        foreach r $floorRows {
            lassign $r name mr mt mf mff
            set ownRaw [expr {$mr ne "" && $mf ne "" ? $mr - $mf : ""}]
            set compute [expr {$mr ne "" && $mff ne "" ? $mr - $mff : ""}]
            set ownTk [expr {$mt ne "" && $mf ne "" ? $mt - $mf : ""}]
            set own ""
            if {$ownTk ne "" && $ownTk > 0} {
                set own [ratio $ownRaw $ownTk]
            }
            puts [format $fmt $name [fineMs $mr] [fineMs $mt] [fineMs $mf] [fineMs $mff] \
                    [fineMs $ownRaw] [fineMs $compute] [fineMs $ownTk] $own]
        }
    }
    if {[llength $pathRows]} {
        puts ""
        set fmt "%-24s %-34s %8s %9s %9s %7s"
        puts [format $fmt "fast path" case threads "on ms" "off ms" off/on]
        puts [string repeat - 96]
        foreach r $pathRows {
            lassign $r pathName name threads on off
            puts [format $fmt $pathName $name $threads [ms $on] [ms $off] [ratio $off $on]]
        }
    }
    foreach n $notes {
        puts "warning: $n"
    }
}
exit 0
