/*
 * base_init.cpp --
 *
 *	Entry points of vex::base: bind Tcl and Tk, provide the package with
 *	its operation table as client data.
 */

#include "base_table.h"

extern "C" {

/*
 *----------------------------------------------------------------------
 * Tkvexbase_Init --
 *	Binds the stub tables of Tcl and Tk and provides vex::base.
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's message.
 *----------------------------------------------------------------------
 */
DLLEXPORT int Tkvexbase_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.3", 0) == nullptr || Tk_InitStubs(interp, "8.3", 0) == nullptr) {
	return TCL_ERROR;
    }
    return Tcl_PkgProvideEx(interp, "vex::base", VEXBASE_VERSION,
	    const_cast<TkvexStubs *>(&vexbase::baseTable()));
}

/*
 *----------------------------------------------------------------------
 * Tkvexbase_SafeInit --
 *	The same for a safe interpreter: nothing here is unsafe.
 *----------------------------------------------------------------------
 */
DLLEXPORT int Tkvexbase_SafeInit(Tcl_Interp *interp) {
    return Tkvexbase_Init(interp);
}

}
