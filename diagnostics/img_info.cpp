/*
 * img_info.cpp --
 *
 *	The ten-line report on one image that -verbose asks for, written to
 *	Tcl's standard output channel.
 */

#include "img_info.h"

#include <cstdio>
#include <string>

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

namespace {

/* The ten lines, the first of them the title, the file and any tail. */
void printReport(int width, int height, int nChans, int pixelType, int scanOrder, int byteOrder,
	const FormatOpts *opts, const char *fileName, const char *title, const char *tail) {
    Tcl_Channel chan = Tcl_GetStdChannel(TCL_STDOUT);
    if (chan == nullptr) {
	return;
    }
    char buf[256];

    Tcl_WriteChars(chan, title, -1);
    Tcl_WriteChars(chan, " ", -1);
    Tcl_WriteChars(chan, fileName, -1);
    Tcl_WriteChars(chan, tail, -1);
    Tcl_WriteChars(chan, "\n", -1);

    snprintf(buf, sizeof buf, "\tSize in pixel    : %d x %d\n", width, height);
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tNo. of channels  : %d\n", nChans);
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tPixel type       : %s\n", pixelTypeText(pixelType));
    Tcl_WriteChars(chan, buf, -1);
    snprintf(buf, sizeof buf, "\tVertical encoding: %s\n", scanOrderText(scanOrder));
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
    snprintf(buf, sizeof buf, "\tFile byte order  : %s\n", byteOrderText(byteOrder));
    Tcl_WriteChars(chan, buf, -1);

    Tcl_Flush(chan);
}

} // namespace

void printImgInfo(const RawDescriptor *desc, const FormatOpts *opts,
	const char *fileName, const char *title) {
    printReport(desc->width, desc->height, desc->nChans, desc->pixelType, desc->scanOrder,
	    desc->byteOrder, opts, fileName, title, "");
}

void printHeaderInfo(const ImageLayout &l, const FormatOpts *opts, const char *fileName,
	const char *title) {
    const std::string tail = std::string(" (") + headerKindText(l.kind) + " header)";
    printReport(static_cast<int>(l.width), static_cast<int>(l.height), static_cast<int>(l.nchan),
	    l.pixelType, l.scanOrder, l.byteOrder, opts, fileName, title, tail.c_str());
}

} // namespace vexraw
