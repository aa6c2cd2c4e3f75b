/*
 * kept_image.cpp --
 *
 *	Loading the kept samples through the reader's loader.
 */

#include "kept_image.h"

#include <algorithm>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "../description/checked_size.h"
#include "../description/raw_layout.h"
#include "../memory/image_memory.h"
#include "../reader/plane_view.h"
#include "../reader/read_passes.h"
#include "../reader/read_tuning.h"
#include "../samples/nodata_samples.h"
#include "../samples/row_mapping.h"
#include "../reader/sample_source.h"
#include "sample_types.h"
#include "shared_work.h"

namespace vexraw {

namespace {

/* Makes planeMin/planeMax hold planes planes' ranges, those added reset. */
void growPlaneRanges(KeptImage *img, int planes) {
    const size_t n = static_cast<size_t>(img->desc.nChans);
    const size_t had = img->planeMin.size() / n;
    if (had >= static_cast<size_t>(planes)) {
	return;
    }
    img->planeMin.resize(static_cast<size_t>(planes) * n);
    img->planeMax.resize(static_cast<size_t>(planes) * n);
    for (size_t p = had; p < static_cast<size_t>(planes); p++) {
	resetExtremes(&planeMaxOf(*img, static_cast<int>(p), 0),
		&planeMinOf(*img, static_cast<int>(p), 0), static_cast<int>(n));
    }
}

/* Points maxVals/minVals where plane p's range is folded: its own range,
 * the ranges grown to hold it, when measure; else scratch (8 floats), which
 * nobody reads. */
void planeRangeTargets(KeptImage *img, int p, bool measure, float *scratch, float **maxVals,
	float **minVals) {
    *maxVals = scratch;
    *minVals = scratch + 4;
    if (measure) {
	growPlaneRanges(img, p + 1);
	*maxVals = &planeMaxOf(*img, p, 0);
	*minVals = &planeMinOf(*img, p, 0);
    }
}

/* Makes the range of the selected plane the measured one. */
void takePlaneRange(KeptImage *img) {
    const size_t n = static_cast<size_t>(img->desc.nChans);
    const size_t at = static_cast<size_t>(img->plane) * n;
    std::copy(img->planeMin.begin() + at, img->planeMin.begin() + at + n,
	    img->measuredMin.begin());
    std::copy(img->planeMax.begin() + at, img->planeMax.begin() + at + n,
	    img->measuredMax.begin());
}

/*
 * loadByBands --
 *
 *	Loads the samples of one plane of a file that holds it by positional
 *	reads of bands of rows, shared over the reader's threads, each band
 *	read straight into its place in image, swapped there and, when
 *	measure is set, measured while in cache into its own extremes,
 *	folded in band order at the end into maxVals/minVals as one thread's
 *	visit would. The plane starts start bytes after the first sample.
 *	Returns TCL_OK, or TCL_ERROR with the message of a file found to end
 *	early (cut short since it was described: the rows it holds now,
 *	dataEndNow, counted in the rows of the plane). With view, the rows
 *	are gathered by it (its plane's offset its own) instead, each worker
 *	reading stored segments into its own part of a buffer taken first.
 */
template <class T, int C> int loadByBands(Tcl_Interp *interp, StreamHandle *handle,
	const StreamAccess &access, uint64_t start, bool measure, const SampleLayout &lay,
	unsigned char *image, float *maxVals, float *minVals, const PlaneView *view = nullptr) {
    const size_t height = static_cast<size_t>(lay.height);
    const size_t perBand = rowsPerItem(lay.rowBytes);
    const size_t bands = (height + perBand - 1) / perBand;
    std::vector<Extremes> pieces(measure ? bands : 0);
    std::vector<DataEnd> ends(bands, DataEnd{-1, 0});
    std::vector<char> failed(bands, 0);
    SampleSource src;
    src.lay = &lay;
    src.bytes = nullptr;
    src.access = access;
    src.start = start;
    src.view = view;
    SharedWork work(lay.imageBytes);
    const size_t segmentBytes = viewSegmentBytes(src, static_cast<size_t>(lay.width));
    std::vector<unsigned char> segments(segmentBytes * static_cast<size_t>(work.workers()));
    work.run(bands, [&](size_t b, int w) {
	const size_t row = b * perBand;
	const size_t rows = height - row < perBand ? height - row : perBand;
	unsigned char *into = image + row * lay.rowBytes;
	Fetched f;
	if (!fetchRows(src, row, rows, 0, static_cast<size_t>(lay.width), into, &f, &ends[b],
		    view ? segments.data() + static_cast<size_t>(w) * segmentBytes : nullptr)) {
	    failed[b] = 1;
	    return;
	}
	if (measure) {
	    resetExtremes(pieces[b].maxVals, pieces[b].minVals, C);
	    measureFetched<T, C>(f, rows, static_cast<size_t>(lay.width), &pieces[b]);
	}
    });
    for (size_t b = 0; b < bands; b++) {
	if (failed[b]) {
	    const DataEnd end = dataEndNow(handle, ends[b]);
	    const long long at = static_cast<long long>(view ? view->planeStart : start);
	    appendDataEnd(interp, view ? view->stored : lay, end.length > at ? end.length - at : 0,
		    end.error);
	    return TCL_ERROR;
	}
    }
    if (measure) {
	Extremes total;
	for (int k = 0; k < C; k++) {
	    total.maxVals[k] = maxVals[k];
	    total.minVals[k] = minVals[k];
	}
	for (const Extremes &piece : pieces) {
	    foldExtremes(&total, piece, C);
	}
	for (int k = 0; k < C; k++) {
	    maxVals[k] = total.maxVals[k];
	    minVals[k] = total.minVals[k];
	}
    }
    return TCL_OK;
}

/*
 * readPlaneRows --
 *
 *	Reads one plane from the stream row by row into image, swapping and
 *	measuring each row (loadRow). Returns TCL_OK, or TCL_ERROR
 *	with the message of a stream that ends in the plane.
 */
template <class T, int C> int readPlaneRows(Tcl_Interp *interp, StreamHandle *handle,
	const SampleLayout &lay, bool measure, unsigned char *image, float *maxVals,
	float *minVals) {
    for (size_t r = 0; r < static_cast<size_t>(lay.height); r++) {
	if (loadRow<T, C>(interp, handle, lay, r, reinterpret_cast<T *>(image + r * lay.rowBytes),
		measure, maxVals, minVals) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

/*
 * loadStoredPlane --
 *
 *	Reads one stored plane (every channel) from a stream that stands at
 *	its first byte into a buffer of its own, then takes the shown rows
 *	from it into image as the view places them (gathered, or one band of
 *	it), measuring them. Returns TCL_OK, or TCL_ERROR with the message of
 *	a stream that ends in the plane or of memory that cannot be had.
 */
template <class T, int C> int loadStoredPlane(Tcl_Interp *interp, StreamHandle *handle,
	const PlaneView &view, const SampleLayout &lay, bool measure, unsigned char *image,
	float *maxVals, float *minVals) {
    ReadBuffer stored;
    unsigned char *plane = stored.take(view.planeBytes);
    if (!plane) {
	appendImageError(interp, view.stored, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    for (size_t r = 0; r < static_cast<size_t>(view.stored.height); r++) {
	const int got = ReadBytes(handle, reinterpret_cast<char *>(plane + r * view.storedRowBytes),
		static_cast<int>(view.storedRowBytes));
	if (got != static_cast<int>(view.storedRowBytes)) {
	    appendShortRead(interp, static_cast<int>(r), view.stored.height, got,
		    view.storedRowBytes);
	    return TCL_ERROR;
	}
    }
    PlaneView here = view;
    here.planeStart = 0;
    SampleSource src;
    src.lay = &lay;
    src.bytes = plane + (view.gather ? 0 : view.start - view.planeStart);
    src.rowGap = 0;
    src.view = view.gather ? &here : nullptr;
    std::vector<unsigned char> segment(viewSegmentBytes(src, static_cast<size_t>(lay.width)));
    for (size_t r = 0; r < static_cast<size_t>(lay.height); r++) {
	Fetched f;
	DataEnd end;
	unsigned char *into = image + r * lay.rowBytes;
	fetchRows(src, r, 1, 0, static_cast<size_t>(lay.width), into, &f, &end, segment.data());
	if (f.base != into) {
	    std::memcpy(into, f.base, lay.rowBytes);
	}
	if (measure) {
	    updateExtremes<T, C>(reinterpret_cast<const T *>(into), lay.rowSamples, maxVals,
		    minVals);
	}
    }
    return TCL_OK;
}

/*
 * loadAllPlanes --
 *
 *	Keeps every plane of a file of depth planes, planeGap bytes apart,
 *	one after another in one block: a file that holds them all by
 *	positional reads of each plane on the reader's threads, anything else
 *	read forward plane by plane, past the gaps, its planes shaped
 *	(shapeKeptPlanes) as interleave lays them out. With measure, each
 *	plane is measured on its own while it loads, as the format measures
 *	the plane it shows. Data known to end before the last plane does are
 *	refused first, counted in the rows of the plane they end in. Returns
 *	TCL_OK or TCL_ERROR with a message.
 */
template <class T, int C> int loadAllPlanes(Tcl_Interp *interp, Source *src, KeptImage *img,
	const StreamAccess &access, int depth, uint64_t gap, const PlaneView &view,
	Interleave interleave, bool measure) {
    const SampleLayout &lay = img->lay;
    const uint64_t planeBytes = view.planeBytes, step = planeBytes + gap;
    const uint64_t need = step * static_cast<uint64_t>(depth - 1) + planeBytes;
    if (access.length >= 0 && static_cast<unsigned long long>(access.length) < need) {
	const long long length = access.exact ? access.length : countStream(&src->handle);
	const uint64_t in = static_cast<uint64_t>(length) % step;
	appendDataEnd(interp, view.stored, in > planeBytes ? 0 : static_cast<long long>(in), 0);
	return TCL_ERROR;
    }
    shapeKeptPlanes(img, depth, interleave);
    /* The kept samples of a plane lie as an image of their own, at its
     * start, or are gathered or offset in it. */
    const bool plain = !view.gather && view.start == view.planeStart;
    size_t total;
    if (!checkedMul(static_cast<long long>(lay.imageBytes), depth, &total)) {
	appendImageError(interp, lay, "SIZE", "Image too large");
	return TCL_ERROR;
    }
    if (!img->block.take(total, hugeWays(currentReadTuning().hugePages))) {
	appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    unsigned char *image = reinterpret_cast<unsigned char *>(img->block.get());
    img->samples = reinterpret_cast<const char *>(image);
    const bool positional = access.length >= 0 && access.readAt && !access.bytes;
    /* The ranges grow a plane at a time as the planes come, so that a
     * stream holds no more of them than of its samples. */
    float unmeasured[8];
    for (int k = 0; k < depth; k++) {
	float *maxVals, *minVals;
	planeRangeTargets(img, k, measure, unmeasured, &maxVals, &minVals);
	unsigned char *into = image + static_cast<size_t>(k) * lay.imageBytes;
	PlaneView here = view;
	here.planeStart = step * static_cast<uint64_t>(k);
	here.start = here.planeStart + (view.start - view.planeStart);
	int rc;
	if (positional) {
	    rc = loadByBands<T, C>(interp, &src->handle, access, view.gather ? 0 : here.start,
		    measure, lay, into, maxVals, minVals, view.gather ? &here : nullptr);
	} else {
	    if (k > 0 && gap > 0
		    && SkipBytes(&src->handle, static_cast<Tcl_WideInt>(gap))
			    != static_cast<Tcl_WideInt>(gap)) {
		appendDataEnd(interp, view.stored, 0, 0);
		return TCL_ERROR;
	    }
	    rc = plain ? readPlaneRows<T, C>(interp, &src->handle, lay, measure, into, maxVals,
			      minVals)
		       : loadStoredPlane<T, C>(interp, &src->handle, here, lay, measure, into,
			      maxVals, minVals);
	}
	if (rc != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}


/*
 * loadGathered --
 *
 *	Keeps the plane of a gathered view: a file that holds it by
 *	positional reads of the shown channels' bytes on the reader's
 *	threads, anything else read forward to the plane, which is read whole
 *	and its shown channels taken. Returns TCL_OK or TCL_ERROR with a
 *	message.
 */
int loadGathered(Tcl_Interp *interp, Source *src, KeptImage *img, const StreamAccess &access,
	bool whole, const PlaneView &view, int measuredChans) {
    const SampleLayout &lay = img->lay;
    if (!img->block.take(lay.imageBytes, hugeWays(currentReadTuning().hugePages))) {
	appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    unsigned char *image = reinterpret_cast<unsigned char *>(img->block.get());
    img->samples = reinterpret_cast<const char *>(image);
    float unmeasured[8];
    float *maxVals, *minVals;
    planeRangeTargets(img, 0, measuredChans > 0, unmeasured, &maxVals, &minVals);
    return withSampleType(img->desc.pixelType, measuredChans, [&](auto t, auto c) {
	typedef typename decltype(t)::type T;
	constexpr int C = decltype(c)::value;
	const bool measure = measuredChans > 0 && !std::is_same_v<T, uint8_t>;
	if (whole && access.readAt && !access.bytes) {
	    return loadByBands<T, C>(interp, &src->handle, access, 0, measure, lay, image,
		    maxVals, minVals, &view);
	}
	const Tcl_WideInt ahead = static_cast<Tcl_WideInt>(view.planeStart);
	if (ahead > 0 && SkipBytes(&src->handle, ahead) != ahead) {
	    appendDataEnd(interp, view.stored, 0, 0);
	    return TCL_ERROR;
	}
	return loadStoredPlane<T, C>(interp, &src->handle, view, lay, measure, image, maxVals,
		minVals);
    });
}

/* The samples of a channel that measureChannel takes apart at a time. */
constexpr size_t MEASURE_SEGMENT = KEPT_MEASURE_SEGMENT;

/*
 * measureChannel --
 *
 *	Folds channel k of the stored rows of plane p into maxVals/minVals
 *	(one value each), in stored order, as the format's read measures a
 *	channel it shows once fetched: the channel's samples taken into seg
 *	(MEASURE_SEGMENT samples at a time, which visits them as one pass
 *	does) where they lie apart, float no-data samples made NaN there,
 *	integer ones passed over.
 */
template <class T> void measureChannel(const KeptImage &img, int p, int k, T *seg,
	float *maxVals, float *minVals, size_t r0 = 0, size_t r1 = SIZE_MAX) {
    const KeptNodata<T> nd(img);
    const size_t width = static_cast<size_t>(img.desc.width), step = img.pixelStep();
    const size_t rowSamples = img.interleave == Interleave::BAND ? width : img.lay.rowSamples;
    const bool copy = step != 1 || (nd.has && std::is_floating_point_v<T>);
    const bool band = img.interleave == Interleave::BAND;
    r1 = r1 < static_cast<size_t>(img.planeHeight) ? r1 : static_cast<size_t>(img.planeHeight);
    for (size_t r = r0; r < r1; r++) {
	/* A band's row lies in its band's plane, any other in the stored row. */
	const T *row = band
		? reinterpret_cast<const T *>(img.planeSamples(p)) + img.channelOffset(k)
			+ r * rowSamples
		: reinterpret_cast<const T *>(img.storedRow(p, r)) + img.channelOffset(k);
	for (size_t i0 = 0; i0 < width; i0 += MEASURE_SEGMENT) {
	    const size_t count = width - i0 < MEASURE_SEGMENT ? width - i0 : MEASURE_SEGMENT;
	    const T *x = row + i0 * step;
	    if (copy) {
		for (size_t i = 0; i < count; i++) {
		    seg[i] = x[i * step];
		}
		x = seg;
	    }
	    if (!nd.has) {
		updateExtremes<T, 1>(x, count, maxVals, minVals);
	    } else if constexpr (std::is_floating_point_v<T>) {
		blankFloats<T>(seg, count, nd.v);
		updateExtremes<T, 1>(seg, count, maxVals, minVals);
	    } else {
		updateExtremesBesides<T, 1>(x, count, nd.v, maxVals, minVals);
	    }
	}
    }
}

} // namespace

void shapeKeptPlanes(KeptImage *img, int depth, Interleave interleave) {
    img->depth = depth;
    img->interleave = img->desc.nChans == 1 ? Interleave::PIXEL : interleave;
    img->planeHeight = img->lay.height;
    img->planeBytes = img->lay.imageBytes;
    img->plane = 0;
    img->wholeStatsKnown = false;
    img->planeMin.clear();
    img->planeMax.clear();
}

/*
 * finishKeptRanges --
 *
 *	A value per plane and channel, taken once the samples came, so that
 *	a layout claiming more channels than its data hold costs no more
 *	than they; each channel of each plane measured as one item of work
 *	on the reader's threads, into its own place, so that the figures do
 *	not depend on the thread count.
 */
int finishKeptRanges(Tcl_Interp *interp, KeptImage *img, bool measure) {
    const size_t n = static_cast<size_t>(img->desc.nChans);
    try {
	growPlaneRanges(img, img->depth);
	img->measuredMin.assign(n, 0.0f);
	img->measuredMax.assign(n, 0.0f);
    } catch (const std::bad_alloc &) {
	appendImageError(interp, img->lay, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    withSampleType(img->desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	if constexpr (!std::is_same_v<T, uint8_t>) {
	    if (!measure) {
		return 0;
	    }
	    const size_t width = static_cast<size_t>(img->desc.width);
	    const size_t seg = width < MEASURE_SEGMENT ? width : MEASURE_SEGMENT;
	    SharedWork work(img->planeBytes * static_cast<size_t>(img->depth));
	    std::vector<T> segs(seg * static_cast<size_t>(work.workers()));
	    work.run(static_cast<size_t>(img->depth) * n, [&](size_t item, int w) {
		const int p = static_cast<int>(item / n), k = static_cast<int>(item % n);
		float *maxVal = &planeMaxOf(*img, p, k), *minVal = &planeMinOf(*img, p, k);
		resetExtremes(maxVal, minVal, 1);
		measureChannel<T>(*img, p, k, segs.data() + static_cast<size_t>(w) * seg, maxVal,
			minVal);
	    });
	}
	return 0;
    });
    takePlaneRange(img);
    return TCL_OK;
}

void measureKeptRows(const KeptImage &img, int p, size_t r0, size_t r1, void *seg,
	Extremes *into) {
    const int n = img.desc.nChans;
    withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	if constexpr (!std::is_same_v<T, uint8_t>) {
	    for (int k = 0; k < n; k++) {
		Extremes &x = into[k / 4];
		float *maxVal = &x.maxVals[k % 4], *minVal = &x.minVals[k % 4];
		resetExtremes(maxVal, minVal, 1);
		measureChannel<T>(img, p, k, static_cast<T *>(seg), maxVal, minVal, r0, r1);
	    }
	}
	return 0;
    });
}

void foldKeptRows(KeptImage *img, int p, const Extremes *parts, size_t count) {
    growPlaneRanges(img, img->depth);
    const int n = img->desc.nChans;
    const size_t words = keptExtremesWords(*img);
    for (int k = 0; k < n; k++) {
	Extremes total;
	resetExtremes(total.maxVals, total.minVals, 1);
	for (size_t i = 0; i < count; i++) {
	    const Extremes &part = parts[i * words + static_cast<size_t>(k / 4)];
	    Extremes one;
	    one.maxVals[0] = part.maxVals[k % 4];
	    one.minVals[0] = part.minVals[k % 4];
	    foldExtremes(&total, one, 1);
	}
	planeMaxOf(*img, p, k) = total.maxVals[0];
	planeMinOf(*img, p, k) = total.minVals[0];
    }
}

void measureKeptPlane(KeptImage *img, int p) {
    growPlaneRanges(img, img->depth);
    const bool bytes = withSampleType(img->desc.pixelType, 1, [](auto t, auto) {
	return std::is_same_v<typename decltype(t)::type, uint8_t>;
    });
    if (bytes) {
	return;
    }
    const size_t height = static_cast<size_t>(img->planeHeight);
    const size_t per = rowsPerItem(img->lay.rowBytes);
    const size_t items = (height + per - 1) / per;
    const size_t words = keptExtremesWords(*img);
    SharedWork work(img->planeBytes);
    std::vector<Extremes> parts(items * words);
    std::vector<double> segs(KEPT_MEASURE_SEGMENT * static_cast<size_t>(work.workers()));
    work.run(items, [&](size_t i, int w) {
	measureKeptRows(*img, p, i * per, (i + 1) * per,
		segs.data() + static_cast<size_t>(w) * KEPT_MEASURE_SEGMENT, &parts[i * words]);
    });
    foldKeptRows(img, p, parts.data(), items);
}

/*
 * loadKeptSamples --
 *
 *	Without -bands every channel of the file is kept, each plane as the
 *	file lays it out (its stored bytes read as one image); with -bands
 *	the channels it names, pixel by pixel, as the format's read takes
 *	them. An image of one channel, or of three pixel by pixel, is
 *	measured while it loads (but a byte image), whatever the options,
 *	so that map can later use the measured range under any
 *	-min/-max/-nomap; any other is measured channel by channel after
 *	(finishKeptRanges), as is one loaded with -nodata, whose range
 *	leaves its no-data samples out; the samples stay as stored. Data
 *	known to end early are refused as the reader refuses them, before
 *	any buffer is taken. A file known to hold the image is read by bands
 *	on the reader's threads; anything else (data, a channel of no size)
 *	row by row, into one block when its length says the image is there.
 *	Of a file of planes, the one -plane names is kept: a file is read
 *	from where it starts, a stream read past the planes before it.
 *	*after is set when the range is still to be measured.
 */
static int loadKeptSamples(Tcl_Interp *interp, Source *src, KeptImage *img, bool *after) {
    PlaneView view;
    if (describeSource(interp, src, &img->desc) != TCL_OK
	    || choosePlaneView(interp, img->desc, src->opts, &view, &img->lay) != TCL_OK
	    || skipToSamples(interp, &src->handle, src->opts) != TCL_OK) {
	return TCL_ERROR;
    }
    Interleave kept = Interleave::PIXEL;
    if (src->opts.bandCount == 0) {
	/* Every channel, as stored: the stored plane read as one image; the
	 * channels the view would show are map's default. */
	img->defaultShown = view.shown;
	std::copy(view.bands, view.bands + 4, img->defaultBand);
	kept = view.interleave;
	view.gather = false;
	view.start = view.planeStart;
	view.shown = img->desc.nChans;
	img->lay = view.stored;
    } else {
	img->desc.nChans = view.shown;
    }
    img->opts = src->opts;
    img->fileBytes = src->fileBytes;
    StreamAccess access;
    DescribeStream(&src->handle, &access);
    const ImageLayout layout = rawLayout(img->desc, src->opts);
    img->fileDepth = static_cast<int>(layout.depth);
    img->hasNodata = layout.hasNodata;
    img->nodata = layout.nodata;
    const int keptDepth = layout.depth > 1 && !src->planeGiven ? static_cast<int>(layout.depth) : 1;
    /* The channel count the loading measures with; 0: measured after. */
    const int n = img->desc.nChans;
    const int measured = (n == 1 || kept == Interleave::PIXEL) && (n == 1 || n == 3) ? n : 0;
    *after = measured == 0 || img->hasNodata;
    if (keptDepth > 1) {
	return withSampleType(img->desc.pixelType, measured, [&](auto t, auto c) {
	    return loadAllPlanes<typename decltype(t)::type, decltype(c)::value>(interp, src, img,
		    access, keptDepth, layout.planeGap, view, kept, measured > 0);
	});
    }
    /* Data known to end before the plane kept does, refused as the reader
     * refuses them (for one plane, refuseShortData's message). */
    const long long planeStart = static_cast<long long>(view.planeStart);
    if (access.length >= 0 && static_cast<unsigned long long>(access.length) < view.needEnd) {
	const long long length = access.exact ? access.length : countStream(&src->handle);
	appendDataEnd(interp, img->lay, length > planeStart ? length - planeStart : 0, 0);
	return TCL_ERROR;
    }
    shapeKeptPlanes(img, 1, kept);
    const bool whole = access.length >= 0
	    && static_cast<unsigned long long>(access.length) >= view.needEnd;
    if (view.gather) {
	return loadGathered(interp, src, img, access, whole, view, measured);
    }
    if (view.start > 0 && !(whole && access.readAt && !access.bytes)) {
	const Tcl_WideInt passed = SkipBytes(&src->handle, static_cast<Tcl_WideInt>(view.start));
	if (passed != static_cast<Tcl_WideInt>(view.start)) {
	    appendDataEnd(interp, img->lay, passed > planeStart ? passed - planeStart : 0, 0);
	    return TCL_ERROR;
	}
    }
    float unmeasured[8];
    float *maxVals, *minVals;
    planeRangeTargets(img, 0, measured > 0, unmeasured, &maxVals, &minVals);
    return withSampleType(img->desc.pixelType, measured, [&](auto t, auto c) {
	typedef typename decltype(t)::type T;
	constexpr int C = decltype(c)::value;
	const bool measure = measured > 0 && !std::is_same_v<T, uint8_t>;
	if (whole && access.readAt && !access.bytes) {
	    const SampleLayout &lay = img->lay;
	    if (!img->block.take(lay.imageBytes, hugeWays(currentReadTuning().hugePages))) {
		appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
		return TCL_ERROR;
	    }
	    unsigned char *image = reinterpret_cast<unsigned char *>(img->block.get());
	    img->samples = reinterpret_cast<const char *>(image);
	    return loadByBands<T, C>(interp, &src->handle, access, view.start, measure, lay,
		    image, maxVals, minVals);
	}
	T *first = nullptr;
	const int rc = loadSamples<T, C>(interp, &src->handle, img->lay, measure, whole,
		img->block, &first, maxVals, minVals);
	img->samples = reinterpret_cast<const char *>(first);
	return rc;
    });
}

int loadKeptImage(Tcl_Interp *interp, Source *src, KeptImage *img) {
    bool after = false;
    if (loadKeptSamples(interp, src, img, &after) != TCL_OK) {
	return TCL_ERROR;
    }
    return finishKeptRanges(interp, img, after);
}

} // namespace vexraw
