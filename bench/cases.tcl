# The benchmark's cases, shared by bench.tcl and one_case.tcl.  Each entry:
# key, name, RAW command, Tk command, and how the warm-up is checked:
#   same   the two pictures must agree;
#   gamma  the RAW picture must be Tk's under a gamma of 2.2, give or take 1;
#   src    the RAW side's result, read back, must equal the source photo.
# The commands run at global level and read the image folder ::D, the
# quarter corners ::q1 and ::q2 and the source photo ::src; a read leaves
# its photo in ::img.

set q1 [expr {$size / 4}]
set q2 [expr {$size / 4 + $size / 2}]

set cases [list \
    [list fast "byte grey, fast path" \
        {set ::img [image create photo -file $::D/g8.raw -format {raw -nomap 1}]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} same] \
    [list rgb8 "byte RGB" \
        {set ::img [image create photo -file $::D/rgb8.raw -format raw]} \
        {set ::img [image create photo -file $::D/rgb.ppm -format ppm]} same] \
    [list short "short grey, measured range" \
        {set ::img [image create photo -file $::D/g16.raw -format raw]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} same] \
    [list float "float grey, measured range" \
        {set ::img [image create photo -file $::D/gf.raw -format raw]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} same] \
    [list rgbf "float RGB, measured range" \
        {set ::img [image create photo -file $::D/rgbf.raw -format raw]} \
        {set ::img [image create photo -file $::D/rgb.ppm -format ppm]} same] \
    [list gamma "float grey, -gamma 2.2" \
        {set ::img [image create photo -file $::D/gf.raw -format {raw -gamma 2.2}]} \
        {set ::img [image create photo -file $::D/g.pgm -format ppm]} gamma] \
    [list bottomup "float grey, bottom-up, -from 1/4" \
        {set ::img [image create photo]
         $::img read $::D/gfbu.raw -format raw -from $::q1 $::q1 $::q2 $::q2} \
        {set ::img [image create photo]
         $::img read $::D/g.pgm -format ppm -from $::q1 $::q1 $::q2 $::q2} same] \
    [list write "write RGB" \
        {$::src write $::D/x.raw -format {raw -nchan 3}} \
        {$::src write $::D/x.ppm -format ppm} src] \
    [list string "string RGB, round trip" \
        {set ::img [image create photo -data [$::src data -format {raw -nchan 3}] -format raw]} \
        {set ::img [image create photo -data [$::src data -format png] -format png]} src] \
]
