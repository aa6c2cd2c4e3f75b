/*
 * common_write.h --
 *
 *	The writer core behind ChnWrite and StringWrite.
 */

#ifndef VEXRAW_COMMON_WRITE_H
#define VEXRAW_COMMON_WRITE_H

#include <tcl.h>
#include <tk.h>

#include "../base/vexbase.h"

namespace vexraw {

/*
 * Writes the photo block as a RAW stream (header and 8-bit rows) through
 * the handle, which the caller finishes afterwards. Returns TCL_OK or
 * TCL_ERROR.
 */
int CommonWrite(Tcl_Interp *interp, const char *fileName, Tcl_Obj *formatObj,
	StreamHandle *handle, Tk_PhotoImageBlock *blockPtr);

/*
 * Checks that a channel count has a row layout on writing (1, 3 or 4).
 * Returns TCL_OK, or TCL_ERROR with a message appended to the interpreter
 * result. ChnWrite calls it before it opens its file, CommonWrite before it
 * writes anything.
 */
int CheckWriteChannels(Tcl_Interp *interp, int nchan);

} // namespace vexraw

#endif
