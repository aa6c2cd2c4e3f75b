# The timing half of the benchmark: RAW against Tk's own formats, case by
# case, in this one wish process.  bench/run.sh makes the images and calls
#
#   wish bench.tcl LIBDIR FOLDER SIZE RUNS CSV
#
# Each case runs once on each side as a warm-up (whose pictures are also
# compared, so that a ratio is never shown for a wrong picture without a
# warning), then RUNS times alternating RAW and Tk.  A run is timed with
# clock microseconds around the command alone; images and output files are
# deleted between runs.  The figures are medians.  The peak memory of a
# float grey read comes from peak_mem.tcl in a fresh wish.

lassign $argv libDir D size runs csv
set auto_path [linsert $auto_path 0 $libDir]
package require Tk
wm withdraw .
package require vex::raw

source [file join [file dirname [file normalize [info script]]] cases.tcl]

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

# Times one case; returns the RAW and Tk medians in microseconds (an empty
# median for a side that failed).
proc timeCase {raw tk} {
    set tr {}
    set tt {}
    for {set i 0} {$i < $::runs} {incr i} {
        foreach side {raw tk} {
            if {[catch {timeOnce [set $side]} t]} {
                set t ""
            }
            lappend t[string index $side 0] $t
            cleanUp
        }
    }
    set result {}
    foreach l [list $tr $tt] {
        lappend result [expr {"" in $l ? "" : [median $l]}]
    }
    return $result
}

# Peak memory of a float grey read, in a fresh wish.
proc peakMemory {} {
    set here [file dirname [file normalize [info script]]]
    if {[catch {exec [info nameofexecutable] [file join $here peak_mem.tcl] \
            $::libDir $::D/gf.raw} out]} {
        return [list "" 1 "run failed: $out"]
    }
    lassign $out baseline peak reset w h
    set note ""
    if {$w != $::size || $h != $::size} {
        set note "the read gave a ${w}x$h photo"
    }
    return [list [expr {$peak - $baseline}] $reset $note]
}

# Figures -----------------------------------------------------------------

set ::src [image create photo -file $D/rgb.ppm -format ppm]
set mem [peakMemory]
set rows {}
set notes {}
foreach c $cases {
    lassign $c key name raw tk check
    set problems [warmUp $raw $tk $check]
    foreach p $problems {
        lappend notes "$name: $p"
    }
    lassign [timeCase $raw $tk] mr mt
    lappend rows [list $name $mr $mt [expr {[llength $problems] ? "CHECK" : "ok"}]]
}

set mpx [expr {double($size) * $size / 1e6}]
set bound [expr {4 * $size * $size + 4 * $size + 4 * $size * $size}]
lassign $mem peakBytes reset memNote
if {$memNote ne ""} {
    lappend notes "peak memory: $memNote"
}
if {$peakBytes ne "" && !$reset} {
    lappend notes "peak memory: the high-water mark could not be reset; the figure includes start-up"
}

# Text of the figures; empty where a side failed.
proc ms {us} {
    if {$us eq ""} {
        return ""
    }
    return [format %.1f [expr {$us / 1000.0}]]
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

if {$csv} {
    puts "case,unit,raw,reference,ratio,raw_mpx_per_s,picture"
    foreach r $rows {
        lassign $r name mr mt check
        puts "\"$name\",ms,[ms $mr],[ms $mt],[ratio $mr $mt],[rate $mr],$check"
    }
    puts "\"peak RSS of float grey read vs lower bound\",MiB,[mib $peakBytes],[mib $bound],[ratio $peakBytes $bound],,[expr {$memNote eq "" ? "ok" : "CHECK"}]"
    foreach n $notes {
        puts stderr "warning: $n"
    }
} else {
    puts "vex::raw benchmark: ${size}x$size, median of $runs runs after one warm-up,\
            Tk [package present Tk], [exec nproc] cores"
    puts ""
    set fmt "%-34s %9s %9s %7s %10s %8s"
    puts [format $fmt case "RAW ms" "Tk ms" RAW/Tk "RAW Mpx/s" picture]
    puts [string repeat - 82]
    foreach r $rows {
        lassign $r name mr mt check
        puts [format $fmt $name [ms $mr] [ms $mt] [ratio $mr $mt] [rate $mr] $check]
    }
    puts ""
    puts [format "peak RSS of a float grey read: %s MiB; lower bound %s MiB\
            (samples + one row + Tk's 4 bytes/pixel); ratio %s" \
            [mib $peakBytes] [mib $bound] [ratio $peakBytes $bound]]
    foreach n $notes {
        puts "warning: $n"
    }
}
exit 0
