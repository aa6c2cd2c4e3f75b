/*
 * seam_stubs.h --
 *
 *	Binding of Tcl's stub table for the code under test, which calls Tcl
 *	through it; seam_stubs.cpp is the one file of the seam built with
 *	USE_TCL_STUBS.
 */

#ifndef VEXRAW_SEAM_STUBS_H
#define VEXRAW_SEAM_STUBS_H

#include <tcl.h>

namespace seam {
namespace detail {

const void *tclStubs();
bool bindTclStubs(Tcl_Interp *interp);
void restoreTclStubs(const void *saved);

} // namespace detail
} // namespace seam

#endif
