/*
 * kept_image.cpp --
 *
 *	Loading the kept samples through the reader's loader.
 */

#include "kept_image.h"

#include <type_traits>
#include <vector>

#include "../reader/plane_view.h"
#include "../reader/read_passes.h"
#include "../reader/read_tuning.h"
#include "../samples/row_mapping.h"
#include "../reader/sample_source.h"
#include "sample_types.h"
#include "shared_work.h"

namespace vexraw {

namespace {

/*
 * loadByBands --
 *
 *	Loads the samples of a file that holds them all by positional reads
 *	of bands of rows, shared over the reader's threads, each band read
 *	straight into its place in one whole-image buffer, swapped there and,
 *	when measure is set, measured while in cache into its own extremes,
 *	folded in band order at the end as one thread's visit would. Returns
 *	TCL_OK, or TCL_ERROR with the message of a lack of memory or of a
 *	file found to end early (cut short since it was described: the rows
 *	it holds now, dataEndNow, counted in the rows of the plane kept, which
 *	starts start bytes after the first sample).
 */
template <class T, int C> int loadByBands(Tcl_Interp *interp, StreamHandle *handle,
	const StreamAccess &access, uint64_t start, bool measure, KeptImage *img) {
    const SampleLayout &lay = img->lay;
    const ReadTuning tuning = currentReadTuning();
    size_t lead = 0;
    img->block.reset(takeWholeImageMemory(lay.imageBytes, &lead, tuning.hugePages));
    if (!img->block.get()) {
	appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    unsigned char *image = reinterpret_cast<unsigned char *>(img->block.get() + lead);
    img->samples = reinterpret_cast<const char *>(image);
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
    SharedWork work(lay.imageBytes);
    work.run(bands, [&](size_t b, int) {
	const size_t row = b * perBand;
	const size_t rows = height - row < perBand ? height - row : perBand;
	unsigned char *into = image + row * lay.rowBytes;
	Fetched f;
	if (!fetchRows(src, row, rows, 0, static_cast<size_t>(lay.width), into, &f, &ends[b])) {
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
	    const long long at = static_cast<long long>(start);
	    appendDataEnd(interp, lay, end.length > at ? end.length - at : 0, end.error);
	    return TCL_ERROR;
	}
    }
    if (measure) {
	Extremes total;
	for (int k = 0; k < C; k++) {
	    total.maxVals[k] = img->measuredMax[k];
	    total.minVals[k] = img->measuredMin[k];
	}
	for (const Extremes &piece : pieces) {
	    foldExtremes(&total, piece, C);
	}
	for (int k = 0; k < C; k++) {
	    img->measuredMax[k] = total.maxVals[k];
	    img->measuredMin[k] = total.minVals[k];
	}
    }
    return TCL_OK;
}

} // namespace

/*
 * loadKeptImage --
 *
 *	Every image but a byte image is measured while it loads, whatever the
 *	options, so that map can later use the measured range under any
 *	-min/-max/-nomap. Data known to end early are refused as the reader
 *	refuses them, before any buffer is taken. A file known to hold the
 *	image is read by bands on the reader's threads; anything else (data,
 *	a channel of no size) row by row, into one block when its length
 *	says the image is there. Of a file of planes, the one -plane names is
 *	kept: a file is read from where it starts, a stream read past the
 *	planes before it.
 */
int loadKeptImage(Tcl_Interp *interp, Source *src, KeptImage *img) {
    PlaneView view;
    if (describeSource(interp, src, &img->desc) != TCL_OK
	    || refuseUnreadOptions(interp, img->desc, src->opts, src->planeGiven) != TCL_OK
	    || choosePlaneView(interp, img->desc, src->opts, &view, &img->lay) != TCL_OK
	    || skipToSamples(interp, &src->handle, src->opts) != TCL_OK) {
	return TCL_ERROR;
    }
    img->opts = src->opts;
    img->fileBytes = src->fileBytes;
    resetExtremes(img->measuredMax, img->measuredMin, img->desc.nChans);
    StreamAccess access;
    DescribeStream(&src->handle, &access);
    /* Data known to end before the plane kept does, refused as the reader
     * refuses them (for one plane, refuseShortData's message). */
    const long long planeStart = static_cast<long long>(view.planeStart);
    if (access.length >= 0 && static_cast<unsigned long long>(access.length) < view.needEnd) {
	const long long length = access.exact ? access.length : countStream(&src->handle);
	appendDataEnd(interp, img->lay, length > planeStart ? length - planeStart : 0, 0);
	return TCL_ERROR;
    }
    const bool whole = access.length >= 0
	    && static_cast<unsigned long long>(access.length) >= view.needEnd;
    if (view.start > 0 && !(whole && access.readAt && !access.bytes)) {
	const Tcl_WideInt passed = SkipBytes(&src->handle, static_cast<Tcl_WideInt>(view.start));
	if (passed != static_cast<Tcl_WideInt>(view.start)) {
	    appendDataEnd(interp, img->lay, passed > planeStart ? passed - planeStart : 0, 0);
	    return TCL_ERROR;
	}
    }
    return withSampleType(img->desc.pixelType, img->desc.nChans, [&](auto t, auto c) {
	typedef typename decltype(t)::type T;
	constexpr int C = decltype(c)::value;
	const bool measure = !std::is_same_v<T, uint8_t>;
	if (whole && access.readAt && !access.bytes) {
	    return loadByBands<T, C>(interp, &src->handle, access, view.start, measure, img);
	}
	T *first = nullptr;
	const int rc = loadSamples<T, C>(interp, &src->handle, img->lay, measure, whole,
		img->block, &first, img->measuredMax, img->measuredMin);
	img->samples = reinterpret_cast<const char *>(first);
	return rc;
    });
}

} // namespace vexraw
