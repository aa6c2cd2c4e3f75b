/*
 * region_arg.cpp --
 *
 *	The -region value of the kept image's subcommands, read in one place
 *	so that every subcommand words it alike.
 */

#include "region_arg.h"

#include <string>

#include "arguments.h"

namespace vexraw {

/*
 * getRegion --
 *	Reads x0 y0 x1 y1 with 0 <= x0 < x1 <= width, 0 <= y0 < y1 <= height.
 *	Returns TCL_OK with *r, or TCL_ERROR with a message and errorCode.
 */
int getRegion(Tcl_Interp *interp, const KeptImage &img, Tcl_Obj *obj, Region *r) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    int c[4];
    bool ok = Tcl_ListObjGetElements(nullptr, obj, &n, &items) == TCL_OK && n == 4;
    for (int i = 0; ok && i < 4; i++) {
	ok = Tcl_GetIntFromObj(nullptr, items[i], &c[i]) == TCL_OK;
    }
    if (!ok || c[0] < 0 || c[1] < 0 || c[0] >= c[2] || c[1] >= c[3] || c[2] > img.desc.width
	    || c[3] > img.desc.height) {
	return badValue(interp, "-region", obj,
		"must be x0 y0 x1 y1 with 0 <= x0 < x1 <= " + std::to_string(img.desc.width)
			+ " and 0 <= y0 < y1 <= " + std::to_string(img.desc.height));
    }
    *r = Region{c[0], c[1], c[2], c[3]};
    return TCL_OK;
}

} // namespace vexraw
