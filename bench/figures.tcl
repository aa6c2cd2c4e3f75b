# The figures the benchmarks print: the median and the largest of a list
# of times, and the median time of a script.

# The median of a list of numbers; of an even count, the mean of the
# middle two.
proc median {values} {
    set s [lsort -real $values]
    set n [llength $s]
    if {$n % 2} {
	return [lindex $s [expr {$n / 2}]]
    }
    expr {([lindex $s [expr {$n / 2 - 1}]] + [lindex $s [expr {$n / 2}]]) / 2.0}
}

proc maximum {values} {
    lindex [lsort -real $values] end
}

# The median milliseconds of ::runs runs of a script at the global level,
# after a warm-up run; cleanup runs after each run, untimed. Of an even
# count of runs, the upper of the middle two, so that a figure is always
# one run's.
proc timed {script {cleanup {}}} {
    uplevel #0 $script
    uplevel #0 $cleanup
    set times {}
    for {set i 0} {$i < $::runs} {incr i} {
	set t0 [clock microseconds]
	uplevel #0 $script
	lappend times [expr {[clock microseconds] - $t0}]
	uplevel #0 $cleanup
    }
    expr {[lindex [lsort -integer $times] [expr {[llength $times] / 2}]] / 1000.0}
}
