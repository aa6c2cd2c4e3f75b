/*
 * common_write.cpp -- placeholder until the writer lands.
 */

#include "common_write.h"

#include "../description/format_opts.h"

namespace vexraw {

int CommonWrite(Tcl_Interp *interp, const char *, Tcl_Obj *formatObj, StreamHandle *,
	Tk_PhotoImageBlock *) {
    FormatOpts opts;
    return ParseFormatOpts(interp, formatObj, &opts);
}

int CheckWriteChannels(Tcl_Interp *, int nchan) {
    return (nchan == 1 || nchan == 3 || nchan == 4) ? TCL_OK : TCL_ERROR;
}

} // namespace vexraw
