/*
 * region_arg.h --
 *
 *	The -region value of the kept image's subcommands.
 */

#ifndef VEXRAW_REGION_ARG_H
#define VEXRAW_REGION_ARG_H

#include <tcl.h>

#include "kept_image.h"

namespace vexraw {

/*
 * A region {x0 y0 x1 y1} inside the image, of one pixel or more, into
 * *r. Returns TCL_OK, or TCL_ERROR with badValue's message for -region.
 */
int getRegion(Tcl_Interp *interp, const KeptImage &img, Tcl_Obj *obj, Region *r);

} // namespace vexraw

#endif
