/*
 * common_read.h --
 *
 *	The reader core behind ChnRead and ObjRead.
 */

#ifndef VEXRAW_COMMON_READ_H
#define VEXRAW_COMMON_READ_H

#include <tcl.h>
#include <tk.h>

#include "../base/vexbase.h"

namespace vexraw {

/*
 * Reads one RAW image from the handle and puts the region of width by
 * height pixels at (srcX, srcY) into the photo at (destX, destY). Returns
 * TCL_OK or TCL_ERROR with a message in the interpreter result.
 */
int CommonRead(Tcl_Interp *interp, StreamHandle *handle, const char *fileName,
	Tcl_Obj *formatObj, Tk_PhotoHandle photo, int destX, int destY,
	int width, int height, int srcX, int srcY);

} // namespace vexraw

#endif
