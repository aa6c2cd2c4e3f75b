# The figures of bench/open.sh: lib folder, work folder, dense megabytes.
lassign $argv lib work denseMB
set auto_path [linsert $auto_path 0 $lib]
package require vex::raw
wm withdraw .

# Milliseconds a script takes, once.
proc ms {script} {
    set t0 [clock microseconds]
    uplevel 1 $script
    expr {([clock microseconds] - $t0) / 1000.0}
}
# The best of n runs, in milliseconds.
proc best {n script} {
    set b Inf
    for {set i 0} {$i < $n} {incr i} {
	set b [expr {min($b, [uplevel 1 [list ms $script]])}]
    }
    return $b
}
proc rssMB {} {
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp {VmRSS:\s+(\d+)} $text -> kb
    expr {$kb / 1024.0}
}

# The dense file: 4096-float rows of a pattern, denseMB megabytes.
set dense [file join $work dense.f32]
set rows [expr {$denseMB * 64}]
set chunk ""
for {set i 0} {$i < 64} {incr i} {
    set values {}
    for {set x 0} {$x < 4096} {incr x} {
	lappend values [expr {sin($x * 0.01 + $i) * 1000}]
    }
    append chunk [binary format r* $values]
}
set f [open $dense wb]
for {set i 0} {$i < $denseMB} {incr i} {
    puts -nonewline $f $chunk
}
close $f
set layout [list -useheader 0 -width 4096 -height $rows -pixeltype float]
exec cat $dense > /dev/null
set tCat [best 3 {exec cat $dense > /dev/null}]
set d [vex::raw::open $dense {*}$layout]
proc passDone {args} {set ::passEnd $args}
set tPass Inf
for {set i 0} {$i < 3} {incr i} {
    set t [ms {
	$d stats -command passDone
	vwait ::passEnd
    }]
    set tPass [expr {min($tPass, $t)}]
}
$d destroy
# Each overview by an image opened afresh: neither its blocks nor its
# plane's range are in the cache, so the one pass measures both.
image create photo p
set tOverview Inf
for {set i 0} {$i < 3} {incr i} {
    set d [vex::raw::open $dense {*}$layout]
    set tOverview [expr {min($tOverview, [ms {$d map p -subsample 16 -average 1}])}]
    $d destroy
}
# The same pass as a job (map ... -command): the time to its callback,
# and the time the call takes to return.
set tOverviewJob Inf
set tReturn Inf
for {set i 0} {$i < 3} {incr i} {
    set d [vex::raw::open $dense {*}$layout]
    set t [ms {
	set r [ms {$d map p -subsample 16 -average 1 -command passDone}]
	vwait ::passEnd
    }]
    set tOverviewJob [expr {min($tOverviewJob, $t)}]
    set tReturn [expr {min($tReturn, $r)}]
    $d destroy
}
# The plane many times the cache (-cache 64: 16 times for 1 GiB): every
# level that fits, made by one pass of overviews, the range measured in it;
# then the same as a job (overviews -command).
set tLevels Inf
set tLevelsJob Inf
for {set i 0} {$i < 3} {incr i} {
    set d [vex::raw::open $dense {*}$layout -cache 64]
    set tLevels [expr {min($tLevels, [ms {set levels [$d overviews]}])}]
    $d destroy
    set d [vex::raw::open $dense {*}$layout -cache 64]
    set tLevelsJob [expr {min($tLevelsJob, [ms {$d overviews -command passDone; vwait ::passEnd}])}]
    $d destroy
}
puts [format "dense %d MB: cat %.1f ms (%.2f GB/s); stats -command %.1f ms (%.2f x cat's rate); overview 1:16 %.1f ms (%.2f x)" \
    $denseMB $tCat [expr {$denseMB / 1024.0 / $tCat * 1000}] $tPass [expr {$tCat / $tPass}] \
    $tOverview [expr {$tCat / $tOverview}]]
puts [format "  the same 1:16 as a job (-command): %.1f ms (%.2f x), the call returning in %.2f ms" \
    $tOverviewJob [expr {$tCat / $tOverviewJob}] $tReturn]
puts [format "  plane of 16 x the cache (-cache 64): overviews {%s} in one pass %.1f ms (%.2f x cat's rate); as a job (-command) %.1f ms (%.2f x)" \
    $levels $tLevels [expr {$tCat / $tLevels}] $tLevelsJob [expr {$tCat / $tLevelsJob}]]
file delete $dense

# 100 GiB sparse: 163840 x 163840 floats, stripes of 64 rows every 8192.
set w 163840
set big [file join $work big.f32]
close [open $big w]
exec truncate -s [expr {$w * $w * 4}] $big
set f [open $big r+]
fconfigure $f -translation binary
set stripe [string repeat [binary format r* [lrepeat 1024 0.25 0.75 1.5 3.0]] 40]
for {set y 0} {$y < $w} {incr y 8192} {
    for {set k 0} {$k < 64} {incr k} {
	seek $f [expr {(wide($y + $k) * $w) * 4}]
	puts -nonewline $f $stripe
    }
}
close $f
set bl [list -useheader 0 -width $w -height $w -pixeltype float]
set rss0 [rssMB]
set tFirst [ms {
    set b [vex::raw::open $big {*}$bl]
    set lo [$b percentile 1 -estimate 1]
    set hi [$b percentile 99 -estimate 1]
    if {$lo == $hi} {set hi [expr {$lo + 1}]}
    $b map p -from 81920 81920 82944 82944 -min $lo -max $hi
}]
set tRegion [best 5 {$b map p -from 40000 8192 41024 9216 -min 0 -max 3}]
set pans {}
foreach {x y} {0 0 50000 16384 120000 90000 160000 160000 7 77777} {
    lappend pans [ms {$b map p -from $x $y [expr {min($x + 1024, $w)}] [expr {min($y + 1024, $w)}] -min 0 -max 3}]
}
set tZoom [ms {$b map p -from 0 0 2048 2048 -subsample 2 -min 0 -max 3}]
set tEst [ms {$b stats -estimate 1}]
set rss [rssMB]
puts [format "100 GiB sparse: first picture %.1f ms (target 1000); 1024^2 region through map %.1f ms (target 50)" \
    $tFirst $tRegion]
puts [format "  pan steps %s ms; zoom 1:2 of 2048^2 %.1f ms; stats -estimate %.1f ms" \
    [join [lmap t $pans {format %.1f $t}] " "] $tZoom $tEst]
puts [format "  VmRSS %.0f MB (at the start %.0f MB; target: cache 256 MB + 200 MB)" $rss $rss0]
$b destroy
exit
