# The benchmarks' reading of the process's own memory figures.

# The value of one "Key:   N kB" line of /proc/self/status, in bytes.
proc statusBytes {key} {
    set f [open /proc/self/status r]
    set text [read $f]
    close $f
    if {![regexp -line "^${key}:\\s+(\\d+) kB" $text -> kb]} {
	error "no $key in /proc/self/status"
    }
    return [expr {$kb * 1024}]
}
