/*
 * sample_loader.cpp --
 *
 *	The layouts a load refuses and the bytes before the samples.
 */

#include "sample_loader.h"

#include <climits>
#include <cstdio>

#include "../description/codes.h"
#include "../description/raw_error.h"

namespace vexraw {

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
 *	Reads the skipped bytes through a small buffer, so that channels
 *	that cannot seek and string data pass them alike; a plain file is
 *	passed by moving its position, so that a skip of terabytes costs
 *	nothing.
 */
int skipToSamples(Tcl_Interp *interp, StreamHandle *handle, const FormatOpts &opts) {
    if (opts.useHeader || opts.skip <= 0) {
	return TCL_OK;
    }
    char scratch[4096];
    long long left = opts.skip;
    StreamAccess access;
    DescribeStream(handle, &access);
    if (access.readAt != nullptr && access.bytes == nullptr) {
	/* The file's length bounds the move, as a read would stop at its
	 * end; what lies short of the skip is refused below. */
	left -= SkipBytes(handle, static_cast<Tcl_WideInt>(left));
	if (left == 0) {
	    return TCL_OK;
	}
    }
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
	    std::snprintf(text, sizeof text, "%lld of the %lld bytes of -skip read",
		    static_cast<long long>(opts.skip) - left + (got > 0 ? got : 0),
		    static_cast<long long>(opts.skip));
	    Tcl_AppendResult(interp, "RAW handler: Unexpected end of image data: ", text,
		    static_cast<char *>(nullptr));
	    return TCL_ERROR;
	}
	left -= got;
    }
    return TCL_OK;
}

} // namespace vexraw
