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

# The one-channel maps after grey, in the order the manual lists them.
NAMES = ["viridis", "magma", "inferno", "plasma", "cividis", "turbo", "twilight", "coolwarm"]


def table(name):
    cmap = matplotlib.colormaps[name].resampled(256)
    rgba = cmap(np.arange(256))
    return np.rint(rgba[:, :3] * 255.0).astype(int)


def main():
    out = sys.stdout
    out.write("/*\n * colormap_tables.cpp --\n *\n"
              " *\tThe colour maps of map, 256 RGB entries each, written by\n"
              " *\tscripts/make_colormaps.py from matplotlib %s. Do not edit.\n */\n\n"
              % matplotlib.__version__)
    out.write('#include "colormaps.h"\n\nnamespace vexraw {\n\nnamespace {\n\n')
    for name in NAMES:
        rows = table(name)
        out.write("const unsigned char %sTable[256][3] = {\n" % name)
        for i in range(0, 256, 4):
            out.write("    " + " ".join("{%d, %d, %d}," % tuple(rows[j]) for j in range(i, i + 4)) + "\n")
        out.write("};\n\n")
    out.write("} // namespace\n\nconst Colormap colormaps[] = {\n    {\"grey\", nullptr},\n")
    for name in NAMES:
        out.write("    {\"%s\", %sTable},\n" % (name, name))
    out.write("    {nullptr, nullptr},\n};\n\nconst int colormapCount = %d;\n\n} // namespace vexraw\n"
              % (len(NAMES) + 1))


if __name__ == "__main__":
    main()
