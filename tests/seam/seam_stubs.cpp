/*
 * seam_stubs.cpp --
 *
 *	Sets and restores tclStubsPtr, the pointer through which the code
 *	under test reaches Tcl.
 */

#include "seam_stubs.h"

namespace seam {
namespace detail {

const void *tclStubs() {
    return tclStubsPtr;
}

bool bindTclStubs(Tcl_Interp *interp) {
    return Tcl_InitStubs(interp, "8.6", 0) != nullptr;
}

void restoreTclStubs(const void *saved) {
    tclStubsPtr = static_cast<const TclStubs *>(saved);
}

} // namespace detail
} // namespace seam
