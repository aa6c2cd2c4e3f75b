#!/usr/bin/python3
"""Writes interface/colormap_tables.cpp: the 256-entry colour maps of
vex::raw::load's map, taken from the tables that Debian's
python3-matplotlib ships (its listed maps are the published 256-entry
tables; coolwarm is Moreland's diverging map as matplotlib samples it at
256 points). Run once when the list changes; the output is committed, so
that a build needs no matplotlib.

    /usr/bin/python3 scripts/make_colormaps.py > interface/colormap_tables.cpp
"""
import sys

import matplotlib
import numpy as np

# The one-channel maps after grey, in the order the manual lists them; each
# is listed again reversed (NAME_r) after grey_r.
NAMES = ["viridis", "magma", "inferno", "plasma", "cividis", "turbo", "twilight", "coolwarm"]


def table(name):
    cmap = matplotlib.colormaps[name].resampled(256)
    rgba = cmap(np.arange(256))
    return np.rint(rgba[:, :3] * 255.0).astype(int)


GREY_RAMP = """/* The grey ramp, which grey_r reads from its end (grey itself needs no
 * table). */
struct GreyRamp {
    unsigned char rgb[256][3];
    constexpr GreyRamp() : rgb() {
\tfor (int i = 0; i < 256; i++) {
\t    rgb[i][0] = rgb[i][1] = rgb[i][2] = static_cast<unsigned char>(i);
\t}
    }
};
constexpr GreyRamp greyRamp;

"""


def read_from_end(name):
    """True when matplotlib's NAME_r is NAME read from its end, which map then
    does; otherwise (twilight, resampled from 510 entries) NAME_r has its own
    table."""
    return np.array_equal(table(name + "_r"), table(name)[::-1])


def write_table(out, name, rows):
    out.write("const unsigned char %sTable[256][3] = {\n" % name)
    for i in range(0, 256, 4):
        out.write("    " + " ".join("{%d, %d, %d}," % tuple(rows[j]) for j in range(i, i + 4)) + "\n")
    out.write("};\n\n")


def main():
    out = sys.stdout
    out.write("/*\n * colormap_tables.cpp --\n *\n"
              " *\tThe colour maps of map, 256 RGB entries each, written by\n"
              " *\tscripts/make_colormaps.py from matplotlib %s. Do not edit.\n */\n\n"
              % matplotlib.__version__)
    out.write('#include "colormaps.h"\n\nnamespace vexraw {\n\nnamespace {\n\n')
    for name in NAMES:
        write_table(out, name, table(name))
    for name in NAMES:
        if not read_from_end(name):
            write_table(out, name + "_r", table(name + "_r"))
    out.write(GREY_RAMP)
    out.write("} // namespace\n\nconst Colormap colormaps[] = {\n    {\"grey\", nullptr, false},\n")
    for name in NAMES:
        out.write("    {\"%s\", %sTable, false},\n" % (name, name))
    out.write("    {\"grey_r\", greyRamp.rgb, true},\n")
    for name in NAMES:
        if read_from_end(name):
            out.write("    {\"%s_r\", %sTable, true},\n" % (name, name))
        else:
            out.write("    {\"%s_r\", %s_rTable, false},\n" % (name, name))
    out.write("    {nullptr, nullptr, false},\n};\n\nconst int colormapCount = %d;\n\n} // namespace vexraw\n"
              % (2 * (len(NAMES) + 1)))


if __name__ == "__main__":
    main()
