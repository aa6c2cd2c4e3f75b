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
#include "gamma.h"
#include "image_memory.h"
#include "sample_kernels.h"

namespace vexraw {

namespace {

/*
 * The whole-image buffer is taken in one block up to this many bytes (a
 * 4096 x 4096 three-channel float image fits), beyond that in this many
 * bytes' worth of rows, doubled as rows arrive: a header that promises far
 * more data than the stream holds costs at most this much address space
 * beyond the data that came, and is refused for the short stream, not for
 * the memory it claims.
 */
constexpr size_t LOAD_STEP_BYTES = size_t(256) << 20;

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
    bool swapBytes;
    bool directPut;
    size_t rowSamples;          /* fileWidth * nChans */
    size_t rowBytes;            /* rowSamples * sample size; fits an int */
    const float *gammaTable;    /* null: convert without the table */
    unsigned char *shortTables; /* null, or the byte of each short per channel */
    float minVals[4], maxVals[4];
    SampleMapping mapping;
    float table[GAMMA_TABLE_SIZE];
};

/*
 * appendImageError --
 *
 *	Appends "RAW handler: <what> (width ..., height ..., channels ...,
 *	pixel type ...)" to the interpreter result and sets the errorCode
 *	VEXRAW errorClass.
 */
void appendImageError(const ReadState &st, const char *errorClass, const char *what) {
    setRawErrorCode(st.interp, errorClass);
    char facts[160];
    std::snprintf(facts, sizeof facts, " (width %d, height %d, channels %d, pixel type %s)",
	    st.fileWidth, st.fileHeight, st.desc->nChans, pixelTypeText(st.pixelType));
    Tcl_AppendResult(st.interp, "RAW handler: ", what, facts, static_cast<char *>(nullptr));
}

/*
 * sizeImage --
 *
 *	The one gate in front of every allocation: computes the row, image
 *	and transfer sizes and the photo's new extent, and refuses any that
 *	overflows or exceeds what ReadBytes (an int count) and Tcl_AttemptAlloc
 *	can take. Returns TCL_OK, or TCL_ERROR with a message.
 */
int sizeImage(ReadState &st) {
    const int sampleBytes = st.pixelType == PIXEL_FLOAT ? 4 : st.pixelType == PIXEL_SHORT ? 2 : 1;
    size_t rowSamples, rowBytes, imageBytes;
    int right, bottom;
    if (!checkedMul(st.fileWidth, st.desc->nChans, &rowSamples)
	    || !checkedMul3(st.fileWidth, st.desc->nChans, sampleBytes, &rowBytes)
	    || rowBytes > size_t(INT_MAX)
	    || !checkedMul(static_cast<long long>(rowBytes), st.fileHeight, &imageBytes)) {
	appendImageError(st, "SIZE", "Image too large");
	return TCL_ERROR;
    }
    if (!checkedAdd(st.destX, st.clipWidth, &right) || !checkedAdd(st.destY, st.clipHeight, &bottom)) {
	appendImageError(st, "SIZE", "Destination out of range");
	return TCL_ERROR;
    }
    st.rowSamples = rowSamples;
    st.rowBytes = rowBytes;
    return TCL_OK;
}

/*
 * prepareGamma --
 *
 *	Checks the gamma and, when the samples are to go through the table
 *	(a valid gamma other than exactly 1.0), builds it. An invalid gamma
 *	is reported on standard output and the samples are then converted
 *	without the table, as for a gamma of 1.0.
 */
void prepareGamma(ReadState &st) {
    const float gamma = st.opts->gamma;
    st.gammaTable = nullptr;
    if (!gammaIsValid(gamma)) {
	std::printf("Invalid gamma value %f\n", static_cast<double>(gamma));
	return;
    }
    buildGammaTable(gamma, st.table);
    if (!(gamma == 1.0f)) {
	st.gammaTable = st.table;
    }
}

/*
 * appendShortRead --
 *
 *	Appends the message of a stream that ended (or failed) in row
 *	rowsRead, after got bytes of it.
 */
void appendShortRead(const ReadState &st, int rowsRead, int got) {
    char text[200];
    if (got < 0) {
	Tcl_PosixError(st.interp);
	std::snprintf(text, sizeof text, "Error reading image data: %d of %d rows read",
		rowsRead, st.fileHeight);
    } else {
	setRawErrorCode(st.interp, "TRUNCATED");
	std::snprintf(text, sizeof text,
		"Unexpected end of image data: %d of %d rows read, %d of %zu bytes of the next row",
		rowsRead, st.fileHeight, got, st.rowBytes);
    }
    Tcl_AppendResult(st.interp, "RAW handler: ", text, static_cast<char *>(nullptr));
}

/*
 * rangeGiven --
 *
 *	True when -min or -max is not zero (a NaN counts as not zero): both
 *	then replace the measured range.
 */
bool rangeGiven(const FormatOpts &o) {
    return o.minVal != 0.0f || o.maxVal != 0.0f;
}

/*
 * loadSamples --
 *
 *	Reads all fileHeight rows, one ReadBytes per row, straight into their
 *	place in the whole-image buffer, which block owns; the first row
 *	starts at *samples, inside that block. Wider samples of the other
 *	byte order are swapped in place there. Each row is measured while it
 *	is in cache, unless -nomap is set or nothing would use the figures
 *	(no -verbose, and a byte image or a range given by -min/-max).
 *
 *	Returns TCL_OK, or TCL_ERROR with a message when the stream ends
 *	early or memory runs out; a row that came only in part is neither
 *	swapped nor measured.
 */
template <class T, int C> int loadSamples(ReadState &st, OwnedBlock &block, T **samples) {
    const size_t height = static_cast<size_t>(st.fileHeight);
    const FormatOpts &o = *st.opts;
    const bool measure = !o.nomap
	    && (o.verbose || (!std::is_same_v<T, uint8_t> && !rangeGiven(o)));
    size_t capRows = LOAD_STEP_BYTES / st.rowBytes;
    capRows = capRows < 1 ? 1 : capRows > height ? height : capRows;

    size_t lead = 0;
    block.reset(capRows == height ? takeWholeImageMemory(height * st.rowBytes, &lead)
				  : takeImageMemory(nullptr, capRows * st.rowBytes));
    if (!block.get()) {
	appendImageError(st, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    T *image = reinterpret_cast<T *>(block.get() + lead);
    *samples = image;
    for (size_t r = 0; r < height; r++) {
	if (r == capRows) {
	    const size_t newRows = capRows * 2 > height ? height : capRows * 2;
	    if (!block.grow(takeImageMemory(block.get(), newRows * st.rowBytes))) {
		appendImageError(st, "MEMORY", "Not enough memory for the image");
		return TCL_ERROR;
	    }
	    *samples = image = block.as<T>();
	    capRows = newRows;
	}
	T *row = image + r * st.rowSamples;
	const int got = ReadBytes(st.handle, reinterpret_cast<char *>(row),
		static_cast<int>(st.rowBytes));
	if (got != static_cast<int>(st.rowBytes)) {
	    appendShortRead(st, static_cast<int>(r), got);
	    return TCL_ERROR;
	}
	if constexpr (sizeof(T) > 1) {
	    if (st.swapBytes) {
		swapRowInPlace<sizeof(T)>(row, st.rowSamples);
	    }
	}
	if (measure) {
	    updateExtremes<T, C>(row, st.rowSamples, st.maxVals, st.minVals);
	}
    }
    return TCL_OK;
}

/*
 * printStatistics --
 *
 *	Writes the measured per-channel minima and maxima to the process's
 *	standard output: " %f" each for floats, " %d" for shorts and bytes,
 *	whose measured values are whole numbers. A float channel without a
 *	finite sample (its minimum still above its maximum, the starting
 *	values) shows " nan" for both.
 */
void printStatistics(const ReadState &st, int nChans) {
    const float *lines[2] = {st.minVals, st.maxVals};
    const char *labels[2] = {"\tMinimum pixel values :", "\tMaximum pixel values :"};
    for (int l = 0; l < 2; l++) {
	std::printf("%s", labels[l]);
	for (int k = 0; k < nChans; k++) {
	    if (st.pixelType == PIXEL_FLOAT && st.minVals[k] > st.maxVals[k]) {
		std::printf(" nan");
	    } else if (st.pixelType == PIXEL_FLOAT) {
		std::printf(" %f", static_cast<double>(lines[l][k]));
	    } else {
		std::printf(" %d", static_cast<int>(convertToInt32(lines[l][k])));
	    }
	}
	std::putchar('\n');
    }
    std::fflush(stdout);
}

/*
 * setMappingRange --
 *
 *	The range each channel is normalised over: 0 to 255 under -nomap;
 *	-min and -max together when either is not zero (a NaN counts as not
 *	zero); otherwise the measured values.
 */
void setMappingRange(ReadState &st, int nChans) {
    const FormatOpts &o = *st.opts;
    const bool given = rangeGiven(o);
    for (int k = 0; k < nChans; k++) {
	if (o.nomap) {
	    st.minVals[k] = 0.0f;
	    st.maxVals[k] = 255.0f;
	} else if (given) {
	    st.minVals[k] = o.minVal;
	    st.maxVals[k] = o.maxVal;
	}
    }
}

/*
 * setCoefficients --
 *
 *	The per-channel mapping of the normalisation, computed once from the
 *	mapping range: floats to 0..1, shorts to 0..65535, in the precision
 *	and through the loops that setChannelRange and choosePath settle.
 *	Equal bounds give an infinite scale, as IEEE 754 divides.
 */
template <class T, int C> void setCoefficients(ReadState &st) {
    const float span = std::is_same_v<T, float> ? 1.0f : 65535.0f;
    for (int k = 0; k < C; k++) {
	setChannelRange(st.mapping, k, st.minVals[k], st.maxVals[k], span);
    }
    choosePath(st.mapping, C);
}

/* The block layout shared by both kinds of put. */
void fillBlock(const ReadState &st, Tk_PhotoImageBlock *block, unsigned char *pixels, int nChans,
	int blockHeight) {
    block->pixelPtr = pixels;
    block->width = st.clipWidth;
    block->height = blockHeight;
    block->pitch = static_cast<int>(st.rowSamples);
    block->pixelSize = nChans;
    block->offset[0] = 0;
    block->offset[1] = nChans > 1 ? 1 : 0;
    block->offset[2] = nChans > 1 ? 2 : 0;
    block->offset[3] = 0;
}

/*
 * shortTablesWanted --
 *
 *	True when a read of shorts through the gamma table requests enough
 *	samples per channel for per-channel byte tables to pay.
 */
template <class T> bool shortTablesWanted(const ReadState &st) {
    return std::is_same_v<T, uint16_t> && st.gammaTable
	    && static_cast<size_t>(st.clipWidth) * static_cast<size_t>(st.clipHeight)
		    >= SHORT_TABLE_MIN_SAMPLES;
}

/*
 * mapRequestedRow --
 *
 *	Maps the count samples of a row that reach the photo to 8 bits:
 *	through the byte tables of a short read that has them, otherwise
 *	sample by sample.
 */
template <int C, class T> void mapRequestedRow(const ReadState &st, const T *row,
	unsigned char *out, size_t count) {
    if constexpr (std::is_same_v<T, uint16_t>) {
	if (st.shortTables) {
	    lookupShortRow<C>(row, out, count, st.shortTables);
	    return;
	}
    }
    convertRow<C>(row, out, count, st.mapping, st.gammaTable);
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
	const size_t tableBytes = shortTablesWanted<T>(st) ? C * SHORT_TABLE_VALUES : 0;
	rowBlock.reset(Tcl_AttemptAlloc(static_cast<unsigned>(st.rowSamples + tableBytes)));
	if (!rowBlock.get()) {
	    appendImageError(st, "MEMORY", "Not enough memory for the image");
	    return TCL_ERROR;
	}
	st.shortTables = tableBytes ? rowBlock.as<unsigned char>() + st.rowSamples : nullptr;
    }
    unsigned char *const row = rowBlock.as<unsigned char>();
    if (ExpandPhoto(st.interp, st.photo, st.destX + st.clipWidth, st.destY + st.clipHeight)
	    == TCL_ERROR) {
	return TCL_ERROR;
    }
    const size_t first = static_cast<size_t>(st.srcX) * C;
    if (st.directPut) {
	fillBlock(st, &block,
		reinterpret_cast<unsigned char *>(image) + static_cast<size_t>(st.srcY) * st.rowSamples
			+ first,
		C, st.clipHeight);
	return PutPhotoBlock(st.interp, st.photo, &block, st.destX, st.destY, st.width, st.height, 0)
		== TCL_ERROR ? TCL_ERROR : TCL_OK;
    }
    fillBlock(st, &block, row + first, C, 1);
    const size_t count = static_cast<size_t>(st.clipWidth) * C;
    if (st.shortTables) {
	for (int k = 0; k < C; k++) {
	    buildShortGammaTable(oneChannel(st.mapping, k), st.gammaTable,
		    st.shortTables + k * SHORT_TABLE_VALUES);
	}
    }
    for (int k = 0; k < st.clipHeight; k++) {
	const int r = st.srcY + k;
	const int stored = st.scanOrder == SCAN_TOP_DOWN ? r : st.fileHeight - 1 - r;
	mapRequestedRow<C>(st, image + static_cast<size_t>(stored) * st.rowSamples + first,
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
    for (int k = 0; k < C; k++) {
	st.minVals[k] = 1e30f;
	st.maxVals[k] = -1e30f;
    }
    OwnedBlock samples;
    T *image = nullptr;
    const int loaded = loadSamples<T, C>(st, samples, &image);
    if (loaded != TCL_OK) {
	return TCL_ERROR;
    }
    if (st.opts->verbose && !st.opts->nomap) {
	printStatistics(st, C);
    }
    setMappingRange(st, C);
    setCoefficients<T, C>(st);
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
    default:
	return three ? readImage<uint8_t, 3>(st) : readImage<uint8_t, 1>(st);
    }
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
    if (sizeImage(st) != TCL_OK) {
	return TCL_ERROR;
    }
    st.swapBytes = hostIsIntel() ? desc.byteOrder != ORDER_INTEL : desc.byteOrder == ORDER_INTEL;
    st.directPut = opts->nomap && st.pixelType == PIXEL_BYTE && st.scanOrder == SCAN_TOP_DOWN
	    && width == fileWidth && height == fileHeight;
    st.gammaTable = nullptr;
    st.shortTables = nullptr;
    if (!st.directPut) {
	prepareGamma(st);
    }
    return dispatchRead(st);
}

} // namespace vexraw
