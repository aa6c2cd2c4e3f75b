/*
 * map_image.cpp --
 *
 *	The options of map and the mapping of the kept samples into a photo,
 *	through the reader's range, coefficients, gamma table and row
 *	kernels, so that a pixel shows as the format's read shows it.
 */

#include "map_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "../basecall/base_binding.h"
#include "../description/checked_size.h"
#include "../description/raw_error.h"
#include "../reader/plane_view.h"
#include "../memory/image_memory.h"
#include "../samples/row_mapping.h"
#include "arguments.h"
#include "block_mean.h"
#include "display_hooks.h"
#include "map_range.h"
#include "sample_types.h"
#include "shared_work.h"

namespace vexraw {

namespace {

const char *const mapOptionNames[] = {"-average", "-bands", "-colormap", "-from", "-gamma",
    "-max", "-min", "-nancolor", "-nomap", "-range", "-stretch", "-stretchparam", "-subsample",
    "-to", "-zoom", nullptr};
enum {
    MAP_AVERAGE, MAP_BANDS, MAP_COLORMAP, MAP_FROM, MAP_GAMMA, MAP_MAX, MAP_MIN, MAP_NANCOLOR,
    MAP_NOMAP, MAP_RANGE, MAP_STRETCH, MAP_STRETCHPARAM, MAP_SUBSAMPLE, MAP_TO, MAP_ZOOM
};

/* Bytes of mapped pixels put into the photo at a time. */
constexpr size_t BAND_BYTES = size_t(1) << 20;

/* An integer of at least least, or an error naming the option and value. */
int getCount(Tcl_Interp *interp, const char *option, Tcl_Obj *obj, int least, int *out) {
    if (Tcl_GetIntFromObj(nullptr, obj, out) != TCL_OK || *out < least) {
	return badValue(interp, option, obj,
		"must be an integer of " + std::to_string(least) + " or more");
    }
    return TCL_OK;
}

/*
 * getRange --
 *	A -min or -max value: one number for every channel, or one per
 *	channel, into values[0..nChans-1].
 */
int getRange(Tcl_Interp *interp, const char *option, Tcl_Obj *obj, int nChans, float *values) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    const std::string rule = nChans == 1 ? "must be a number"
					 : "must be a number or a list of 3 numbers";
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &items) != TCL_OK || (n != 1 && n != nChans)) {
	return badValue(interp, option, obj, rule);
    }
    for (int k = 0; k < nChans; k++) {
	double v;
	if (Tcl_GetDoubleFromObj(nullptr, items[n == 1 ? 0 : k], &v) != TCL_OK) {
	    return badValue(interp, option, obj, rule);
	}
	values[k] = static_cast<float>(v);
    }
    return TCL_OK;
}

/*
 * getFrom --
 *	-from x0 y0 ?x1 y1?: the region of the image, corners in either
 *	order as Tk's photo takes them; without x1 y1 up to the image's far
 *	corner. *used is the number of words taken after the option.
 */
int getFrom(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const objv[],
	Region *r, int *used) {
    int c[4] = {0, 0, img.desc.width, img.desc.height};
    int n = 2;
    if (objc >= 4 && Tcl_GetIntFromObj(nullptr, objv[2], &c[2]) == TCL_OK) {
	n = 4;
    }
    Tcl_Obj *words = Tcl_NewListObj(n, objv);
    Tcl_IncrRefCount(words);
    int rc = TCL_OK;
    for (int i = 0; i < n && rc == TCL_OK; i++) {
	if (Tcl_GetIntFromObj(nullptr, objv[i], &c[i]) != TCL_OK) {
	    rc = TCL_ERROR;
	}
    }
    if (n == 4) {
	if (c[2] < c[0]) {
	    std::swap(c[0], c[2]);
	}
	if (c[3] < c[1]) {
	    std::swap(c[1], c[3]);
	}
    }
    if (rc != TCL_OK || c[0] < 0 || c[1] < 0 || c[2] > img.desc.width || c[3] > img.desc.height
	    || c[0] >= c[2] || c[1] >= c[3]) {
	rc = badValue(interp, "-from", words,
		"must be x0 y0 ?x1 y1? inside the image of " + std::to_string(img.desc.width)
			+ " x " + std::to_string(img.desc.height) + " pixels, of 1 pixel or more");
    }
    Tcl_DecrRefCount(words);
    *r = Region{c[0], c[1], c[2], c[3]};
    *used = n;
    return rc;
}

/* The value of a flag option. */
int getFlag(Tcl_Interp *interp, const char *option, Tcl_Obj *obj, bool *out) {
    int b;
    if (Tcl_GetBooleanFromObj(nullptr, obj, &b) != TCL_OK) {
	return badValue(interp, option, obj, "must be a boolean");
    }
    *out = b != 0;
    return TCL_OK;
}

/*
 * chooseBands --
 *	The channels map shows: those of -bands (value), checked against the
 *	kept channels by the format's rules, or the format's default: the
 *	channels its read shows of the file, where every channel was kept,
 *	else the default for the kept count.
 */
int chooseBands(Tcl_Interp *interp, const KeptImage &img, Tcl_Obj *value, MapOptions *req) {
    FormatOpts given;
    given.bandCount = 0;
    if (value != nullptr
	    && (storeBands(interp, Tcl_GetString(value), &given) != TCL_OK
		    || refuseBands(interp, img.desc.nChans, img.desc.pixelType, given.bands,
			       given.bandCount) != TCL_OK)) {
	return TCL_ERROR;
    }
    if (given.bandCount == 0 && img.defaultShown > 0) {
	req->shown = img.defaultShown;
	std::copy(img.defaultBand, img.defaultBand + 4, req->bands);
    } else if (given.bandCount == 0) {
	req->shown = defaultBands(img.desc.nChans, img.desc.pixelType, req->bands);
    } else {
	req->shown = given.bandCount;
	for (int i = 0; i < 4; i++) {
	    req->bands[i] = i < given.bandCount ? given.bands[i] : 0;
	}
    }
    return TCL_OK;
}

} // namespace

int parseMapOptions(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const objv[],
	MapOptions *req) {
    if (parseMapWords(interp, img, objc, objv, req) != TCL_OK) {
	return TCL_ERROR;
    }
    settleMapRange(img, req);
    return TCL_OK;
}

int parseMapWords(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const objv[],
	MapOptions *req) {
    /* -bands first, wherever it stands: the ranges count its channels. */
    Tcl_Obj *bandsObj = nullptr;
    for (int i = 0; i + 1 < objc; i++) {
	if (std::strcmp(Tcl_GetString(objv[i]), "-bands") == 0) {
	    bandsObj = objv[i + 1];
	}
    }
    if (chooseBands(interp, img, bandsObj, req) != TCL_OK) {
	return TCL_ERROR;
    }
    /* An alpha has no range. */
    const int nChans = req->shown > 3 ? 3 : req->shown;
    for (int k = 0; k < 4; k++) {
	req->minVals[k] = img.opts.minVal;
	req->maxVals[k] = img.opts.maxVal;
    }
    req->gamma = img.opts.gamma;
    req->nomap = img.opts.nomap != 0;
    req->from = Region{0, 0, img.desc.width, img.desc.height};
    req->toX = req->toY = 0;
    req->subsample = req->zoom = 1;
    req->average = false;
    req->colormap = &colormaps[0];
    req->nanColorGiven = false;
    req->stretch = img.opts.stretch;
    req->stretchParam = img.opts.stretchParam;
    req->range = RANGE_MINMAX;
    req->percentileLo = req->percentileHi = 0.0;
    bool minGiven = false, maxGiven = false, rangeGiven = false, stretchGiven = false;
    Tcl_Obj *paramObj = nullptr;
    for (int i = 0; i < objc;) {
	int index;
	if (Tcl_GetIndexFromObj(interp, objv[i], mapOptionNames, "option", 0, &index) != TCL_OK) {
	    setRawErrorCode(interp, "ARGUMENT", Tcl_GetString(objv[i]));
	    return TCL_ERROR;
	}
	const char *option = mapOptionNames[index];
	const int need = index == MAP_FROM || index == MAP_TO ? 2 : 1;
	/* -range percentile LO HI may come as three words or as one list. */
	const bool threeWords = index == MAP_RANGE && i + 1 < objc
		&& std::strcmp(Tcl_GetString(objv[i + 1]), "percentile") == 0 && i + 3 < objc;
	if (i + need >= objc) {
	    return noValue(interp, option);
	}
	Tcl_Obj *value = objv[i + 1];
	int used = 1, rc = TCL_OK;
	switch (index) {
	case MAP_AVERAGE:
	    rc = getFlag(interp, option, value, &req->average);
	    break;
	case MAP_BANDS:
	    break; /* read first */
	case MAP_NOMAP:
	    rc = getFlag(interp, option, value, &req->nomap);
	    break;
	case MAP_MIN:
	    rc = getRange(interp, option, value, nChans, req->minVals);
	    minGiven = true;
	    break;
	case MAP_MAX:
	    rc = getRange(interp, option, value, nChans, req->maxVals);
	    maxGiven = true;
	    break;
	case MAP_GAMMA: {
	    double g;
	    if (Tcl_GetDoubleFromObj(nullptr, value, &g) != TCL_OK
		    || !gammaIsValid(static_cast<float>(g))) {
		rc = badValue(interp, option, value, "must be a number from 0.01 to 100");
	    }
	    req->gamma = static_cast<float>(g);
	    break;
	}
	case MAP_SUBSAMPLE:
	    rc = getCount(interp, option, value, 1, &req->subsample);
	    break;
	case MAP_ZOOM:
	    rc = getCount(interp, option, value, 1, &req->zoom);
	    break;
	case MAP_FROM:
	    rc = getFrom(interp, img, objc - i - 1, objv + i + 1, &req->from, &used);
	    break;
	case MAP_TO:
	    used = 2;
	    if (getCount(interp, option, objv[i + 1], 0, &req->toX) != TCL_OK
		    || getCount(interp, option, objv[i + 2], 0, &req->toY) != TCL_OK) {
		rc = TCL_ERROR;
	    }
	    break;
	case MAP_COLORMAP: {
	    int which;
	    if (Tcl_GetIndexFromObjStruct(interp, value, colormaps, sizeof(Colormap),
			"colour map", 0, &which) != TCL_OK) {
		setRawErrorCode(interp, "ARGUMENT", option);
		rc = TCL_ERROR;
	    } else if (colormaps[which].rgb != nullptr && req->shown != 1) {
		rc = badValue(interp, option, value,
			"a colour map shows one channel, and the "
				+ std::string(bandsObj ? "map shows " : "image has ")
				+ std::to_string(req->shown));
	    }
	    req->colormap = &colormaps[which];
	    break;
	}
	case MAP_STRETCH:
	    rc = getStretch(interp, value, &req->stretch);
	    stretchGiven = true;
	    break;
	case MAP_STRETCHPARAM:
	    rc = getStretchParam(interp, value, &req->stretchParam);
	    paramObj = value;
	    break;
	case MAP_RANGE: {
	    Tcl_Obj *words = threeWords ? Tcl_NewListObj(3, objv + i + 1) : value;
	    Tcl_IncrRefCount(words);
	    rc = getMapRange(interp, words, &req->range, &req->percentileLo, &req->percentileHi);
	    Tcl_DecrRefCount(words);
	    used = threeWords ? 3 : 1;
	    rangeGiven = true;
	    break;
	}
	case MAP_NANCOLOR:
	    if (displayHooks.lookupColor(interp, Tcl_GetString(value), req->nanColor) != TCL_OK) {
		setRawErrorCode(interp, "ARGUMENT", option);
		rc = TCL_ERROR;
	    }
	    req->nanColorGiven = true;
	    break;
	}
	if (rc != TCL_OK) {
	    return TCL_ERROR;
	}
	i += 1 + used;
    }
    /* A curve named without a parameter takes its own default, not the
     * load's parameter of another curve. */
    if (paramObj == nullptr) {
	req->stretchParam = stretchGiven ? std::nan("") : img.opts.stretchParam;
    }
    if (checkStretchParam(interp, req->stretch, req->stretchParam, paramObj) != TCL_OK) {
	return TCL_ERROR;
    }
    req->stretchParam = effectiveStretchParam(req->stretch, req->stretchParam);
    req->minGiven = minGiven;
    req->maxGiven = maxGiven;
    req->rangeGiven = rangeGiven;
    /* A gamma from the load's options was checked by the load. */
    return TCL_OK;
}

void settleMapRange(const KeptImage &img, MapOptions *req) {
    const int nChans = req->shown > 3 ? 3 : req->shown;
    const bool minGiven = req->minGiven, maxGiven = req->maxGiven;
    /* The automatic range: the measured one, or the one -range names,
     * which also replaces the load's -min and -max. */
    float autoMin[4] = {}, autoMax[4] = {};
    for (int k = 0; k < nChans; k++) {
	autoMin[k] = img.measuredMin[static_cast<size_t>(req->bands[k])];
	autoMax[k] = img.measuredMax[static_cast<size_t>(req->bands[k])];
    }
    if (req->rangeGiven) {
	automaticRange(img, req->bands, nChans, req->range, req->percentileLo, req->percentileHi,
		autoMin, autoMax);
	for (int k = 0; k < nChans && !minGiven && !maxGiven; k++) {
	    req->minVals[k] = autoMin[k];
	    req->maxVals[k] = autoMax[k];
	}
    }
    /* A bound given alone keeps the automatic other end, where the format
     * would bring a 0 that shows a negative or a sliver of the range. */
    for (int k = 0; k < nChans && minGiven != maxGiven; k++) {
	if (minGiven) {
	    req->maxVals[k] = autoMax[k];
	} else {
	    req->minVals[k] = autoMin[k];
	}
    }
}

namespace {

/*
 * thresholdRange --
 *	Turns each channel's equal bounds B, B into the range from B to the
 *	next float above it, where the format's infinite scale shows every
 *	sample black: a sample above B then shows 255, one at or below B 0.
 */
void thresholdRange(bool nomap, int nChans, const float *minVals, float *maxVals) {
    for (int k = 0; k < nChans && !nomap; k++) {
	if (minVals[k] == maxVals[k]) {
	    maxVals[k] = std::nextafter(maxVals[k], HUGE_VALF);
	}
    }
}

/* A block of memory for one map (a working block, as a read's are), or a
 * MEMORY error. */
int takeBuffer(Tcl_Interp *interp, const KeptImage &img, size_t bytes, ReadBuffer *block) {
    if (bytes == 0) {
	return TCL_OK;
    }
    if (bytes > MAX_BUFFER_BYTES || !block->take(bytes)) {
	appendImageError(interp, img.lay, "MEMORY", "Not enough memory to map the image");
	return TCL_ERROR;
    }
    return TCL_OK;
}

/* Everything one map works on. */
template <class T, int C> struct MapWork {
    const KeptImage &img;
    const MapOptions &req;
    int cols;                /* pixels taken from each row of the region */
    int pixelSize;           /* of the put: C, or 3 through a colour */
    bool inPlace;            /* the kept rows are the shown pixels, every one taken */
    T *picked;               /* cols pixels: the shown channels of every N-th, or the block means */
    double *sums;            /* cols * C, with -average */
    long long *counts;
    unsigned char *mapped;   /* cols * C bytes */
    KeptNodata<T> nd;
};

/*
 * sumBlocks --
 *	Adds into w.sums and w.counts each N x N block's finite samples
 *	that are not no-data, of rows y .. yEnd - 1 of the region, channel
 *	by shown channel; a pixel's sample of a channel lies STEP samples
 *	after the last pixel's (step where STEP is 0).
 */
template <class T, int C, size_t STEP> void sumBlocks(MapWork<T, C> &w, int y, int yEnd,
	size_t step) {
    const Region &r = w.req.from;
    const int n = w.req.subsample;
    const size_t st = STEP ? STEP : step;
    const int regionWidth = r.x1 - r.x0;
    for (int yy = y; yy < yEnd; yy++) {
	const T *x[C];
	for (int k = 0; k < C; k++) {
	    x[k] = w.img.template channelRow<T>(yy, w.req.bands[k]) + static_cast<size_t>(r.x0) * st;
	}
	for (int i = 0; i < w.cols; i++) {
	    const int span = regionWidth - i * n < n ? regionWidth - i * n : n;
	    double sum[C] = {};
	    long long count[C] = {};
	    for (int d = 0; d < span; d++) {
		for (int k = 0; k < C; k++) {
		    const T s = x[k][(static_cast<size_t>(i) * n + static_cast<size_t>(d)) * st];
		    const double v = static_cast<double>(s);
		    const bool finite = countsInMean<T>(s, v, w.nd);
		    sum[k] += finite ? averageTerm<T>(v) : 0.0;
		    count[k] += finite;
		}
	    }
	    for (int k = 0; k < C; k++) {
		w.sums[i * C + k] += sum[k];
		w.counts[i * C + k] += count[k];
	    }
	}
    }
}

/*
 * pickRow --
 *	The samples of output row j, the shown channels pixel by pixel: a
 *	pointer into the kept row when it holds just those, every pixel
 *	taken, else every N-th pixel's shown channels copied into picked, or
 *	under -average each N x N block's mean of its finite samples that
 *	are not no-data (a block of none keeps its first sample: NaN, an
 *	infinity or the no-data value). Integer means are rounded to the
 *	nearest integer, halves away from zero.
 */
template <class T, int C> const T *pickRow(MapWork<T, C> &w, int j) {
    const Region &r = w.req.from;
    const int n = w.req.subsample;
    const int y = r.y0 + j * n;
    const size_t step = w.img.pixelStep();
    const T *first[C];
    for (int k = 0; k < C; k++) {
	first[k] = w.img.template channelRow<T>(y, w.req.bands[k]) + static_cast<size_t>(r.x0) * step;
    }
    if (w.inPlace) {
	return first[0];
    }
    const size_t stride = static_cast<size_t>(n) * step;
    if (n == 1 || !w.req.average) {
	for (int i = 0; i < w.cols; i++) {
	    for (int k = 0; k < C; k++) {
		w.picked[i * C + k] = first[k][static_cast<size_t>(i) * stride];
	    }
	}
	return w.picked;
    }
    const size_t samples = static_cast<size_t>(w.cols) * C;
    std::fill(w.sums, w.sums + samples, 0.0);
    std::fill(w.counts, w.counts + samples, 0);
    const int yEnd = y + n < r.y1 ? y + n : r.y1;
    /* The pixel step known at compile time where it is one or C: the
     * loop of one channel, or of the shown channels as kept. */
    if (step == 1) {
	sumBlocks<T, C, 1>(w, y, yEnd, step);
    } else if (step == C) {
	sumBlocks<T, C, C>(w, y, yEnd, step);
    } else {
	sumBlocks<T, C, 0>(w, y, yEnd, step);
    }
    for (size_t s = 0; s < samples; s++) {
	w.picked[s] = blockMean<T>(w.sums[s], w.counts[s], first[s % C][(s / C) * stride]);
    }
    return w.picked;
}

/*
 * composeRow --
 *	Writes the photo pixels of one output row at out: the mapped bytes,
 *	through the colour map, with the NaN colour for a pixel with a NaN
 *	sample, each pixel zoom times. A no-data sample shows as NaN does: its
 *	mapped byte 0 (as the format's read blanks it), the pixel in the NaN
 *	colour when one is given.
 */
template <class T, int C> void composeRow(const MapWork<T, C> &w, const T *src,
	unsigned char *out) {
    const int z = w.req.zoom;
    const int p = w.pixelSize;
    const unsigned char(*cmap)[3] = w.req.colormap->rgb;
    for (int i = 0; i < w.cols; i++) {
	unsigned char px[4];
	bool none = false;
	for (int k = 0; k < C && w.nd.has; k++) {
	    if (w.nd.is(src[i * C + k])) {
		w.mapped[i * C + k] = 0;
		none = true;
	    }
	}
	if (cmap != nullptr) {
	    const int at = w.req.colormap->reversed ? 255 - w.mapped[i] : w.mapped[i];
	    std::memcpy(px, cmap[at], 3);
	} else if (p == 3 && C == 1) {
	    px[0] = px[1] = px[2] = w.mapped[i];
	} else {
	    std::memcpy(px, w.mapped + i * C, C);
	}
	if (none && w.req.nanColorGiven) {
	    std::memcpy(px, w.req.nanColor, 3);
	}
	if constexpr (isFloating<T>) {
	    if (w.req.nanColorGiven) {
		for (int k = 0; k < C; k++) {
		    if (std::isnan(src[i * C + k])) {
			std::memcpy(px, w.req.nanColor, 3);
		    }
		}
	    }
	}
	for (int d = 0; d < z; d++) {
	    std::memcpy(out + (static_cast<size_t>(i) * z + d) * p, px, p);
	}
    }
}

/*
 * countShownHistEq --
 *	Under -stretch histeq, the curve of each shown channel from every
 *	sample of the plane, so that a region shows as it does within the
 *	whole image (countHistEq, prepareHistEq into *m); the shown channels
 *	of a row gathered pixel by pixel where they lie apart. Bytes with an
 *	alpha show as stored under every curve: nothing is counted.
 */
template <class T, int C> void countShownHistEq(const KeptImage &img, const MapOptions &req,
	bool shownAsKept, RowMapping *m) {
    if constexpr (C <= 3) {
	std::vector<HistEqBins> bins(C);
	std::vector<ShortHistEq> shorts(std::is_same_v<T, uint16_t> ? C : 0);
	ShortHistEq *const byValue = shorts.empty() ? nullptr : shorts.data();
	const KeptNodata<T> nd(img);
	const size_t width = static_cast<size_t>(img.desc.width), step = img.pixelStep();
	std::vector<T> gathered(shownAsKept ? 0 : width * C);
	auto rowAt = [&](size_t y) {
	    if (shownAsKept) {
		return reinterpret_cast<const T *>(img.row(static_cast<int>(y)));
	    }
	    for (int k = 0; k < C; k++) {
		const T *x = img.channelRow<T>(static_cast<int>(y), req.bands[k]);
		for (size_t i = 0; i < width; i++) {
		    gathered[i * C + static_cast<size_t>(k)] = x[i * step];
		}
	    }
	    return static_cast<const T *>(gathered.data());
	};
	countHistEq<T, C>(m->mapping, rowAt, static_cast<size_t>(img.desc.height), width * C,
		[&](T v) { return nd.is(v); }, bins.data(), byValue);
	prepareHistEq<C>(bins.data(), req.gamma, m, byValue);
    }
}

template <class T, int C> int mapTyped(Tcl_Interp *interp, const KeptImage &img,
	const MapOptions &req, PhotoTarget &photo) {
    const Region &r = req.from;
    const long long n = req.subsample, z = req.zoom;
    const long long cols = (r.x1 - r.x0 + n - 1) / n, rows = (r.y1 - r.y0 + n - 1) / n;
    const bool rgbOut = req.colormap->rgb != nullptr || (req.nanColorGiven && C == 1);
    const int pixelSize = rgbOut ? 3 : C;
    size_t outRowBytes;
    int right, bottom;
    if (cols * z > INT_MAX || rows * z > INT_MAX
	    || !checkedMul3(cols, z, pixelSize, &outRowBytes) || outRowBytes > size_t(INT_MAX)
	    || !checkedAdd(req.toX, static_cast<int>(cols * z), &right)
	    || !checkedAdd(req.toY, static_cast<int>(rows * z), &bottom)) {
	appendImageError(interp, img.lay, "SIZE", "Mapped region too large for a photo");
	return TCL_ERROR;
    }
    const long long outRows = rows * z;
    /*
     * A row is made zoom times over in the band, unless its zoom copies
     * would outgrow the band: then it is made once, and the put repeats
     * that one row zoom times down the photo, as Tk repeats a block smaller
     * than the area put.
     */
    const long long copies = static_cast<size_t>(z) * outRowBytes > BAND_BYTES ? 1 : z;
    long long bandRows = static_cast<long long>(BAND_BYTES / outRowBytes) / copies * copies;
    bandRows = bandRows < copies ? copies : bandRows > outRows ? outRows : bandRows;
    if (copies < z) {
	bandRows = 1;   /* a put repeats its whole block: one row at a time */
    }

    /* An alpha (only of bytes, which are their own pixels) has no range. */
    constexpr int MAPPED = C > 3 ? 3 : C;
    RowMapping m;
    float minVals[4] = {}, maxVals[4] = {};
    for (int k = 0; k < MAPPED; k++) {
	minVals[k] = img.measuredMin[static_cast<size_t>(req.bands[k])];
	maxVals[k] = img.measuredMax[static_cast<size_t>(req.bands[k])];
    }
    setMappingRange(req.nomap, req.minVals, req.maxVals, MAPPED, minVals, maxVals);
    thresholdRange(req.nomap, MAPPED, minVals, maxVals);
    setCoefficients<T, MAPPED>(minVals, maxVals, &m);
    prepareGamma(req.gamma, &m);
    prepareStretch(req.stretch, req.stretchParam, req.gamma, &m);
    /* The kept rows are the shown pixels: every channel, in order, pixel by pixel. */
    bool shownAsKept = img.interleave == Interleave::PIXEL && img.desc.nChans == C;
    for (int k = 0; k < C; k++) {
	shownAsKept = shownAsKept && req.bands[k] == k;
    }
    if (req.stretch == STRETCH_HISTEQ) {
	countShownHistEq<T, C>(img, req, shownAsKept, &m);
    }

    const size_t samples = static_cast<size_t>(cols) * C;
    const bool direct = !rgbOut && z == 1 && !req.nanColorGiven && !KeptNodata<T>(img).has;
    const bool inPlace = n == 1 && shownAsKept;
    /* The samples the map reads: every one of the region under -average. */
    const size_t readBytes = n > 1 && req.average
	    ? static_cast<size_t>(r.x1 - r.x0) * static_cast<size_t>(r.y1 - r.y0) * sizeof(T) * C
	    : static_cast<size_t>(cols) * static_cast<size_t>(rows) * sizeof(T) * C;
    SharedWork work(readBytes);
    const size_t workers = static_cast<size_t>(work.workers());
    /* Each worker's scratch, in whole cache lines so that none shares one. */
    auto lines = [](size_t bytes) { return (bytes + 63) & ~size_t(63); };
    const size_t pickedBytes = lines(inPlace ? 0 : samples * sizeof(T));
    const size_t sumsBytes = lines(n > 1 && req.average ? samples * sizeof(double) : 0);
    const size_t countsBytes = lines(n > 1 && req.average ? samples * sizeof(long long) : 0);
    const size_t mappedBytes = lines(direct ? 0 : samples);
    ReadBuffer picked, sums, counts, mapped, band, tables;
    const size_t tableBytes = shortTablesWanted<T>(m, static_cast<size_t>(cols * rows))
	    ? C * SHORT_TABLE_VALUES : 0;
    if (takeBuffer(interp, img, workers * pickedBytes, &picked) != TCL_OK
	    || takeBuffer(interp, img, workers * sumsBytes, &sums) != TCL_OK
	    || takeBuffer(interp, img, workers * countsBytes, &counts) != TCL_OK
	    || takeBuffer(interp, img, workers * mappedBytes, &mapped) != TCL_OK
	    || takeBuffer(interp, img, static_cast<size_t>(bandRows) * outRowBytes, &band) != TCL_OK
	    || takeBuffer(interp, img, tableBytes, &tables) != TCL_OK) {
	return TCL_ERROR;
    }
    if (tableBytes) {
	buildShortTables<C>(&m, tables.data());
    }
    std::vector<MapWork<T, C>> ws;
    ws.reserve(workers);
    for (size_t i = 0; i < workers; i++) {
	ws.push_back(MapWork<T, C>{img, req, static_cast<int>(cols), pixelSize, inPlace,
	    reinterpret_cast<T *>(reinterpret_cast<char *>(picked.data()) + i * pickedBytes),
	    reinterpret_cast<double *>(reinterpret_cast<char *>(sums.data()) + i * sumsBytes),
	    reinterpret_cast<long long *>(reinterpret_cast<char *>(counts.data()) + i * countsBytes),
	    mapped.data() + i * mappedBytes, KeptNodata<T>(img)});
    }

    if (photo.expand(interp, right, bottom) == TCL_ERROR) {
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock block;
    block.pixelPtr = band.data();
    block.width = static_cast<int>(cols * z);
    block.pitch = static_cast<int>(outRowBytes);
    block.pixelSize = pixelSize;
    block.offset[0] = 0;
    block.offset[1] = pixelSize > 1 ? 1 : 0;
    block.offset[2] = pixelSize > 1 ? 2 : 0;
    block.offset[3] = pixelSize == 4 ? 3 : 0;
    /* A block with an alpha sets the pixels to it, as the format's read does. */
    const int rule = pixelSize == 4 ? TK_PHOTO_COMPOSITE_SET : TK_PHOTO_COMPOSITE_OVERLAY;
    /* Each band of the photo is made by the workers, row by row, each row
     * wholly by one of them, then put from this thread. */
    const long long perBand = bandRows / copies;
    for (long long j0 = 0; j0 < rows; j0 += perBand) {
	const long long jn = rows - j0 < perBand ? rows - j0 : perBand;
	work.run(static_cast<size_t>(jn), [&](size_t i, int wk) {
	    MapWork<T, C> &w = ws[static_cast<size_t>(wk)];
	    unsigned char *out = band.data() + i * static_cast<size_t>(copies) * outRowBytes;
	    const T *src = pickRow<T, C>(w, static_cast<int>(j0 + static_cast<long long>(i)));
	    if (direct) {
		mapSampleRow<C>(m, src, out, samples);
	    } else {
		mapSampleRow<C>(m, src, w.mapped, samples);
		composeRow<T, C>(w, src, out);
		for (long long d = 1; d < copies; d++) {
		    std::memcpy(out + static_cast<size_t>(d) * outRowBytes, out, outRowBytes);
		}
	    }
	});
	block.height = static_cast<int>(jn * copies);
	if (photo.put(interp, &block, req.toX, req.toY + static_cast<int>(j0 * z),
		    block.width, static_cast<int>(jn * z), rule) == TCL_ERROR) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

} // namespace

void averagedRow(const KeptImage &img, const MapOptions &req, int j, void *out, double *sums,
	long long *counts) {
    const int cols = (req.from.x1 - req.from.x0 + req.subsample - 1) / req.subsample;
    auto row = [&](auto t, auto c) {
	typedef typename decltype(t)::type T;
	constexpr int C = decltype(c)::value;
	MapWork<T, C> w{img, req, cols, C, false, static_cast<T *>(out), sums, counts, nullptr,
	    KeptNodata<T>(img)};
	pickRow<T, C>(w, j);
	return 0;
    };
    if (req.shown == 4) {
	row(SampleTag<uint8_t>(), std::integral_constant<int, 4>());
	return;
    }
    withSampleType(img.desc.pixelType, req.shown, row);
}

int mapKeptImageTo(Tcl_Interp *interp, const KeptImage &img, const MapOptions &req,
	PhotoTarget &photo) {
    if (req.shown == 4) {
	/* Only bytes have an alpha (refuseBands). */
	return mapTyped<uint8_t, 4>(interp, img, req, photo);
    }
    return withSampleType(img.desc.pixelType, req.shown, [&](auto t, auto c) {
	return mapTyped<typename decltype(t)::type, decltype(c)::value>(interp, img, req, photo);
    });
}

namespace {

/* Tk's photo itself, through the base library. */
class TkPhoto : public PhotoTarget {
public:
    explicit TkPhoto(Tk_PhotoHandle photo) : photo_(photo) {}
    int expand(Tcl_Interp *interp, int width, int height) override {
	return ExpandPhoto(interp, photo_, width, height);
    }
    int put(Tcl_Interp *interp, Tk_PhotoImageBlock *block, int x, int y, int width,
	    int height, int rule) override {
	return PutPhotoBlock(interp, photo_, block, x, y, width, height, rule);
    }

private:
    Tk_PhotoHandle photo_;
};

} // namespace

int mapKeptImage(Tcl_Interp *interp, const KeptImage &img, const MapOptions &req,
	Tk_PhotoHandle photo) {
    TkPhoto target(photo);
    return mapKeptImageTo(interp, img, req, target);
}

} // namespace vexraw
