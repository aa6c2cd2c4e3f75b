/*
 * sample_layout.cpp --
 *
 *	The layout of the stored samples and the messages of a read that
 *	cannot hold them or finds them cut short.
 */

#include "sample_layout.h"

#include <climits>
#include <cstdio>

#include "../description/checked_size.h"
#include "../description/codes.h"
#include "../description/raw_error.h"

namespace vexraw {

// Works out the byte sizes of a stored image from its descriptor, refuses those too large to read
// or hold, and words the errors of a read. sizeSampleLayout fills the layout that the message
// functions later take their numbers from. appendDataEnd turns a byte count into rows and a
// remainder, then hands over to appendShortRead. The message functions only add to the
// interpreter's result and errorCode, so the caller still has to return the failure.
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
 *	The one gate in front of every allocation of the read: computes the
 *	row and image sizes and refuses any that overflows or exceeds what
 *	one read (an int count) and Tcl_AttemptAlloc can take.
 */
int sizeSampleLayout(Tcl_Interp *interp, const RawDescriptor &desc, SampleLayout *lay,
	bool held, bool wideRows) {
    lay->width = desc.width;
    lay->height = desc.height;
    lay->nChans = desc.nChans;
    lay->pixelType = desc.pixelType;
    lay->sampleBytes = pixelTypeBytes(desc.pixelType);
    // Single bytes have no order to swap. On an Intel host any order code other than ORDER_INTEL
    // swaps; elsewhere only ORDER_INTEL does.
    lay->swapBytes = lay->sampleBytes > 1
	    && (hostIsIntel() ? desc.byteOrder != ORDER_INTEL : desc.byteOrder == ORDER_INTEL);
    uint64_t rowBytes = 0, imageBytes = 0;
    // The sign tests must come first, because a negative int cast to uint64_t becomes a huge
    // value. Zero dimensions pass and give zero sizes.
    bool sized = desc.width >= 0 && desc.nChans >= 0 && desc.height >= 0
	    && checkedFileMul(static_cast<uint64_t>(desc.width), static_cast<uint64_t>(desc.nChans),
		    &rowBytes)
	    && checkedFileMul(rowBytes, static_cast<uint64_t>(lay->sampleBytes), &rowBytes)
	    && (wideRows || rowBytes <= uint64_t(INT_MAX))
	    && checkedFileMul(rowBytes, static_cast<uint64_t>(desc.height), &imageBytes);
    if (held && imageBytes > MAX_BUFFER_BYTES) {
	sized = false;
    }
    if (!sized) {
	// The message reads the fields set above; the four size fields are still unset on this path.
	appendImageError(interp, *lay, "SIZE", "Image too large");
	return TCL_ERROR;
    }
    lay->pixelBytes = static_cast<size_t>(desc.nChans) * static_cast<size_t>(lay->sampleBytes);
    lay->rowSamples = static_cast<size_t>(desc.width) * static_cast<size_t>(desc.nChans);
    lay->rowBytes = static_cast<size_t>(rowBytes);
    lay->imageBytes = static_cast<size_t>(imageBytes);
    return TCL_OK;
}

void appendShortRead(Tcl_Interp *interp, int rowsRead, int height, int got, size_t rowBytes) {
    char text[200];
    // A negative got marks a failed read. Tcl_PosixError takes errorCode from the current errno,
    // so nothing that may change errno can come before it.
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

void appendDataEnd(Tcl_Interp *interp, const SampleLayout &lay, long long length,
	int errorCode) {
    // Needs rowBytes above zero. With rows of 12000 bytes, a length of 30000 gives 2 full rows and
    // 6000 bytes of the next.
    const long long rows = length / static_cast<long long>(lay.rowBytes);
    const int got = static_cast<int>(length % static_cast<long long>(lay.rowBytes));
    // Puts the saved errno back for Tcl_PosixError; the -1 below then selects the failure message,
    // which leaves out the partial row.
    if (errorCode != 0) {
	Tcl_SetErrno(errorCode);
    }
    appendShortRead(interp, static_cast<int>(rows), lay.height, errorCode != 0 ? -1 : got,
	    lay.rowBytes);
}

} // namespace vexraw
