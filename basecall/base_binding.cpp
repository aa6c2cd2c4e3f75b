/*
 * base_binding.cpp --
 *
 *	Binds the operation table of vex::base: the table is the client data
 *	that the base library provides its package with.
 */

#include "base_binding.h"

namespace vexraw {

const TkvexStubs *tkvexStubsPtr = nullptr;

/*
 *----------------------------------------------------------------------
 * Tkvex_InitStubs --
 *	Requires vex::base and binds its operation table. Returns the version
 *	bound, or null: with Tcl's package message when the package cannot be
 *	had, with no message when it was provided without a table. Only a
 *	successful binding writes tkvexStubsPtr.
 *----------------------------------------------------------------------
 */
const char *Tkvex_InitStubs(Tcl_Interp *interp, const char *version, int exact) {
    void *clientData = nullptr;
    const char *actual = Tcl_PkgRequireEx(interp, "vex::base", version, exact, &clientData);
    if (actual == nullptr) {
	return nullptr;
    }
    if (clientData == nullptr) {
	return nullptr;
    }
    tkvexStubsPtr = static_cast<const TkvexStubs *>(clientData);
    return actual;
}

} // namespace vexraw
