/*
 * sample_loader.h --
 *
 *	The steps before the stored samples that the format's read and the
 *	kept samples of the Tcl interface share (the layouts refused before
 *	anything is read, the bytes of -skip), and the interface's load of
 *	the samples into a whole-image buffer: the loop that reads each row
 *	into its place, swaps it to host order and measures it. The format's
 *	read takes its samples through sample_source.h instead.
 */

#ifndef VEXRAW_SAMPLE_LOADER_H
#define VEXRAW_SAMPLE_LOADER_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <tcl.h>

#include "../basecall/base_binding.h"
#include "../description/owned_block.h"
#include "../description/raw_header.h"
#include "../memory/image_memory.h"
#include "sample_layout.h"
#include "../samples/sample_kernels.h"

namespace vexraw {

/*
 * The layouts refused before anything is read: a channel count other
 * than 1 or 3, and a headerless width or height of 0 or less. Each
 * returns TCL_ERROR with its message and errorCode, or TCL_OK.
 */
int refuseChannels(Tcl_Interp *interp, int nChans);
int refuseHeaderlessSize(Tcl_Interp *interp, const RawDescriptor &desc);

/*
 * refuseUnreadOptions --
 *
 *	A guard of vex::raw::load until it leaves no-data values out:
 *	refuses the options it does not take yet, so that none of them is
 *	silently ignored. Refused: -nodata given. Returns TCL_OK, or
 *	TCL_ERROR with "RAW handler: -nodata -9999.0 is not read yet" and
 *	errorCode VEXRAW OPTION -nodata.
 */
int refuseUnreadOptions(Tcl_Interp *interp, const RawDescriptor &desc, const FormatOpts &opts);

/*
 * Passes over the -skip bytes of a headerless stream, which stands at its
 * first byte (a header leaves the stream at the first sample already).
 * Returns TCL_OK, or TCL_ERROR with a message when the stream ends first.
 */
int skipToSamples(Tcl_Interp *interp, StreamHandle *handle, const FormatOpts &opts);

/*
 * loadSamples --
 *
 *	Reads all rows, one ReadBytes per row, straight into their place in
 *	the whole-image buffer, which block owns; the first row starts at
 *	*samples, inside that block. The buffer is taken in one block when
 *	whole is set (the stream is known to hold the image), otherwise
 *	grown from FIRST_LOAD_BYTES' worth of rows, doubled as rows arrive.
 *	Wider samples of the other byte order
 *	are swapped in place there. When measure is set, each row is folded
 *	into maxVals/minVals (updateExtremes) while it is in cache.
 *
 *	Returns TCL_OK, or TCL_ERROR with a message when the stream ends
 *	early or memory runs out; a row that came only in part is neither
 *	swapped nor measured.
 */
template <class T, int C> int loadSamples(Tcl_Interp *interp, StreamHandle *handle,
	const SampleLayout &lay, bool measure, bool whole, OwnedBlock &block, T **samples,
	float *maxVals, float *minVals) {
    const size_t height = static_cast<size_t>(lay.height);
    size_t capRows = whole ? height : FIRST_LOAD_BYTES / lay.rowBytes;
    capRows = capRows < 1 ? 1 : capRows > height ? height : capRows;

    if (!block.take(capRows * lay.rowBytes, BLOCK_MAPPED | BLOCK_HUGE_PAGES)) {
	appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    T *image = block.as<T>();
    *samples = image;
    for (size_t r = 0; r < height; r++) {
	if (r == capRows) {
	    const size_t newRows = capRows * 2 > height ? height : capRows * 2;
	    if (!block.grow(newRows * lay.rowBytes, BLOCK_MAPPED | BLOCK_HUGE_PAGES)) {
		appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
		return TCL_ERROR;
	    }
	    *samples = image = block.as<T>();
	    capRows = newRows;
	}
	T *row = image + r * lay.rowSamples;
	const int got = ReadBytes(handle, reinterpret_cast<char *>(row),
		static_cast<int>(lay.rowBytes));
	if (got != static_cast<int>(lay.rowBytes)) {
	    appendShortRead(interp, static_cast<int>(r), lay.height, got, lay.rowBytes);
	    return TCL_ERROR;
	}
	if constexpr (sizeof(T) > 1) {
	    if (lay.swapBytes) {
		swapRowInPlace<sizeof(T)>(row, lay.rowSamples);
	    }
	}
	if (measure) {
	    updateExtremes<T, C>(row, lay.rowSamples, maxVals, minVals);
	}
    }
    return TCL_OK;
}

} // namespace vexraw

#endif
