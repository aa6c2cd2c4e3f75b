# The benchmark's cases, shared by bench.tcl, one_case.tcl and peak_mem.tcl.
# Each entry: key, name, RAW command, Tk command, how the warm-up is
# checked, and the image files the case reads:
#   same   the two pictures must agree;
#   gamma  the RAW picture must be Tk's under a gamma of 2.2, give or take 1;
#   src    the RAW side's result, read back, must equal the source photo.
# The commands run at global level and read the image folder ::D, the
# quarter corners ::q1 and ::q2, the source photo ::src and the string data
# of caseData; a read leaves its photo in ::img.

set q1 [expr {$size / 4}]
set q2 [expr {$size / 4 + $size / 2}]

set cases [list \
    [list fast "byte grey, -nomap 1" \
        {set ::img [image create photo -file $::D/g8.raw -format {raw -nomap 1}]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} same {g8.raw g.pgm}] \
    [list byte "byte grey" \
        {set ::img [image create photo -file $::D/g8.raw -format raw]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} same {g8.raw g.pgm}] \
    [list rgb8 "byte RGB" \
        {set ::img [image create photo -file $::D/rgb8.raw -format raw]} \
        {set ::img [image create photo -file $::D/rgb.ppm -format ppm]} same {rgb8.raw rgb.ppm}] \
    [list short "short grey, measured range" \
        {set ::img [image create photo -file $::D/g16.raw -format raw]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} same {g16.raw g.pgm}] \
    [list float "float grey, measured range" \
        {set ::img [image create photo -file $::D/gf.raw -format raw]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} same {gf.raw g.pgm}] \
    [list rgbf "float RGB, measured range" \
        {set ::img [image create photo -file $::D/rgbf.raw -format raw]} \
        {set ::img [image create photo -file $::D/rgb.ppm -format ppm]} same {rgbf.raw rgb.ppm}] \
    [list gamma "float grey, -gamma 2.2" \
        {set ::img [image create photo -file $::D/gf.raw -format {raw -gamma 2.2}]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} gamma {gf.raw g.pgm}] \
    [list sgamma "short grey, -gamma 2.2" \
        {set ::img [image create photo -file $::D/g16.raw -format {raw -gamma 2.2}]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} gamma {g16.raw g.pgm}] \
    [list rgbfgamma "float RGB, -gamma 2.2" \
        {set ::img [image create photo -file $::D/rgbf.raw -format {raw -gamma 2.2}]} \
        {set ::img [image create photo -file $::D/rgb.ppm -format ppm]} gamma {rgbf.raw rgb.ppm}] \
    [list bottomup "float grey, bottom-up, -from 1/4" \
        {set ::img [image create photo]
         $::img read $::D/gfbu.raw -format raw -from $::q1 $::q1 $::q2 $::q2} \
        {set ::img [image create photo]
         $::img read $::D/g.pgm -format ppm -from $::q1 $::q1 $::q2 $::q2} same {gfbu.raw g.pgm}] \
    [list bytes "float grey, -data bytes" \
        {set ::img [image create photo -data [caseData gf.raw] -format {raw -uuencode 0}]} \
        {set ::img [image create photo -data [caseData g.pgm] -format ppm]} same {gf.raw g.pgm}] \
    [list base64 "float grey, -data base64" \
        {set ::img [image create photo -data [caseData gf.raw base64] -format raw]} \
        {set ::img [image create photo -data [caseData g.pgm] -format ppm]} same {gf.raw g.pgm}] \
    [list write "write RGB" \
        {$::src write $::D/x.raw -format {raw -nchan 3}} \
        {$::src write $::D/x.ppm -format ppm} src {rgb.ppm}] \
    [list string "string RGB, round trip" \
        {set ::img [image create photo -data [$::src data -format {raw -nchan 3}] -format raw]} \
        {set ::img [image create photo -data [$::src data -format png] -format png]} src {rgb.ppm}] \
]

# The cases run at a size unless some are named: all up to 4096, beyond it
# the reads of the size targets (a 16384 x 16384 round trip through PNG
# alone would take minutes).
proc defaultCases {size} {
    if {$size <= 4096} {
        return [lmap c $::cases {lindex $c 0}]
    }
    return {fast float rgbf gamma bottomup}
}

# The fast paths that can be turned off, each with the cases that show
# what it gains: VEX_FAST_PATHS_OFF word, name, case keys.
set fastPaths {
    {simd "SIMD lanes (all sets)" {float short}}
    {avx2 "AVX2 and wider lanes" {float gamma short}}
    {avx512 "AVX-512 float lanes" {float rgbf gamma}}
    {short-tables "16-bit gamma tables" {sgamma}}
    {threads "threads" {float rgbf}}
    {huge-pages "huge-page advice" {base64}}
    {read-once "small files read once" {float bottomup}}
}

# The bytes of an image file, or its base64 text, read once and kept, so
# that a string case times the read of the data and not of the file.
proc caseData {file {form bytes}} {
    set key $file/$form
    if {![info exists ::caseDataCache($key)]} {
        set f [open $::D/$file rb]
        set bytes [read $f]
        close $f
        set ::caseDataCache($key) [expr {$form eq "base64" ? [binary encode base64 $bytes] : $bytes}]
    }
    return $::caseDataCache($key)
}

# What a case needs before it runs, made outside what is timed or measured:
# the source photo of a write, and the string data of a read of -data (kept,
# as the timing keeps it).
proc prepareCase {key} {
    if {$key in {write string}} {
        set ::src [image create photo -file $::D/rgb.ppm -format ppm]
    }
    switch -- $key {
        bytes {caseData gf.raw; caseData g.pgm}
        base64 {caseData gf.raw base64; caseData g.pgm}
    }
}

# The floor of the file reads: Tk's own part of a read, which no format
# can avoid (opening the file, sizing the new photo, the puts and Tk's
# scans after them), timed through the benchmark's "floor" format
# (floor_format.cpp), which puts the RAW side's very pixels in its very
# blocks and does nothing else. Each entry: case key, channels, bytes a
# sample, whether the range is measured, whether each sample is mapped
# through the gamma table (floats; shorts use byte tables), whether the
# read is of the central quarter, and the file read.
set floors {
    {fast      1 1 0 0 0 g8.raw}
    {byte      1 1 0 0 0 g8.raw}
    {rgb8      3 1 0 0 0 rgb8.raw}
    {short     1 2 1 0 0 g16.raw}
    {float     1 4 1 0 0 gf.raw}
    {rgbf      3 4 1 0 0 rgbf.raw}
    {gamma     1 4 1 1 0 gf.raw}
    {sgamma    1 2 1 0 0 g16.raw}
    {rgbfgamma 3 4 1 1 0 rgbf.raw}
    {bottomup  1 4 1 0 1 gfbu.raw}
}

# The rows of each put the reader makes for such a read (mapAndPut in
# reader/common_read.cpp, with the pieces of reader/read_tuning.cpp and
# its threads as the environment sets them): pieces of 256 KiB of fetched
# rows, puts of 256 KiB of 8-bit rows, both cut to a sixteenth of a
# worker's share (not below 64 KiB) where threads take part; a measured
# file of at most 4 MiB is read once and its region's rows fetched from
# memory, others with gaps of up to 2 KiB between the region's rows.
# Checked against a debugger's count of the puts at 512 x 512.
proc readerPutRows {size nChans sampleBytes measured gammaLanes quarter} {
    set kib 1024
    set mib [expr {1024 * $kib}]
    set pixelBytes [expr {$nChans * $sampleBytes}]
    set rowBytes [expr {$size * $pixelBytes}]
    set imageBytes [expr {$size * $rowBytes}]
    set clip [expr {$quarter ? $::q2 - $::q1 : $size}]
    set region [expr {$clip * $clip * $pixelBytes}]
    set measuredBytes [expr {$measured ? $imageBytes : 0}]
    set work [expr {$region * ($gammaLanes ? 4 : 1) + $measuredBytes}]
    set threads [expr {min([exec nproc], 8)}]
    if {[info exists ::env(VEX_THREADS)] && [string is integer -strict $::env(VEX_THREADS)]} {
        set threads [expr {max(1, min(64, $::env(VEX_THREADS)))}]
    }
    set workers [expr {$work < 8 * $mib || $work / $mib < 2 ? 1 : min($work / $mib, $threads)}]
    set piece [expr {256 * $kib}]
    set put $piece
    if {$workers > 1} {
        set p [expr {max(64 * $kib, ($region + $measuredBytes) / ($workers * 16))}]
        set piece [expr {min($p, $piece)}]
        set put [expr {min($p, $put)}]
    }
    set span [expr {$clip * $pixelBytes}]
    set inMemory [expr {$measured && $imageBytes <= 4 * $mib}]
    set fetchRow [expr {!$inMemory && $rowBytes - $span <= 2 * $kib ? $rowBytes : $span}]
    if {$fetchRow > $piece} {
        return 1
    }
    set rowsPer [expr {min($piece / $fetchRow, $clip)}]
    set bandOut [expr {$rowsPer * $clip * $nChans}]
    set rows [expr {$bandOut >= $put ? $rowsPer : $rowsPer * ($put / $bandOut)}]
    return [expr {min($rows, $clip)}]
}

# The floor side of a case, or "" for a case without one; with read 1,
# the floor of a reader that sees every byte of its file: the same, after
# reading all of the file in the cheapest way.
proc floorCommand {key {read 0}} {
    set f [lsearch -inline -index 0 $::floors $key]
    if {$f eq ""} {
        return ""
    }
    lassign $f key nChans sampleBytes measured gammaLanes quarter file
    set format [list floor $nChans \
            [readerPutRows $::size $nChans $sampleBytes $measured $gammaLanes $quarter] \
            $::size $::size $read]
    if {$quarter} {
        return "set ::img \[image create photo\]
            \$::img read [list $::D/$file] -format [list $format] -from \$::q1 \$::q1 \$::q2 \$::q2"
    }
    return "set ::img \[image create photo -file [list $::D/$file] -format [list $format]\]"
}
