/*
 * common_read.cpp --
 *
 *	The reader core behind ChnRead and ObjRead: matches the header again,
 *	loads and measures every row of samples, maps them to 8 bits and puts
 *	the requested region into the photo image.
 */

#include "common_read.h"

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
#include "row_mapping.h"
#include "sample_loader.h"

namespace vexraw {

namespace {

/* Everything one read works on, set up before loading. */
struct ReadState {
    Tcl_Interp *interp;
    StreamHandle *handle;
    Tk_PhotoHandle photo;
    const RawDescriptor *desc;
    const FormatOpts *opts;
    int destX, destY, width, height, srcX, srcY;
    int fileWidth, fileHeight;
    int clipWidth, clipHeight;
    int scanOrder, pixelType;
    bool directPut;
    SampleLayout lay;
    float minVals[4], maxVals[4];
    RowMapping map;
};

/*
 * sizeImage --
 *
 *	The layout of the samples (sizeSampleLayout) and the photo's new
 *	extent, refused when it leaves the int range. Returns TCL_OK, or
 *	TCL_ERROR with a message.
 */
int sizeImage(ReadState &st) {
    if (sizeSampleLayout(st.interp, *st.desc, &st.lay) != TCL_OK) {
	return TCL_ERROR;
    }
    int right, bottom;
    if (!checkedAdd(st.destX, st.clipWidth, &right) || !checkedAdd(st.destY, st.clipHeight, &bottom)) {
	appendImageError(st.interp, st.lay, "SIZE", "Destination out of range");
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * prepareReadGamma --
 *
 *	Prepares the gamma table of the read (prepareGamma). An invalid gamma
 *	is reported on standard output and the samples are then converted
 *	without the table, as for a gamma of 1.0.
 */
void prepareReadGamma(ReadState &st) {
    if (!prepareGamma(st.opts->gamma, &st.map)) {
	std::printf("Invalid gamma value %f\n", static_cast<double>(st.opts->gamma));
    }
}

/*
 * printStatistics --
 *
 *	Writes the measured per-channel minima and maxima to the process's
 *	standard output: " %f" each for floats and doubles, " %d" for shorts,
 *	bytes and int16, " %.0f" for the 32-bit integers (measured as floats:
 *	whole numbers, beyond the int range for uint32). A float or double
 *	channel without a finite sample (its minimum still above its maximum,
 *	the starting values) shows " nan" for both.
 */
void printStatistics(const ReadState &st, int nChans) {
    const float *lines[2] = {st.minVals, st.maxVals};
    const char *labels[2] = {"\tMinimum pixel values :", "\tMaximum pixel values :"};
    for (int l = 0; l < 2; l++) {
	std::printf("%s", labels[l]);
	for (int k = 0; k < nChans; k++) {
	    const bool floating = st.pixelType == PIXEL_FLOAT || st.pixelType == PIXEL_DOUBLE;
	    if (floating && st.minVals[k] > st.maxVals[k]) {
		std::printf(" nan");
	    } else if (floating) {
		std::printf(" %f", static_cast<double>(lines[l][k]));
	    } else if (st.pixelType == PIXEL_INT32 || st.pixelType == PIXEL_UINT32) {
		std::printf(" %.0f", static_cast<double>(lines[l][k]));
	    } else {
		std::printf(" %d", static_cast<int>(convertToInt32(lines[l][k])));
	    }
	}
	std::putchar('\n');
    }
    std::fflush(stdout);
}

/* The block layout shared by both kinds of put. */
void fillBlock(const ReadState &st, Tk_PhotoImageBlock *block, unsigned char *pixels, int nChans,
	int blockHeight) {
    block->pixelPtr = pixels;
    block->width = st.clipWidth;
    block->height = blockHeight;
    block->pitch = static_cast<int>(st.lay.rowSamples);
    block->pixelSize = nChans;
    block->offset[0] = 0;
    block->offset[1] = nChans > 1 ? 1 : 0;
    block->offset[2] = nChans > 1 ? 2 : 0;
    block->offset[3] = 0;
}

/*
 * transfer --
 *
 *	Enlarges the photo to the region's far corner and puts the region:
 *	on the fast path in one put straight from the byte image, otherwise
 *	row by row through the one transfer row, taking rows from the end of
 *	the buffer for bottom-up streams. Each row's samples in the region
 *	are normalised and converted to 8 bits in one pass as they go into
 *	the transfer row (a large gamma-corrected short read keeps its
 *	per-channel byte tables behind that row, in the same block); samples outside the region are never mapped, since
 *	no pixel of the photo depends on them. The transfer row is taken before
 *	the photo is enlarged, so that a lack of memory leaves it untouched.
 *	Returns TCL_OK or TCL_ERROR (the base library's message).
 */
template <class T, int C> int transfer(ReadState &st, T *image) {
    Tk_PhotoImageBlock block;
    OwnedBlock rowBlock;
    if (!st.directPut) {
	const size_t perChannel = static_cast<size_t>(st.clipWidth) * static_cast<size_t>(st.clipHeight);
	const size_t tableBytes = shortTablesWanted<T>(st.map, perChannel) ? C * SHORT_TABLE_VALUES : 0;
	rowBlock.reset(Tcl_AttemptAlloc(static_cast<unsigned>(st.lay.rowSamples + tableBytes)));
	if (!rowBlock.get()) {
	    appendImageError(st.interp, st.lay, "MEMORY", "Not enough memory for the image");
	    return TCL_ERROR;
	}
	if (tableBytes) {
	    buildShortTables<C>(&st.map, rowBlock.as<unsigned char>() + st.lay.rowSamples);
	}
    }
    unsigned char *const row = rowBlock.as<unsigned char>();
    if (ExpandPhoto(st.interp, st.photo, st.destX + st.clipWidth, st.destY + st.clipHeight)
	    == TCL_ERROR) {
	return TCL_ERROR;
    }
    const size_t first = static_cast<size_t>(st.srcX) * C;
    if (st.directPut) {
	fillBlock(st, &block,
		reinterpret_cast<unsigned char *>(image) + static_cast<size_t>(st.srcY) * st.lay.rowSamples
			+ first,
		C, st.clipHeight);
	return PutPhotoBlock(st.interp, st.photo, &block, st.destX, st.destY, st.width, st.height, 0)
		== TCL_ERROR ? TCL_ERROR : TCL_OK;
    }
    fillBlock(st, &block, row + first, C, 1);
    const size_t count = static_cast<size_t>(st.clipWidth) * C;
    for (int k = 0; k < st.clipHeight; k++) {
	const int r = st.srcY + k;
	const int stored = st.scanOrder == SCAN_TOP_DOWN ? r : st.fileHeight - 1 - r;
	mapSampleRow<C>(st.map, image + static_cast<size_t>(stored) * st.lay.rowSamples + first,
		row + first, count);
	if (PutPhotoBlock(st.interp, st.photo, &block, st.destX, st.destY + k, st.width, 1, 0)
		== TCL_ERROR) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

/*
 * readImage --
 *
 *	Loading, statistics, mapping and transfer for one sample type and
 *	channel count. Every buffer is freed on the way out.
 */
template <class T, int C> int readImage(ReadState &st) {
    resetExtremes(st.maxVals, st.minVals, C);
    const FormatOpts &o = *st.opts;
    const bool measure = !o.nomap
	    && (o.verbose || (!std::is_same_v<T, uint8_t> && !rangeGiven(o.minVal, o.maxVal)));
    OwnedBlock samples;
    T *image = nullptr;
    const int loaded = loadSamples<T, C>(st.interp, st.handle, st.lay, measure, samples, &image,
	    st.maxVals, st.minVals);
    if (loaded != TCL_OK) {
	return TCL_ERROR;
    }
    if (st.opts->verbose && !st.opts->nomap) {
	printStatistics(st, C);
    }
    const float givenMin[MAX_CHANNELS] = {o.minVal, o.minVal, o.minVal};
    const float givenMax[MAX_CHANNELS] = {o.maxVal, o.maxVal, o.maxVal};
    setMappingRange(o.nomap, givenMin, givenMax, C, st.minVals, st.maxVals);
    setCoefficients<T, C>(st.minVals, st.maxVals, &st.map);
    return transfer<T, C>(st, image);
}

/* Chooses the sample type and channel count once for the whole image. */
int dispatchRead(ReadState &st) {
    const bool three = st.desc->nChans == 3;
    switch (st.pixelType) {
    case PIXEL_FLOAT:
	return three ? readImage<float, 3>(st) : readImage<float, 1>(st);
    case PIXEL_SHORT:
	return three ? readImage<uint16_t, 3>(st) : readImage<uint16_t, 1>(st);
    case PIXEL_INT16:
	return three ? readImage<int16_t, 3>(st) : readImage<int16_t, 1>(st);
    case PIXEL_INT32:
	return three ? readImage<int32_t, 3>(st) : readImage<int32_t, 1>(st);
    case PIXEL_UINT32:
	return three ? readImage<uint32_t, 3>(st) : readImage<uint32_t, 1>(st);
    case PIXEL_DOUBLE:
	return three ? readImage<double, 3>(st) : readImage<double, 1>(st);
    default:
	return three ? readImage<uint8_t, 3>(st) : readImage<uint8_t, 1>(st);
    }
}

} // namespace

/*
 * CommonRead --
 *
 *	Reads one RAW image from the handle, laid out by its header or, under
 *	-useheader 0, by the options, and puts the region of width by height
 *	pixels at (srcX, srcY) into the photo at (destX, destY).
 *
 *	Results: TCL_OK, also when the region lies wholly outside the image
 *	(then nothing is read); TCL_ERROR with a message and errorCode when
 *	the header or the layout is bad, the image cannot be held, the stream
 *	ends early, or the photo cannot be enlarged or written.
 *
 *	Side effects: under -verbose the report and the statistics go to
 *	standard output; an invalid gamma is reported there too. Every buffer
 *	is freed before the return.
 */
int CommonRead(Tcl_Interp *interp, StreamHandle *handle, const char *fileName,
	const FormatOpts *opts, Tk_PhotoHandle photo, int destX, int destY,
	int width, int height, int srcX, int srcY) {
    RawDescriptor desc;
    int fileWidth = 0, fileHeight = 0;
    if (CommonMatch(interp, handle, opts, &fileWidth, &fileHeight, &desc) == 0) {
	return TCL_ERROR;
    }
    if (refuseHeaderlessSize(interp, desc) != TCL_OK) {
	return TCL_ERROR;
    }
    if (opts->verbose) {
	printImgInfo(&desc, opts, fileName, "Reading image:");
    }
    if (refuseChannels(interp, desc.nChans) != TCL_OK) {
	return TCL_ERROR;
    }

    /* The region, clipped to the image; sums in 64 bits cannot overflow. */
    const long long clipWidth = static_cast<long long>(srcX) + width > fileWidth
	    ? static_cast<long long>(fileWidth) - srcX : width;
    const long long clipHeight = static_cast<long long>(srcY) + height > fileHeight
	    ? static_cast<long long>(fileHeight) - srcY : height;
    if (clipWidth <= 0 || clipHeight <= 0 || srcX >= fileWidth || srcY >= fileHeight) {
	return TCL_OK;
    }

    ReadState st;
    st.interp = interp;
    st.handle = handle;
    st.photo = photo;
    st.desc = &desc;
    st.opts = opts;
    st.destX = destX;
    st.destY = destY;
    st.width = width;
    st.height = height;
    st.srcX = srcX;
    st.srcY = srcY;
    st.fileWidth = fileWidth;
    st.fileHeight = fileHeight;
    st.clipWidth = static_cast<int>(clipWidth);
    st.clipHeight = static_cast<int>(clipHeight);
    st.scanOrder = desc.scanOrder;
    st.pixelType = desc.pixelType;
    if (sizeImage(st) != TCL_OK || skipToSamples(interp, handle, *opts) != TCL_OK) {
	return TCL_ERROR;
    }
    st.directPut = opts->nomap && st.pixelType == PIXEL_BYTE && st.scanOrder == SCAN_TOP_DOWN
	    && width == fileWidth && height == fileHeight;
    if (!st.directPut) {
	prepareReadGamma(st);
    }
    return dispatchRead(st);
}

} // namespace vexraw
