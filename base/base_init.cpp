/*
 * base_init.cpp --
 *
 *	Entry points of vex::base. (Placeholder: the operations arrive with
 *	the base library's streams and codec.)
 */

#include "base_table.h"

namespace vexbase {

const TkvexStubs &baseTable() {
    static const TkvexStubs table = {VEXBASE_MAGIC, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	{}, nullptr, nullptr};
    return table;
}

} // namespace vexbase

extern "C" {

DLLEXPORT int Tkvexbase_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.3", 0) == nullptr || Tk_InitStubs(interp, "8.3", 0) == nullptr) {
	return TCL_ERROR;
    }
    return Tcl_PkgProvideEx(interp, "vex::base", VEXBASE_VERSION,
	    const_cast<TkvexStubs *>(&vexbase::baseTable()));
}

DLLEXPORT int Tkvexbase_SafeInit(Tcl_Interp *interp) {
    return Tkvexbase_Init(interp);
}

}
