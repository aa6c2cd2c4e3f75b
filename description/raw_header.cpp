/*
 * raw_header.cpp -- placeholder until the header match lands.
 */

#include "raw_header.h"

#include "format_opts.h"

namespace vexraw {

int readHeaderLine(Tcl_Interp *, StreamHandle *, char *line) {
    line[0] = '\0';
    return 0;
}

int CommonMatch(Tcl_Interp *interp, StreamHandle *, Tcl_Obj *formatObj, int *widthPtr,
	int *heightPtr, RawDescriptor *) {
    FormatOpts opts;
    if (ParseFormatOpts(interp, formatObj, &opts) != TCL_OK) {
	return 1;
    }
    *widthPtr = 0;
    *heightPtr = 0;
    return 0;
}

void rawClose(RawDescriptor *desc, uint8_t keepPixbuf) {
    if (!keepPixbuf && desc->pixbuf) {
	Tcl_Free(reinterpret_cast<char *>(desc->pixbuf));
    }
    if (desc->floatBuf) Tcl_Free(reinterpret_cast<char *>(desc->floatBuf));
    if (desc->ushortBuf) Tcl_Free(reinterpret_cast<char *>(desc->ushortBuf));
    if (desc->ubyteBuf) Tcl_Free(reinterpret_cast<char *>(desc->ubyteBuf));
}

} // namespace vexraw
