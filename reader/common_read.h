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
#include "../description/format_opts.h"

namespace vexraw {

int CommonRead(Tcl_Interp *interp, StreamHandle *handle, const char *fileName,
	const FormatOpts *opts, Tk_PhotoHandle photo, int destX, int destY,
	int width, int height, int srcX, int srcY);

} // namespace vexraw

#endif
