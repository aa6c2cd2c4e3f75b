/*
 * common_read.cpp --
 *
 *	The reader core behind ChnRead and ObjRead: matches the header again,
 *	measures the samples where the range needs them, maps the requested
 *	region to 8 bits and puts it into the photo image.
 *
 *	The samples are taken where they lie: from a byte array in memory, or
 *	from a plain file by positional reads, once to measure and once more
 *	to map, so that no buffer of the whole image is taken (a small file
 *	that is measured is read once, into a buffer both passes use). Only
 *	a stream that can be read but once (a pipe, a stacked channel, base64
 *	text) is loaded into a buffer of its own first. Data known to end before the
 *	image does are refused before any buffer is taken, and all of the
 *	data are known to be there before the photo is touched.
 */

#include "common_read.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../basecall/base_binding.h"
#include "../description/checked_size.h"
#include "../description/codes.h"
#include "../description/format_opts.h"
#include "../description/owned_block.h"
#include "../description/raw_error.h"
#include "../description/raw_header.h"
#include "../description/sample_extent.h"
#include "../diagnostics/img_info.h"
#include "header_read.h"
#include "../memory/image_memory.h"
#include "../samples/lane_switch.h"
#include "../threads/piece_pipeline.h"
#include "plane_view.h"
#include "read_passes.h"
#include "read_tuning.h"
#include "../samples/row_mapping.h"
#include "../samples/sample_kernels.h"
#include "sample_layout.h"
#include "sample_loader.h"
#include "sample_source.h"
#include "../threads/work_team.h"

namespace vexraw {

namespace {

/* Everything one read works on, set up before the samples are taken. */
struct ReadState {
    Tcl_Interp *interp;
    StreamHandle *handle;
    Tk_PhotoHandle photo;
    const RawDescriptor *desc;
    const FormatOpts *opts;
    int destX, destY, width, srcX, srcY;
    int fileWidth, fileHeight;
    int clipWidth, clipHeight;
    int scanOrder, pixelType;
    SampleLayout lay;           /* the shown image's */
    PlaneView view;
    ReadTuning tuning;
    StreamAccess access;        /* the handle at the samples, as sizeImage found it */
    Extremes range;             /* measured, then the mapping's */
    RowMapping map;
};

/*
 * sizeImage --
 *
 *	The plane and channels shown and the layout of their samples
 *	(choosePlaneView, the size gate), and the photo's new extent, refused
 *	when it leaves the int range. A plain file is read by positional
 *	reads, which never hold its plane: the gate of one buffer then
 *	stands for the region read, so that a region of a plane larger than
 *	memory is read, and the plane whole is refused as before. Returns
 *	TCL_OK, or TCL_ERROR with a message.
 */
int sizeImage(ReadState &st) {
    DescribeStream(st.handle, &st.access);
    const bool positional = st.access.readAt != nullptr && st.access.bytes == nullptr;
    if (choosePlaneView(st.interp, *st.desc, *st.opts, &st.view, &st.lay, !positional)
	    != TCL_OK) {
	return TCL_ERROR;
    }
    /* A plane beyond one buffer is read by region only from a file that
     * holds it: a header that claims more than the file has is refused
     * for its size, as by a read that would hold it. */
    size_t regionBytes;
    if (st.lay.imageBytes > MAX_BUFFER_BYTES && (st.access.length < 0
	    || static_cast<unsigned long long>(st.access.length) < st.view.needEnd
	    || !checkedMul3(st.clipWidth, st.clipHeight,
		    static_cast<long long>(st.lay.pixelBytes), &regionBytes))) {
	/* The gate of a held plane, which this one does not pass, sets the
	 * message. */
	choosePlaneView(st.interp, *st.desc, *st.opts, &st.view, &st.lay);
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
 *	bytes, int8 and int16, " %.0f" for the 32-bit integers (measured as floats:
 *	whole numbers, beyond the int range for uint32). A float or double
 *	channel without a finite sample (its minimum still above its maximum,
 *	the starting values) shows " nan" for both.
 */
void printStatistics(const ReadState &st, int nChans) {
    const float *lines[2] = {st.range.minVals, st.range.maxVals};
    const char *labels[2] = {"\tMinimum pixel values :", "\tMaximum pixel values :"};
    const bool floating = st.pixelType == PIXEL_FLOAT || st.pixelType == PIXEL_DOUBLE;
    for (int l = 0; l < 2; l++) {
	std::printf("%s", labels[l]);
	for (int k = 0; k < nChans; k++) {
	    if (floating && st.range.minVals[k] > st.range.maxVals[k]) {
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

/* The block layout of every put: C bytes a pixel, grey, red-green-blue, or
 * those and an alpha. */
void fillBlock(Tk_PhotoImageBlock *block, const unsigned char *pixels, int width, int height,
	size_t pitch, int nChans) {
    block->pixelPtr = const_cast<unsigned char *>(pixels);
    block->width = width;
    block->height = height;
    block->pitch = static_cast<int>(pitch);
    block->pixelSize = nChans;
    block->offset[0] = 0;
    block->offset[1] = nChans > 1 ? 1 : 0;
    block->offset[2] = nChans > 1 ? 2 : 0;
    block->offset[3] = nChans == 4 ? 3 : 0;
}

/* The rule of the puts: a block with an alpha sets the pixels to it. */
int putRule(int nChans) {
    return nChans == 4 ? TK_PHOTO_COMPOSITE_SET : TK_PHOTO_COMPOSITE_OVERLAY;
}

/*
 * appendPlaneEnd --
 *
 *	The message of samples that end (or whose read failed) length bytes
 *	after the first: in the rows of the shown plane, counted from its
 *	start (the rows of the image when there is one plane).
 */
void appendPlaneEnd(const ReadState &st, long long length, int error) {
    const long long start = static_cast<long long>(st.view.planeStart);
    appendDataEnd(st.interp, st.view.stored, length > start ? length - start : 0, error);
}

/*
 * refuseShortPlane --
 *
 *	Refuses samples that access, described at the first of them, knows
 *	to end before the shown plane does, before any buffer is taken, as
 *	refuseShortData refuses an image of one plane. Returns TCL_OK or
 *	TCL_ERROR with the message.
 */
int refuseShortPlane(const ReadState &st, const StreamAccess &access) {
    if (access.length < 0 || static_cast<unsigned long long>(access.length) >= st.view.needEnd) {
	return TCL_OK;
    }
    appendPlaneEnd(st, access.exact ? access.length : countStream(st.handle), 0);
    return TCL_ERROR;
}

/* The no-data value of an integer sample type, into *v; false where none. */
template <class T> bool integerNodata(const ReadState &st, T *v) {
    if constexpr (std::is_integral_v<T>) {
	return st.view.hasNodata && nodataAs<T>(st.view.nodata, v);
    } else {
	return false;
    }
}

/* The stored row that holds row k of the region. */
size_t storedRow(const ReadState &st, size_t k) {
    const size_t r = static_cast<size_t>(st.srcY) + k;
    return st.scanOrder == SCAN_TOP_DOWN ? r : static_cast<size_t>(st.fileHeight) - 1 - r;
}

/* Buffer sizes are rounded up to whole cache lines, which keeps the
 * samples after them aligned and the workers off each other's lines. */
size_t alignUp(size_t bytes) {
    return (bytes + 63) & ~size_t(63);
}

/*
 * takeBuffer --
 *
 *	One block of count1 * size1 + count2 * size2 + extra bytes for the
 *	working buffers of a pass, refused like the image when the sum does
 *	not fit one allocation. Returns the block (owned by block), or null
 *	with the message.
 */
unsigned char *takeBuffer(const ReadState &st, ReadBuffer &block, size_t count1, size_t size1,
	size_t count2, size_t size2, size_t extra) {
    size_t a = 0, b = 0;
    const bool fits = checkedMul(static_cast<long long>(count1), static_cast<long long>(size1), &a)
	    && checkedMul(static_cast<long long>(count2), static_cast<long long>(size2), &b)
	    && a <= MAX_BUFFER_BYTES - b && a + b <= MAX_BUFFER_BYTES - extra;
    unsigned char *p = fits ? block.take(a + b + extra, st.tuning.hugePages) : nullptr;
    if (!p) {
	appendImageError(st.interp, st.lay, "MEMORY", "Not enough memory for the image");
    }
    return p;
}

/*
 * measureSamples --
 *
 *	The measuring pass over every stored sample into st.range (which
 *	holds the starting values). With keep (a positional
 *	source only), the samples are read into their places there, in host
 *	order, and stay for the mapping. Returns TCL_OK, or TCL_ERROR with
 *	the message of a lack of memory or of data found to end early (a
 *	file cut short while it is measured: the rows it holds now,
 *	dataEndNow); nothing has touched the photo then.
 */
template <class T, int C> int measureSamples(ReadState &st, const SampleSource &src,
	WorkTeam &team, unsigned char *keep) {
    const SampleLayout &lay = st.lay;
    const PieceGrid grid = makeGrid(static_cast<size_t>(lay.height), static_cast<size_t>(lay.width),
	    lay.rowBytes, lay.pixelBytes, st.tuning.pieceBytes);
    const size_t scratchBytes = alignUp(keep ? viewSegmentBytes(src, grid.pixelsPer)
	    : fetchScratchBytes(src, grid.rowsPer, grid.pixelsPer));
    const int threads = team.size() + 1;
    ReadBuffer buffer;
    unsigned char *base = takeBuffer(st, buffer, static_cast<size_t>(threads), scratchBytes,
	    grid.count(), sizeof(Extremes), 0);
    if (!base) {
	return TCL_ERROR;
    }
    Extremes *pieces = reinterpret_cast<Extremes *>(base);
    unsigned char *scratch = base + grid.count() * sizeof(Extremes);
    DataEnd end;
    T nodata = T();
    const bool leaveOut = integerNodata<T>(st, &nodata);
    if (!measurePass<T, C>(src, grid, team, keep, scratch, scratchBytes, pieces, &st.range,
		&end, leaveOut ? &nodata : nullptr)) {
	end = dataEndNow(st.handle, end);
	appendPlaneEnd(st, end.length, end.error);
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * putStraight --
 *
 *	The region of a top-down byte image that lies in memory, put in one
 *	step from where it lies: its bytes are the pixels. Enlarges the photo
 *	first. Returns TCL_OK or TCL_ERROR (the base library's message).
 */
int putStraight(ReadState &st, const SampleSource &src, int nChans) {
    if (ExpandPhoto(st.interp, st.photo, st.destX + st.clipWidth, st.destY + st.clipHeight)
	    == TCL_ERROR) {
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock block;
    fillBlock(&block,
	    src.bytes + static_cast<size_t>(st.srcY) * st.lay.rowBytes
		    + static_cast<size_t>(st.srcX) * st.lay.pixelBytes,
	    st.clipWidth, st.clipHeight, st.lay.rowBytes, nChans);
    return PutPhotoBlock(st.interp, st.photo, &block, st.destX, st.destY, st.width,
	    st.clipHeight, putRule(nChans)) == TCL_ERROR ? TCL_ERROR : TCL_OK;
}

/*
 * The puts of the region: each carries group bands of the fetch grid, so
 * that its samples are fetched and mapped a cache-sized band at a time
 * while the photo gets fewer, larger blocks (every put costs the threads
 * a hand-over).
 */
struct PutPlan {
    PieceGrid grid;
    size_t group;

    size_t puts() const { return (grid.bands + group - 1) / group; }
    size_t firstBand(size_t p) const { return p * group; }
    size_t endBand(size_t p) const {
	return grid.bands - firstBand(p) < group ? grid.bands : firstBand(p) + group;
    }
    size_t firstRow(size_t p) const { return grid.firstRow(firstBand(p)); }
    size_t rowsOf(size_t p) const {
	return grid.firstRow(endBand(p) - 1) + grid.rowsOf(endBand(p) - 1) - firstRow(p);
    }
};

/*
 * makePiece --
 *
 *	Fetches the stored samples of put p of the region and maps them to
 *	8 bits into out, one row of clipWidth pixels after the other, band by
 *	band of the fetch grid; rows too wide for one band go segment by
 *	segment. Byte samples are the pixels already: a top-down band is
 *	fetched straight into out, others are copied there in the region's
 *	order. Integer no-data samples are set to 0 once mapped. Makes no
 *	Tcl call.
 *
 *	Returns true, or false with *end set when the data end early.
 */
template <class T, int C> bool makePiece(const ReadState &st, const SampleSource &src,
	const PutPlan &plan, size_t p, unsigned char *out, unsigned char *scratch, DataEnd *end) {
    const PieceGrid &grid = plan.grid;
    T nodata = T();
    const bool blank = integerNodata<T>(st, &nodata);
    const size_t outPitch = static_cast<size_t>(st.clipWidth) * C;
    const bool topDown = st.scanOrder == SCAN_TOP_DOWN;
    const size_t top = plan.firstRow(p);
    for (size_t b = plan.firstBand(p); b < plan.endBand(p); b++) {
	const size_t first = grid.firstRow(b), rows = grid.rowsOf(b);
	unsigned char *const bandOut = out + (first - top) * outPitch;
	const size_t lo = topDown ? storedRow(st, first) : storedRow(st, first + rows - 1);
	for (size_t s = 0; s < grid.segments; s++) {
	    const size_t pixel = grid.firstPixel(s), pixels = grid.pixelsOf(s);
	    const bool intoOut = std::is_same_v<T, uint8_t> && topDown && grid.segments == 1
		    && !readsAcrossGaps(src, rows, pixels) && !src.view && !blank;
	    Fetched f;
	    if (!fetchRows(src, lo, rows, static_cast<size_t>(st.srcX) + pixel, pixels,
			intoOut ? bandOut : scratch, &f, end)) {
		return false;
	    }
	    if (f.base == bandOut) {
		continue;
	    }
	    if (topDown && grid.segments == 1 && f.pitch == pixels * sizeof(T) * C) {
		/* Rows that follow each other in and out map as one run. */
		mapSampleRow<C>(st.map, reinterpret_cast<const T *>(f.base), bandOut,
			rows * pixels * C);
		if (blank) {
		    blankMapped<T>(reinterpret_cast<const T *>(f.base), bandOut, rows * pixels * C,
			    nodata);
		}
		continue;
	    }
	    for (size_t k = 0; k < rows; k++) {
		const T *in = reinterpret_cast<const T *>(
			f.base + (storedRow(st, first + k) - lo) * f.pitch);
		mapSampleRow<C>(st.map, in, bandOut + k * outPitch + pixel * C, pixels * C);
		if (blank) {
		    blankMapped<T>(in, bandOut + k * outPitch + pixel * C, pixels * C, nodata);
		}
	    }
	}
    }
    return true;
}

/*
 * mapAndPut --
 *
 *	Enlarges the photo to the region's far corner and puts the region,
 *	band by band: the bands are fetched and mapped by the team and this
 *	thread into a ring of slots and put in order from this thread, while
 *	the workers go on with the next ones. Only the region's samples are
 *	fetched and mapped, since no pixel of the photo depends on the
 *	others. The slots are taken, and the length of a file that was
 *	measured checked once more, before the photo is enlarged, so that a
 *	lack of memory or a file cut short since it was measured leaves the
 *	photo untouched. Returns TCL_OK, or TCL_ERROR with a message.
 */
template <class T, int C> int mapAndPut(ReadState &st, const SampleSource &src, bool measured,
	WorkTeam &team) {
    const SampleLayout &lay = st.lay;
    if (std::is_same_v<T, uint8_t> && src.bytes && st.scanOrder == SCAN_TOP_DOWN && !src.view
	    && !st.view.hasNodata) {
	return putStraight(st, src, C);
    }
    /* A piece is as many bytes of the file as it reads: whole rows, or a
     * region's rows with the gaps between them. */
    const size_t span = static_cast<size_t>(st.clipWidth) * lay.pixelBytes;
    const size_t fetchRowBytes = !src.bytes && !src.view && lay.rowBytes - span <= src.rowGap
	    ? lay.rowBytes : span;
    PutPlan plan;
    plan.grid = makeGrid(static_cast<size_t>(st.clipHeight), static_cast<size_t>(st.clipWidth),
	    fetchRowBytes, lay.pixelBytes, st.tuning.pieceBytes);
    const size_t outPitch = static_cast<size_t>(st.clipWidth) * C;
    const size_t bandOut = plan.grid.rowsPer * outPitch;
    plan.group = plan.grid.segments > 1 || bandOut >= st.tuning.putBytes
	    ? 1 : st.tuning.putBytes / bandOut;
    const size_t puts = plan.puts();
    const size_t outBytes = alignUp(plan.group * bandOut);
    const size_t scratchBytes = alignUp(fetchScratchBytes(src, plan.grid.rowsPer,
	    plan.grid.pixelsPer));
    const int threads = team.size() + 1;
    const size_t ring = threads > 1 ? 2 * static_cast<size_t>(threads) : 1;
    const int slots = static_cast<int>(ring > puts ? puts
	    : ring > size_t(PiecePipeline::MAX_SLOTS) ? size_t(PiecePipeline::MAX_SLOTS) : ring);
    const size_t perChannel = static_cast<size_t>(st.clipWidth) * static_cast<size_t>(st.clipHeight);
    const size_t tableBytes = C <= MAX_CHANNELS && st.tuning.shortTables
	    && shortTablesWanted<T>(st.map, perChannel) ? C * SHORT_TABLE_VALUES : 0;

    ReadBuffer buffer;
    unsigned char *base = takeBuffer(st, buffer, static_cast<size_t>(slots), outBytes,
	    static_cast<size_t>(threads), scratchBytes, tableBytes);
    if (!base) {
	return TCL_ERROR;
    }
    unsigned char *const slotBase = base + tableBytes;
    unsigned char *const scratchBase = slotBase + static_cast<size_t>(slots) * outBytes;
    if constexpr (C <= MAX_CHANNELS) {
	if (tableBytes) {
	    buildShortTables<C>(&st.map, base);
	}
    }

    SampleSource fresh = src;
    if (!src.bytes && measured) {
	/* The file again, as it is now: one cut short since it was measured
	 * is refused before the photo changes. */
	StreamAccess now;
	DescribeStream(st.handle, &now);
	if (now.length >= 0 && static_cast<unsigned long long>(now.length) < st.view.needEnd) {
	    appendPlaneEnd(st, now.length, 0);
	    return TCL_ERROR;
	}
	if (now.readAt) {
	    fresh.access = now;
	}
    }

    DataEnd ends[PiecePipeline::MAX_SLOTS];
    PiecePipeline pipeline(puts, slots);
    auto make = [&](size_t b, int w) {
	const size_t slot = b % static_cast<size_t>(slots);
	return makePiece<T, C>(st, fresh, plan, b, slotBase + slot * outBytes,
		scratchBase + static_cast<size_t>(w) * scratchBytes, &ends[slot]);
    };
    auto serve = [&](int w) {
	size_t b;
	while (pipeline.take(&b)) {
	    pipeline.made(b, make(b, w));
	}
    };
    /* The workers stop when every piece is taken or the pipeline stops;
     * they are waited for on every way out, before the buffers and their
     * work go. */
    struct Finish {
	PiecePipeline &pipeline;
	WorkTeam &team;
	~Finish() {
	    pipeline.stop();
	    team.wait();
	}
    } finish{pipeline, team};
    team.dispatch(serve, true);
    if (ExpandPhoto(st.interp, st.photo, st.destX + st.clipWidth, st.destY + st.clipHeight)
	    == TCL_ERROR) {
	return TCL_ERROR;
    }
    for (size_t b = 0; b < puts; b++) {
	PiecePipeline::Turn turn = pipeline.await(b);
	if (turn == PiecePipeline::MAKE_IT) {
	    turn = make(b, 0) ? PiecePipeline::READY : PiecePipeline::FAILED;
	}
	const size_t slot = b % static_cast<size_t>(slots);
	if (turn == PiecePipeline::FAILED) {
	    const DataEnd end = dataEndNow(st.handle, ends[slot]);
	    appendPlaneEnd(st, end.length, end.error);
	    return TCL_ERROR;
	}
	Tk_PhotoImageBlock block;
	const int rows = static_cast<int>(plan.rowsOf(b));
	fillBlock(&block, slotBase + slot * outBytes, st.clipWidth, rows, outPitch, C);
	if (PutPhotoBlock(st.interp, st.photo, &block, st.destX,
		    st.destY + static_cast<int>(plan.firstRow(b)), st.width, rows, putRule(C))
		== TCL_ERROR) {
	    return TCL_ERROR;
	}
	pipeline.release(b);
    }
    return TCL_OK;
}

/* A row of a file read by a call of its own costs about as much as
 * fetching this many bytes more. */
constexpr size_t ROW_CALL_BYTES = size_t(4) << 10;

/*
 * countReadHistEq --
 *
 *	Under -stretch histeq, the curve of each channel from every sample of
 *	the shown image (countHistEq), fetched a stored row at a time, twice,
 *	with the mapping's coefficients already set; builds the curve tables
 *	(prepareHistEq). Returns TCL_OK, or TCL_ERROR with the message of
 *	data that end early or of a lack of memory.
 */
template <class T, int C> int countReadHistEq(ReadState &st, const SampleSource &src) {
    const size_t width = static_cast<size_t>(st.lay.width);
    std::vector<unsigned char> scratch;
    std::vector<HistEqBins> bins;
    std::vector<ShortHistEq> shorts;
    try {
	scratch.resize(fetchScratchBytes(src, 1, width) + sizeof(double));
	bins.resize(C);
	shorts.resize(std::is_same_v<T, uint16_t> ? C : 0);
    } catch (const std::bad_alloc &) {
	appendImageError(st.interp, st.lay, "MEMORY", "Not enough memory to equalise the image");
	return TCL_ERROR;
    }
    const std::vector<T> zeros(width * C);
    T nodata = T();
    const bool leaveOut = integerNodata<T>(st, &nodata);
    DataEnd end;
    bool failed = false;
    auto rowAt = [&](size_t r) -> const T * {
	Fetched f;
	if (failed || !fetchRows(src, r, 1, 0, width, scratch.data(), &f, &end)) {
	    failed = true;
	    return zeros.data();
	}
	return reinterpret_cast<const T *>(f.base);
    };
    countHistEq<T, C>(st.map.mapping, rowAt, static_cast<size_t>(st.lay.height), width * C,
	    [&](T v) { return leaveOut && v == nodata; }, bins.data(),
	    shorts.empty() ? nullptr : shorts.data());
    if (failed) {
	end = dataEndNow(st.handle, end);
	appendPlaneEnd(st, end.length, end.error);
	return TCL_ERROR;
    }
    prepareHistEq<C>(bins.data(), st.opts->gamma, &st.map,
	    shorts.empty() ? nullptr : shorts.data());
    return TCL_OK;
}

/*
 * The work of the passes of this read, in sample bytes fetched: the
 * region's bytes count gammaWeight times where each sample is mapped
 * through the gamma table (not a byte, nor a short looked up in tables),
 * and each row of a file that takes a read of its own ROW_CALL_BYTES
 * more, so that a narrow region of wide rows shares its calls out.
 */
template <class T> size_t workBytes(const ReadState &st, bool measure, size_t gammaWeight) {
    const size_t pixels = static_cast<size_t>(st.clipWidth) * static_cast<size_t>(st.clipHeight);
    const bool gammaPerSample = (st.map.gammaTable || st.map.curveTable)
	    && !std::is_same_v<T, uint8_t>
	    && !(st.tuning.shortTables && shortTablesWanted<T>(st.map, pixels));
    const size_t span = static_cast<size_t>(st.clipWidth) * st.lay.pixelBytes;
    const bool rowCalls = st.access.readAt && !st.access.bytes && span < st.lay.rowBytes
	    && st.lay.rowBytes - span > st.tuning.rowGapBytes;
    const size_t calls = rowCalls ? static_cast<size_t>(st.clipHeight) * ROW_CALL_BYTES : 0;
    const size_t region = pixels * st.lay.pixelBytes + calls;
    const size_t weight = gammaPerSample && gammaWeight > 1 ? gammaWeight : 1;
    const size_t weighted = region > SIZE_MAX / weight ? SIZE_MAX : region * weight;
    const size_t measured = measure ? st.lay.imageBytes : 0;
    return weighted > SIZE_MAX - measured ? SIZE_MAX : weighted + measured;
}

/*
 * readImage --
 *
 *	Source, measuring, statistics, mapping and transfer for one sample
 *	type and channel count. Every buffer is freed on the way out.
 */
template <class T, int C> int readImage(ReadState &st) {
    resetExtremes(st.range.maxVals, st.range.minVals, C);
    const FormatOpts &o = *st.opts;
    const bool measure = !o.nomap
	    && (o.verbose || (!std::is_same_v<T, uint8_t> && !rangeGiven(o.minVal, o.maxVal)));

    SampleSource src;
    src.lay = &st.lay;
    src.bytes = nullptr;
    src.rowGap = st.tuning.rowGapBytes;
    const PlaneView &view = st.view;
    const bool floating = std::is_floating_point_v<T>;
    src.nodata = floating && view.hasNodata ? &view : nullptr;
    /* Passing -skip moved the handle since sizeImage described it. */
    if (!st.opts->useHeader && st.opts->skip > 0) {
	DescribeStream(st.handle, &st.access);
    }
    src.access = st.access;
    if (refuseShortPlane(st, src.access) != TCL_OK) {
	return TCL_ERROR;
    }
    OwnedBlock loaded;
    ReadBuffer loadedKept;
    PlaneView loadedView = view;
    const bool inPlace = src.access.bytes != nullptr || src.access.readAt != nullptr;
    if (src.access.bytes) {
	/* Bytes in memory: the shown image, or the plane it is gathered from,
	 * where it lies. */
	src.bytes = reinterpret_cast<const unsigned char *>(src.access.bytes)
		+ (view.gather ? 0 : view.start);
	src.view = view.gather ? &view : nullptr;
    } else if (src.access.readAt) {
	src.start = view.gather ? 0 : view.start;
	src.view = view.gather ? &view : nullptr;
    } else {
	/* A stream is read forward: past the planes (and bands) before the
	 * shown ones, then the shown image, or the whole plane it is
	 * gathered from, into a buffer of its own. */
	const uint64_t ahead = view.gather ? view.planeStart : view.start;
	if (ahead > 0) {
	    const Tcl_WideInt passed = SkipBytes(st.handle, static_cast<Tcl_WideInt>(ahead));
	    if (passed != static_cast<Tcl_WideInt>(ahead)) {
		appendPlaneEnd(st, passed, 0);
		return TCL_ERROR;
	    }
	}
	const long long bound = src.access.length < 0 ? -1
		: src.access.length - static_cast<long long>(ahead);
	if (loadStream(st.interp, st.handle, view.gather ? view.stored : st.lay, bound,
		    st.tuning.hugePages, loaded, &loadedKept, &src) != TCL_OK) {
	    return TCL_ERROR;
	}
	src.lay = &st.lay;
	loadedView.planeStart = 0;
	src.view = view.gather ? &loadedView : nullptr;
    }

    /* A small file that is measured is read once, into a buffer that the
     * mapping then takes its samples from, in host order; without the
     * memory for it, twice as a large one is. */
    const bool once = measure && !src.bytes && st.lay.imageBytes <= st.tuning.readOnceBytes;
    ReadBuffer kept;
    SampleLayout keptLay;
    unsigned char *const keep = once ? kept.take(st.lay.imageBytes) : nullptr;

    /* The curve's table needs no range: built first, so that the work is
     * weighed with it. */
    prepareStretch(o.stretch, effectiveStretchParam(o.stretch, o.stretchParam), o.gamma,
	    &st.map);
    WorkTeam team;
    team.start(threadsForBytes(st.tuning, workBytes<T>(st, measure, st.tuning.gammaWeight)) - 1);
    fitPieces(&st.tuning, workBytes<T>(st, measure, 1), team.size() + 1);
    if (measure && measureSamples<T, C>(st, src, team, keep) != TCL_OK) {
	return TCL_ERROR;
    }
    if (keep) {
	keptLay = st.lay;
	keptLay.swapBytes = false;
	src.lay = &keptLay;
	src.bytes = keep;
	src.start = 0;
	src.view = nullptr;
    }
    if (o.verbose && !o.nomap) {
	printStatistics(st, C);
    }
    /* An alpha (only of bytes, which are their own pixels) has no range. */
    constexpr int MAPPED = C > MAX_CHANNELS ? MAX_CHANNELS : C;
    const float givenMin[MAX_CHANNELS] = {o.minVal, o.minVal, o.minVal};
    const float givenMax[MAX_CHANNELS] = {o.maxVal, o.maxVal, o.maxVal};
    setMappingRange(o.nomap, givenMin, givenMax, MAPPED, st.range.minVals, st.range.maxVals);
    setCoefficients<T, MAPPED>(st.range.minVals, st.range.maxVals, &st.map);
    if constexpr (!std::is_same_v<T, uint8_t>) {
	if (o.stretch == STRETCH_HISTEQ && countReadHistEq<T, MAPPED>(st, src) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    if (mapAndPut<T, C>(st, src, measure, team) != TCL_OK) {
	return TCL_ERROR;
    }
    if (inPlace) {
	/* The handle stands past the samples, as reading them would leave it. */
	SkipBytes(st.handle, static_cast<Tcl_WideInt>(st.view.needEnd));
    }
    return TCL_OK;
}

/* Chooses the sample type and shown channel count once for the whole image. */
int dispatchRead(ReadState &st) {
    const bool three = st.view.shown == 3;
    switch (st.pixelType) {
    case PIXEL_FLOAT:
	return three ? readImage<float, 3>(st) : readImage<float, 1>(st);
    case PIXEL_SHORT:
	return three ? readImage<uint16_t, 3>(st) : readImage<uint16_t, 1>(st);
    case PIXEL_INT8:
	return three ? readImage<int8_t, 3>(st) : readImage<int8_t, 1>(st);
    case PIXEL_INT16:
	return three ? readImage<int16_t, 3>(st) : readImage<int16_t, 1>(st);
    case PIXEL_INT32:
	return three ? readImage<int32_t, 3>(st) : readImage<int32_t, 1>(st);
    case PIXEL_UINT32:
	return three ? readImage<uint32_t, 3>(st) : readImage<uint32_t, 1>(st);
    case PIXEL_DOUBLE:
	return three ? readImage<double, 3>(st) : readImage<double, 1>(st);
    default:
	return st.view.shown == 4 ? readImage<uint8_t, 4>(st)
	    : three ? readImage<uint8_t, 3>(st) : readImage<uint8_t, 1>(st);
    }
}

/*
 * refuseEmptyRead --
 *
 *	A region with nothing of the image in it reads nothing, but data
 *	known to end before the image does are still refused, with the
 *	message a read of the whole image would give: Tk asks for no region
 *	at all after a match that found the data short. Returns TCL_OK or
 *	TCL_ERROR with the message.
 */
int refuseEmptyRead(Tcl_Interp *interp, StreamHandle *handle, const RawDescriptor &desc,
	const FormatOpts &opts) {
    StreamAccess access;
    DescribeStream(handle, &access);
    const long long skip = opts.useHeader ? 0 : opts.skip;
    const long long samples = access.length < 0 ? -1
	    : access.length > skip ? access.length - skip : 0;
    if (!endsBeforeImage(desc, samples)) {
	return TCL_OK;
    }
    SampleLayout lay;
    if (sizeSampleLayout(interp, desc, &lay) != TCL_OK
	    || skipToSamples(interp, handle, opts) != TCL_OK) {
	return TCL_ERROR;
    }
    appendDataEnd(interp, lay, access.exact ? samples : countStream(handle), 0);
    return TCL_ERROR;
}

} // namespace

int readLaidOut(Tcl_Interp *interp, StreamHandle *handle, const RawDescriptor &desc,
	const FormatOpts *opts, Tk_PhotoHandle photo, int destX, int destY, int width,
	int height, int srcX, int srcY);

/*
 * readOtherHeader --
 *
 *	The read of a stream that the RAW header does not start: another
 *	program's header told by its content, or, for a file, the header
 *	beside it that describes it; its samples are then read as a
 *	headerless layout. Neither: TCL_ERROR with the RAW header's message,
 *	as before.
 */
int readOtherHeader(Tcl_Interp *interp, StreamHandle *handle, const StreamMark &mark,
	const char *fileName, const FormatOpts *opts, Tk_PhotoHandle photo, int destX, int destY,
	int width, int height, int srcX, int srcY) {
    HeaderKind kind = kindAfterRefusal(handle, mark);
    const bool isFile = handle->mode == STREAM_CHANNEL;
    std::string headerPath = fileName;
    struct CloseHeader {
	Tcl_Channel chan = nullptr;
	~CloseHeader() {
	    if (chan) {
		Tcl_Close(nullptr, chan);
	    }
	}
    } beside;
    StreamHandle headerHandle = *handle;
    if (kind == HeaderKind::NONE && isFile && mark.position >= 0
	    && findHeaderOf(interp, fileName, *opts, &headerPath, &kind)) {
	beside.chan = Tcl_OpenFileChannel(nullptr, headerPath.c_str(), "r", 0);
	if (beside.chan == nullptr) {
	    return TCL_ERROR;
	}
	Tcl_SetChannelOption(nullptr, beside.chan, "-translation", "binary");
	headerHandle.source = reinterpret_cast<char *>(beside.chan);
	headerHandle.mode = STREAM_CHANNEL;
    }
    if (!isForeignKind(kind)) {
	return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    HeaderRead r;
    if (prepareHeaderRead(interp, &headerHandle, isFile ? headerPath.c_str() : nullptr, *opts,
		kind, HeaderSamples::SHOWN, &r) != TCL_OK) {
	return TCL_ERROR;
    }
    if (opts->verbose) {
	printHeaderInfo(r.parsed.layout, opts, fileName, "Reading image:");
    }
    return readLaidOut(interp, &r.handle, r.desc, &r.opts, photo, destX, destY, width, height,
	    srcX, srcY);
}

/*
 * CommonRead --
 *
 *	Reads one RAW image from the handle, laid out by its header or, under
 *	-useheader 0, by the options, and puts the region of width by height
 *	pixels at (srcX, srcY) into the photo at (destX, destY).
 *
 *	Results: TCL_OK, also when the region lies wholly outside the image
 *	(then nothing is read, unless the data are known to end early);
 *	TCL_ERROR with a message and errorCode when the header or the layout
 *	is bad, the image cannot be held, the data end early, or the photo
 *	cannot be enlarged or written.
 *
 *	Side effects: under -verbose the report and the statistics go to
 *	standard output; an invalid gamma is reported there too. The handle
 *	stands past the samples after a successful read. Every buffer is
 *	freed, and every thread of the read has ended, before the return.
 */
int CommonRead(Tcl_Interp *interp, StreamHandle *handle, const char *fileName,
	const FormatOpts *opts, Tk_PhotoHandle photo, int destX, int destY,
	int width, int height, int srcX, int srcY) {
    RawDescriptor desc;
    int fileWidth = 0, fileHeight = 0;
    const StreamMark mark = opts->useHeader ? markStream(handle) : StreamMark();
    if (CommonMatch(interp, handle, opts, &fileWidth, &fileHeight, &desc) == 0) {
	return opts->useHeader ? readOtherHeader(interp, handle, mark, fileName, opts, photo,
		destX, destY, width, height, srcX, srcY) : TCL_ERROR;
    }
    if (refuseHeaderlessSize(interp, desc) != TCL_OK) {
	return TCL_ERROR;
    }
    if (opts->verbose) {
	printImgInfo(&desc, opts, fileName, "Reading image:");
    }
    return readLaidOut(interp, handle, desc, opts, photo, destX, destY, width, height,
	    srcX, srcY);
}

/*
 * readLaidOut --
 *
 *	The read of CommonRead once the layout is known: desc and opts
 *	describe the samples, which start where the handle stands (after
 *	-skip's bytes for a headerless layout).
 */
int readLaidOut(Tcl_Interp *interp, StreamHandle *handle, const RawDescriptor &desc,
	const FormatOpts *opts, Tk_PhotoHandle photo, int destX, int destY, int width,
	int height, int srcX, int srcY) {
    const int fileWidth = desc.width, fileHeight = desc.height;

    /* The region, clipped to the image; sums in 64 bits cannot overflow. */
    const long long clipWidth = static_cast<long long>(srcX) + width > fileWidth
	    ? static_cast<long long>(fileWidth) - srcX : width;
    const long long clipHeight = static_cast<long long>(srcY) + height > fileHeight
	    ? static_cast<long long>(fileHeight) - srcY : height;
    if (clipWidth <= 0 || clipHeight <= 0 || srcX >= fileWidth || srcY >= fileHeight) {
	return refuseEmptyRead(interp, handle, desc, *opts);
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
    st.tuning = currentReadTuning();
    allowLanes(st.tuning.simdLanes, st.tuning.avx2Lanes, st.tuning.avx512Lanes);
    /* A whole top-down byte image under -nomap has no gamma step at all,
     * and so no message of an invalid gamma. */
    const bool noGammaStep = opts->nomap && st.pixelType == PIXEL_BYTE
	    && st.scanOrder == SCAN_TOP_DOWN && width == fileWidth && height == fileHeight;
    if (!noGammaStep) {
	prepareReadGamma(st);
    }
    return dispatchRead(st);
}

} // namespace vexraw
