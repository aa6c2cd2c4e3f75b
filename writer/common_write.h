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

} // namespace vexraw

#endif
