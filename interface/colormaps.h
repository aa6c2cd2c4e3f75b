/*
 * colormaps.h --
 *
 *	The colour maps that map shows one channel through: grey (no table)
 *	and 256-entry RGB tables (colormap_tables.cpp, generated).
 */

#ifndef VEXRAW_COLORMAPS_H
#define VEXRAW_COLORMAPS_H

namespace vexraw {

struct Colormap {
    const char *name;
    const unsigned char (*rgb)[3]; /* 256 entries; null for grey */
    bool reversed;                 /* the table read from its end: matplotlib's NAME_r */
};

/* grey first, then the tables, in the order the manual lists them; an
 * entry of null name ends the list (Tcl_GetIndexFromObjStruct's end). */
extern const Colormap colormaps[];
extern const int colormapCount;

} // namespace vexraw

#endif
