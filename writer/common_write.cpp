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

} // namespace vexraw
