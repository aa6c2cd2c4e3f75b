/*
 * raw_header.h --
 *
 *	The description of one RAW image, as its header (or the layout options
 *	of a headerless stream) states it, and the header match.
 */

#ifndef VEXRAW_RAW_HEADER_H
#define VEXRAW_RAW_HEADER_H

#include <cstdint>
#include <tcl.h>

#include "../base/vexbase.h"
#include "format_opts.h"

namespace vexraw {

struct RawDescriptor {
    char magic[4];
    int32_t nChans;
    int32_t width;
    int32_t height;
    int32_t scanOrder;
    int32_t byteOrder;
    int32_t pixelType;
    int64_t headerBytes; /* bytes before the first sample: the header's, or -skip's */
};

enum { HEADER_LINE_SIZE = 100 };

int readHeaderLine(Tcl_Interp *interp, StreamHandle *handle, char *line,
	int *taken = nullptr);

int CommonMatch(Tcl_Interp *interp, StreamHandle *handle, const FormatOpts *opts,
	int *widthPtr, int *heightPtr, RawDescriptor *desc);

} // namespace vexraw

#endif
