/*
 * common_write.cpp --
 *
 *	The writer core of the "raw" photo format: a photo block goes out as
 *	the seven-line RAW header followed by its rows as 8-bit samples, one,
 *	three or four per pixel, in the scan order that the header states.
 */

#include "common_write.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "../basecall/base_binding.h"
#include "../description/checked_size.h"
#include "../description/codes.h"
#include "../description/format_opts.h"
#include "../description/owned_block.h"
#include "../description/raw_error.h"
#include "../description/raw_header.h"
#include "../diagnostics/img_info.h"

namespace vexraw {

namespace {

enum { HEADER_BUF_SIZE = 1024 };

/*
 * Where a pixel's samples lie, as signed byte distances from its red
 * sample, and how far apart pixels and rows are.
 */
struct PixelLayout {
    const unsigned char *firstRed; /* Red sample of the block's first pixel. */
    ptrdiff_t pitch;
    ptrdiff_t pixelSize;
    ptrdiff_t green, blue, alpha;
};

/*
 *----------------------------------------------------------------------
 *
 * channelLayout --
 *
 *	Works out the sample offsets of the block once per write. The alpha
 *	sample is taken to be the byte after the later of red and blue, when
 *	the pixel has such a byte; otherwise the red sample stands in for it.
 *	The block's offset[3] is deliberately not consulted: callers built
 *	blocks before Tk had that field, and four-channel files have always
 *	taken alpha by its position, so they come out the same whatever a
 *	caller leaves there.
 *
 * Results:
 *	The layout.
 *
 *----------------------------------------------------------------------
 */

PixelLayout channelLayout(const Tk_PhotoImageBlock *block) {
    PixelLayout l;
    l.firstRed = block->pixelPtr + block->offset[0];
    l.pitch = block->pitch;
    l.pixelSize = block->pixelSize;
    l.green = block->offset[1] - block->offset[0];
    l.blue = block->offset[2] - block->offset[0];
    int m = (block->offset[0] > block->offset[2] ? block->offset[0] : block->offset[2]) + 1;
    l.alpha = (m < block->pixelSize) ? m - block->offset[0] : 0;
    return l;
}

/*
 *----------------------------------------------------------------------
 *
 * packRow --
 *
 *	Copies one block row into the row buffer as N samples per pixel:
 *	red; red, green, blue; or red, green, blue, alpha. N (and, for the
 *	common four-byte pixels of Tk's blocks, the pixel size) is fixed at
 *	compile time so that the loop has no branch per pixel.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills width * N bytes of out.
 *
 *----------------------------------------------------------------------
 */

template <int N, int PIXEL_SIZE>
void packRow(const PixelLayout &l, const unsigned char *red, int width,
	unsigned char *__restrict out) {
    const ptrdiff_t step = PIXEL_SIZE ? PIXEL_SIZE : l.pixelSize;
    const ptrdiff_t g = l.green, b = l.blue, a = l.alpha;
    for (int x = 0; x < width; x++, red += step, out += N) {
	out[0] = red[0];
	if (N >= 3) {
	    out[1] = red[g];
	    out[2] = red[b];
	}
	if (N == 4) {
	    out[3] = red[a];
	}
    }
}

typedef void (PackRowProc)(const PixelLayout &l, const unsigned char *red, int width,
	unsigned char *__restrict out);

/*
 * Chooses the row copy for a channel count (1, 3 or 4, checked before) and
 * pixel size, once per write.
 */
PackRowProc *choosePackRow(int nChans, int pixelSize) {
    if (pixelSize == 4) {
	return nChans == 1 ? packRow<1, 4> : nChans == 3 ? packRow<3, 4> : packRow<4, 4>;
    }
    return nChans == 1 ? packRow<1, 0> : nChans == 3 ? packRow<3, 0> : packRow<4, 0>;
}

/*
 *----------------------------------------------------------------------
 *
 * writeHeader --
 *
 *	Formats the seven header lines one at a time into a work buffer and
 *	writes each with one WriteBytes call. The byte-order line names the
 *	host's order; the samples are single bytes, so it does not bear on
 *	how they are read back.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR as soon as a line goes out short: a stream cut
 *	inside its header is not reported as written.
 *
 * Side effects:
 *	Writes to the stream.
 *
 *----------------------------------------------------------------------
 */

int writeHeader(StreamHandle *handle, const RawDescriptor *desc) {
    char buf[HEADER_BUF_SIZE];
    auto line = [&](int len) { return WriteBytes(handle, buf, len) == len; };
    const char *hostOrder = byteOrderText(hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA);
    bool ok = line(snprintf(buf, sizeof(buf), "Magic=%s\n", desc->magic))
	    && line(snprintf(buf, sizeof(buf), "Width=%d\n", desc->width))
	    && line(snprintf(buf, sizeof(buf), "Height=%d\n", desc->height))
	    && line(snprintf(buf, sizeof(buf), "NumChan=%d\n", desc->nChans))
	    && line(snprintf(buf, sizeof(buf), "ByteOrder=%s\n", hostOrder))
	    && line(snprintf(buf, sizeof(buf), "ScanOrder=%s\n", scanOrderText(desc->scanOrder)))
	    && line(snprintf(buf, sizeof(buf), "PixelType=%s\n", pixelTypeText(desc->pixelType)));
    return ok ? TCL_OK : TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * rowBytes --
 *
 *	The size of one output row, width * nChans, checked so that it fits
 *	both the allocator and the int count of WriteBytes.
 *
 * Results:
 *	TCL_OK with *sizePtr set, or TCL_ERROR with a message appended to
 *	the interpreter result.
 *
 *----------------------------------------------------------------------
 */

int rowBytes(Tcl_Interp *interp, int width, int nChans, size_t *sizePtr) {
    if (checkedMul(width, nChans, sizePtr) && *sizePtr <= (size_t)INT_MAX) {
	return TCL_OK;
    }
    char widthText[TCL_INTEGER_SPACE], chanText[TCL_INTEGER_SPACE];
    snprintf(widthText, sizeof(widthText), "%d", width);
    snprintf(chanText, sizeof(chanText), "%d", nChans);
    Tcl_AppendResult(interp, "RAW handler: image row of ", widthText, " pixels by ", chanText,
	    " channels is too large to write", static_cast<char *>(nullptr));
    setRawErrorCode(interp, "SIZE");
    return TCL_ERROR;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * CheckWriteChannels --
 *
 *	Refuses channel counts that have no row layout on writing, so that a
 *	row is never filled short or beyond its buffer.
 *
 * Results:
 *	TCL_OK for 1, 3 or 4; otherwise TCL_ERROR with a message appended to
 *	the interpreter result.
 *
 *----------------------------------------------------------------------
 */

int CheckWriteChannels(Tcl_Interp *interp, int nchan) {
    if (nchan == 1 || nchan == 3 || nchan == 4) {
	return TCL_OK;
    }
    char text[TCL_INTEGER_SPACE];
    snprintf(text, sizeof(text), "%d", nchan);
    Tcl_AppendResult(interp, "RAW handler: cannot write ", text,
	    " channels: -nchan must be 1, 3 or 4", static_cast<char *>(nullptr));
    setRawErrorCode(interp, "CHANNELS");
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * CommonWrite --
 *
 *	Writes the photo block through the handle as a RAW stream: the header,
 *	then height rows of width * nChans bytes in the order that the header's
 *	scan-order line states. Only -nchan, -scanorder and -verbose shape the
 *	stream; the other options are validated and otherwise ignored. The
 *	caller finishes the stream afterwards, whatever the result.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR: for a channel count other than 1, 3 or 4 or a
 *	row too large (nothing written, with a message), for a
 *	row buffer that cannot be had (with a message), or for a short write
 *	(no message; what was written stays in the stream).
 *
 * Side effects:
 *	Writes to the stream; prints the report under -verbose after the last
 *	row.
 *
 *----------------------------------------------------------------------
 */

int CommonWrite(Tcl_Interp *interp, const char *fileName, const FormatOpts *opts,
	StreamHandle *handle, Tk_PhotoImageBlock *blockPtr) {
    if (CheckWriteChannels(interp, opts->nchan) != TCL_OK) {
	return TCL_ERROR;
    }
    RawDescriptor desc;

    const PixelLayout layout = channelLayout(blockPtr);
    memcpy(desc.magic, "RAW", 4);
    desc.nChans = opts->nchan;
    desc.width = blockPtr->width;
    desc.height = blockPtr->height;
    desc.scanOrder = opts->scanOrder;
    desc.byteOrder = ORDER_INTEL;
    desc.pixelType = PIXEL_BYTE;

    size_t rowSize;
    if (rowBytes(interp, desc.width, desc.nChans, &rowSize) != TCL_OK
	    || writeHeader(handle, &desc) != TCL_OK) {
	return TCL_ERROR;
    }

    /* At least one byte, so that a width of 0 is not taken for a failure;
     * one row, from Tcl's allocator. */
    OwnedBlock rowBlock;
    rowBlock.take(rowSize ? rowSize : 1, 0);
    unsigned char *const row = rowBlock.as<unsigned char>();
    if (row == nullptr) {
	char text[TCL_INTEGER_SPACE];
	snprintf(text, sizeof(text), "%u", (unsigned int)rowSize);
	Tcl_AppendResult(interp, "RAW handler: not enough memory for a row buffer of ", text,
		" bytes", static_cast<char *>(nullptr));
	setRawErrorCode(interp, "MEMORY");
	return TCL_ERROR;
    }

    PackRowProc *packRowProc = choosePackRow(desc.nChans, blockPtr->pixelSize);
    const bool topDown = (desc.scanOrder == SCAN_TOP_DOWN);
    const int count = (int)rowSize;
    for (int i = 0; i < desc.height; i++) {
	int r = topDown ? i : desc.height - 1 - i;
	packRowProc(layout, layout.firstRed + (ptrdiff_t)r * layout.pitch, desc.width, row);
	if (WriteBytes(handle, reinterpret_cast<const char *>(row), count) != count) {
	    return TCL_ERROR;
	}
    }

    if (opts->verbose) {
	printImgInfo(&desc, opts, fileName, "Saving image:");
    }
    return TCL_OK;
}

} // namespace vexraw
