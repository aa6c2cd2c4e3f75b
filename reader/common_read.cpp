/*
 * common_read.cpp -- placeholder until the reader lands.
 */

#include "common_read.h"

#include "../description/format_opts.h"

namespace vexraw {

int CommonRead(Tcl_Interp *interp, StreamHandle *, const char *, Tcl_Obj *formatObj,
	Tk_PhotoHandle, int, int, int, int, int, int) {
    FormatOpts opts;
    return ParseFormatOpts(interp, formatObj, &opts);
}

} // namespace vexraw
