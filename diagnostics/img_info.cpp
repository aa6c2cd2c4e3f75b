/*
 * img_info.cpp --
 *
 *	The ten-line report on one image that -verbose asks for, written to
 *	Tcl's standard output channel.
 */

#include "img_info.h"

#include <cstdio>

#include "../description/codes.h"

namespace vexraw {

/*
 *----------------------------------------------------------------------
 * printImgInfo --
 *
 *	Writes the title and file name, then nine tab-indented lines on the
 *	image description and the mapping options, and flushes the channel.
 *	The first line is written piece by piece, since a file name has no
 *	bound; the other lines are bounded and go through one work buffer.
 *
 * Results:
 *	None; failed writes are ignored.
 *
 * Side effects:
 *	Output on Tcl's standard output channel; nothing at all when the
 *	interpreter has none.
 *----------------------------------------------------------------------
 */

void printImgInfo(const RawDescriptor *desc, const FormatOpts *opts,
	const char *fileName, const char *title) {
    Tcl_Channel chan = Tcl_GetStdChannel(TCL_STDOUT);
    if (chan == nullptr) {
	return;
    }
    char buf[256];

    Tcl_WriteChars(chan, title, -1);
    Tcl_WriteChars(chan, " ", -1);
    Tcl_WriteChars(chan, fileName, -1);
    Tcl_WriteChars(chan, "\n", -1);

    snprintf(buf, sizeof buf, "\tSize in pixel    : %d x %d\n", desc->width, desc->height);
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tNo. of channels  : %d\n", desc->nChans);
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tPixel type       : %s\n", pixelTypeText(desc->pixelType));
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tVertical encoding: %s\n", scanOrderText(desc->scanOrder));
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tGamma correction : %f\n", static_cast<double>(opts->gamma));
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tMinimum map value: %f\n", static_cast<double>(opts->minVal));
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tMaximum map value: %f\n", static_cast<double>(opts->maxVal));
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tHost byte order  : %s\n",
	    hostIsIntel() ? byteOrderText(ORDER_INTEL) : byteOrderText(ORDER_MOTOROLA));
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tFile byte order  : %s\n", byteOrderText(desc->byteOrder));
    Tcl_WriteChars(chan, buf, -1);

    Tcl_Flush(chan);
}

} // namespace vexraw
