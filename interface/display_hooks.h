/*
 * display_hooks.h --
 *
 *	The two things map asks of Tk besides the base library's photo
 *	calls: the photo of a name and the RGB of a colour name. They go
 *	through this table, so that the test seam and the fuzz targets, which
 *	run without Tk, can answer them.
 */

#ifndef VEXRAW_DISPLAY_HOOKS_H
#define VEXRAW_DISPLAY_HOOKS_H

#include <tcl.h>
#include <tk.h>

namespace vexraw {

struct DisplayHooks {
    /* The photo named, or null with nothing in the result. */
    Tk_PhotoHandle (*findPhoto)(Tcl_Interp *interp, const char *name);
    /* TCL_OK with rgb set, or TCL_ERROR with a message. */
    int (*lookupColor)(Tcl_Interp *interp, const char *name, unsigned char rgb[3]);
};

/* The hooks in force: Tk's, unless a test has set others. */
extern DisplayHooks displayHooks;

} // namespace vexraw

#endif
