/*
 * package_init.cpp --
 *
 *	The two entry points through which an interpreter initialises the
 *	library: bind Tcl, Tk and vex::base, register the "raw" photo format,
 *	provide vex::raw.
 */

#include "../basecall/base_binding.h"
#include "../interface/interface.h"
#include "format_procs.h"

using namespace vexraw;

extern "C" {

/*
 *----------------------------------------------------------------------
 * Tkvexraw_Init --
 *	Binds the three tables, registers the format record and provides
 *	vex::raw at the release of the base library it is built with (one
 *	release number for both). Returns TCL_OK, or TCL_ERROR at the first step that
 *	fails, with that step's message (if any) and no later step run. Every
 *	call runs every step again: the tables are the same each time, and Tk
 *	keeps the newest registration of a format name.
 *----------------------------------------------------------------------
 */
DLLEXPORT int Tkvexraw_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.3", 0) == nullptr) {
	return TCL_ERROR;
    }
    if (Tk_InitStubs(interp, "8.3", 0) == nullptr) {
	return TCL_ERROR;
    }
    if (Tkvex_InitStubs(interp, VEXBASE_VERSION, 0) == nullptr) {
	return TCL_ERROR;
    }
    Tk_CreatePhotoImageFormat(&format);
    if (CreateInterfaceCommands(interp) != TCL_OK) {
	return TCL_ERROR;
    }
    if (Tcl_PkgProvideEx(interp, "vex::raw", VEXBASE_VERSION, nullptr) != TCL_OK) {
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * Tkvexraw_SafeInit --
 *	A safe interpreter gets the same package and format; Tk itself keeps
 *	a safe interpreter's photos away from files.
 *----------------------------------------------------------------------
 */
DLLEXPORT int Tkvexraw_SafeInit(Tcl_Interp *interp) {
    return Tkvexraw_Init(interp);
}

}
