/*
 * interface.h --
 *
 *	The Tcl interface to RAW data in the namespace ::vex::raw: info,
 *	load and the commands that load makes.
 */

#ifndef VEXRAW_INTERFACE_H
#define VEXRAW_INTERFACE_H

#include <tcl.h>

namespace vexraw {

/* Creates ::vex::raw::info and ::vex::raw::load. Returns TCL_OK. */
int CreateInterfaceCommands(Tcl_Interp *interp);

} // namespace vexraw

#endif
