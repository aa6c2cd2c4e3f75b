/*
 * package_init.cpp -- placeholder until the entry points land.
 */

#include "base_binding.h"
#include "format_procs.h"

using namespace vexraw;

extern "C" {

DLLEXPORT int Tkvexraw_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.3", 0) == nullptr || Tk_InitStubs(interp, "8.3", 0) == nullptr
	    || Tkvex_InitStubs(interp, "1.4.2", 0) == nullptr) {
	return TCL_ERROR;
    }
    Tk_CreatePhotoImageFormat(&format);
    return Tcl_PkgProvideEx(interp, "vex::raw", "1.4.2", nullptr) == TCL_OK ? TCL_OK : TCL_ERROR;
}

DLLEXPORT int Tkvexraw_SafeInit(Tcl_Interp *interp) {
    return Tkvexraw_Init(interp);
}

}
