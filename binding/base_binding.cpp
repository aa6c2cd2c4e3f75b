/*
 * base_binding.cpp --
 *
 *	Binds the operation table of vex::base.
 */

#include "base_binding.h"

namespace vexraw {

// Null until Tkvex_InitStubs succeeds, which must come before any use of the table; a failed call
// keeps the earlier pointer.
const TkvexStubs *tkvexStubsPtr = nullptr;

const char *Tkvex_InitStubs(Tcl_Interp *interp, const char *version, int exact) {
    void *clientData = nullptr;
    const char *actual = Tcl_PkgRequireEx(interp, "vex::base", version, exact, &clientData);
    // A package found without client data also fails, though Tcl reports no error for it.
    if (actual == nullptr || clientData == nullptr) {
	return nullptr;
    }
    tkvexStubsPtr = static_cast<const TkvexStubs *>(clientData);
    return actual;
}

} // namespace vexraw
