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
#include "../description/format_opts.h"

namespace vexraw {

int CommonWrite(Tcl_Interp *interp, const char *fileName, const FormatOpts *opts,
	StreamHandle *handle, Tk_PhotoImageBlock *blockPtr);

int CheckWriteChannels(Tcl_Interp *interp, int nchan);

} // namespace vexraw

#endif
