/*
 * sample_loader.cpp --
 *
 *	The layout of the stored samples and the messages of a load that
 *	fails.
 */

#include "sample_loader.h"

#include <climits>
#include <cstdio>

#include "../description/checked_size.h"
#include "../description/codes.h"
#include "../description/raw_error.h"

namespace vexraw {

void appendImageError(Tcl_Interp *interp, const SampleLayout &lay, const char *errorClass,
	const char *what) {
    setRawErrorCode(interp, errorClass);
    char facts[160];
    std::snprintf(facts, sizeof facts, " (width %d, height %d, channels %d, pixel type %s)",
	    lay.width, lay.height, lay.nChans, pixelTypeText(lay.pixelType));
    Tcl_AppendResult(interp, "RAW handler: ", what, facts, static_cast<char *>(nullptr));
}

/*
 * sizeSampleLayout --
 *
 *	The one gate in front of the whole-image allocation: computes the row
 *	and image sizes and refuses any that overflows or exceeds what
 *	ReadBytes (an int count) and Tcl_AttemptAlloc can take.
 */
int sizeSampleLayout(Tcl_Interp *interp, const RawDescriptor &desc, SampleLayout *lay) {
    lay->width = desc.width;
    lay->height = desc.height;
    lay->nChans = desc.nChans;
    lay->pixelType = desc.pixelType;
    lay->sampleBytes = pixelTypeBytes(desc.pixelType);
    lay->swapBytes = hostIsIntel() ? desc.byteOrder != ORDER_INTEL
				   : desc.byteOrder == ORDER_INTEL;
    size_t rowSamples, rowBytes, imageBytes;
    if (!checkedMul(desc.width, desc.nChans, &rowSamples)
	    || !checkedMul3(desc.width, desc.nChans, lay->sampleBytes, &rowBytes)
	    || rowBytes > size_t(INT_MAX)
	    || !checkedMul(static_cast<long long>(rowBytes), desc.height, &imageBytes)) {
	appendImageError(interp, *lay, "SIZE", "Image too large");
	return TCL_ERROR;
    }
    lay->rowSamples = rowSamples;
    lay->rowBytes = rowBytes;
    lay->imageBytes = imageBytes;
    return TCL_OK;
}

void appendShortRead(Tcl_Interp *interp, int rowsRead, int height, int got, size_t rowBytes) {
    char text[200];
    if (got < 0) {
	Tcl_PosixError(interp);
	std::snprintf(text, sizeof text, "Error reading image data: %d of %d rows read",
		rowsRead, height);
    } else {
	setRawErrorCode(interp, "TRUNCATED");
	std::snprintf(text, sizeof text,
		"Unexpected end of image data: %d of %d rows read, %d of %zu bytes of the next row",
		rowsRead, height, got, rowBytes);
    }
    Tcl_AppendResult(interp, "RAW handler: ", text, static_cast<char *>(nullptr));
}

/*
 * refuseChannels, refuseHeaderlessSize --
 *
 *	The layouts a read refuses before anything is read: a channel count
 *	other than 1 or 3 (after the report, which shows it), and a
 *	headerless width or height of 0 or less. Each returns TCL_ERROR with
 *	its message and errorCode, or TCL_OK.
 */
int refuseChannels(Tcl_Interp *interp, int nChans) {
    if (nChans == 1 || nChans == 3) {
	return TCL_OK;
    }
    char count[TCL_INTEGER_SPACE];
    std::snprintf(count, sizeof count, "%d", nChans);
    Tcl_AppendResult(interp, "RAW handler: Unsupported number of channels (", count,
	    "): must be 1 or 3", static_cast<char *>(nullptr));
    setRawErrorCode(interp, "CHANNELS");
    return TCL_ERROR;
}

int refuseHeaderlessSize(Tcl_Interp *interp, const RawDescriptor &desc) {
    const char *option = desc.width <= 0 ? "-width" : desc.height <= 0 ? "-height" : nullptr;
    if (option == nullptr) {
	return TCL_OK;
    }
    char value[TCL_INTEGER_SPACE];
    std::snprintf(value, sizeof value, "%d", desc.width <= 0 ? desc.width : desc.height);
    Tcl_AppendResult(interp, "RAW handler: Invalid value ", value, " for option ", option,
	    " without a header: must be greater than zero", static_cast<char *>(nullptr));
    setRawErrorCode(interp, "OPTION", option);
    return TCL_ERROR;
}

/*
 * skipToSamples --
 *
 *	Reads the skipped bytes through a small buffer rather than seeking,
 *	so that channels that cannot seek and string data pass them alike.
 */
int skipToSamples(Tcl_Interp *interp, StreamHandle *handle, const FormatOpts &opts) {
    if (opts.useHeader || opts.skip <= 0) {
	return TCL_OK;
    }
    char scratch[4096];
    long long left = opts.skip;
    while (left > 0) {
	const int want = left < static_cast<long long>(sizeof scratch)
		? static_cast<int>(left) : static_cast<int>(sizeof scratch);
	const int got = ReadBytes(handle, scratch, want);
	if (got != want) {
	    char text[160];
	    if (got < 0) {
		Tcl_PosixError(interp);
	    } else {
		setRawErrorCode(interp, "TRUNCATED");
	    }
	    std::snprintf(text, sizeof text, "%lld of the %d bytes of -skip read",
		    opts.skip - left + (got > 0 ? got : 0), opts.skip);
	    Tcl_AppendResult(interp, "RAW handler: Unexpected end of image data: ", text,
		    static_cast<char *>(nullptr));
	    return TCL_ERROR;
	}
	left -= got;
    }
    return TCL_OK;
}

} // namespace vexraw
