/*
 * interface.h --
 *
 *	The Tcl interface to RAW data in the namespace ::vex::raw: info,
 *	load, colormaps and the commands that load makes.
 */

#ifndef VEXRAW_INTERFACE_H
#define VEXRAW_INTERFACE_H

#include <tcl.h>

namespace vexraw {

/*
 * Creates ::vex::raw::info, ::vex::raw::load and ::vex::raw::colormaps.
 * Returns TCL_OK, or TCL_ERROR when the namespace cannot be made.
 */
int CreateInterfaceCommands(Tcl_Interp *interp);

} // namespace vexraw

#endif
