# The benchmarks' reading of the process's own memory figures, and the
# reset of its high-water mark.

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

# Resets the high-water mark (VmHWM) to the resident size, where the kernel
# allows it (clear_refs 5). Returns 1 when it could, else 0.
proc resetPeak {} {
    return [expr {![catch {
	set f [open /proc/self/clear_refs w]
	puts -nonewline $f 5
	close $f
    }]}]
}
