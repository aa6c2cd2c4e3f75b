/*
 * kept_image.h --
 *
 *	The samples of one image kept by vex::raw::load, as stored, in host
 *	byte order, with the facts of its header, the options it was loaded
 *	with and the per-channel range the reader measures.
 */

#ifndef VEXRAW_KEPT_IMAGE_H
#define VEXRAW_KEPT_IMAGE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tcl.h>

#include "../description/codes.h"
#include "../description/format_opts.h"
#include "../description/owned_block.h"
#include "../description/raw_header.h"
#include "../reader/plane_view.h"
#include "../reader/sample_loader.h"
#include "../writer/saved_image.h"
#include "../backed/row_source.h"
#include "source.h"

namespace vexraw {

/* The figures of `stats` for one channel of one region. */
struct ChannelStats {
    double min, max, mean, stddev;
    long long count, nan, posinf, neginf;
    long long nodata;          /* samples equal to the no-data value */
    /* Of 64-bit integers, which min and max may round: the extremes as
     * ordered keys of their samples (sampleKeyObj). */
    bool exactExtremes = false;
    uint64_t minKey = 0, maxKey = 0;
};

/* A figure that is one stored sample: its ordered key (sampleKeyObj). */
struct SampleKey {
    bool known = false;
    uint64_t key = 0;
};

struct KeptImage {
    RawDescriptor desc;        /* of the kept samples: their channels the kept ones */
    SampleLayout lay;          /* of one plane */
    FormatOpts opts;           /* the load's options: the defaults of map */
    long long fileBytes = -1;
    std::string headerFacts;   /* what info adds of the header (addHeaderFacts), as a dict */
    HeaderMeta meta;           /* the header's facts that a save writes (keptHeaderMeta) */
    int depth = 1;             /* the planes kept, one after another */
    int fileDepth = 1;         /* the planes of the file (info's depth) */
    bool hasNodata = false;    /* -nodata given: samples equal to nodata mark none */
    NodataValue nodata = {};
    OwnedBlock block;
    const char *samples = nullptr;   /* the first stored row of plane 0, inside block */
    /*
     * How a plane's channels lie: every channel of a file as the file
     * holds them, the channels -bands names pixel by pixel. planeHeight
     * and planeBytes are those of one plane, whatever -plane all makes of
     * desc and lay for a while (EveryPlane).
     */
    Interleave interleave = Interleave::PIXEL;
    int planeHeight = 0;
    size_t planeBytes = 0;
    /* Of every channel kept: the channels the format's read shows by
     * default (defaultShown of them), the default of map; 0: the default
     * for the kept count. */
    int defaultShown = 0;
    int defaultBand[4] = {0, 0, 0, 0};
    /*
     * The plane the subcommands look at (selectPlane): row() is its row,
     * measuredMin/Max its range as the reader measures it (one per
     * channel), wholeStats its figures. planeMin/planeMax hold depth times
     * nChans values, plane by plane.
     */
    int plane = 0;
    std::vector<float> measuredMin, measuredMax;
    std::vector<float> planeMin, planeMax;
    bool wholeStatsKnown = false;
    std::vector<ChannelStats> wholeStats;   /* of the whole plane, once asked for (sized then) */

    /* Where the rows come from when they are not in block (vex::raw::open). */
    const RowSource *rows = nullptr;

    /* The first stored row of plane k. */
    const char *planeSamples(int k) const {
	return samples + static_cast<size_t>(k) * planeBytes;
    }

    /*
     * The stored row that shows as row y (0 at the top) of the plane: of
     * pixel or line interleave every channel's samples of it, of band
     * interleave channel 0's. Under -plane all row y may lie in a later
     * plane.
     */
    const char *row(int y) const {
	const int stored = desc.scanOrder == SCAN_TOP_DOWN ? y : desc.height - 1 - y;
	const size_t rowBytes = interleave == Interleave::BAND
		? static_cast<size_t>(desc.width) * lay.sampleBytes : lay.rowBytes;
	if (rows) {
	    return rows->storedRow(plane + stored / planeHeight,
		    static_cast<size_t>(stored % planeHeight));
	}
	return planeSamples(plane + stored / planeHeight)
		+ static_cast<size_t>(stored % planeHeight) * rowBytes;
    }

    /* Stored row r of plane k (pixel or line interleave). */
    const char *storedRow(int k, size_t r) const {
	return rows ? rows->storedRow(k, r) : planeSamples(k) + r * lay.rowBytes;
    }

    /* The samples between one pixel's sample of a channel and the next's. */
    size_t pixelStep() const {
	return interleave == Interleave::PIXEL ? static_cast<size_t>(desc.nChans) : 1;
    }

    /* The samples from a row's first sample to its first of channel k. */
    size_t channelOffset(int k) const {
	const size_t width = static_cast<size_t>(desc.width);
	return interleave == Interleave::PIXEL ? static_cast<size_t>(k)
		: interleave == Interleave::LINE
		? static_cast<size_t>(k) * width
		: static_cast<size_t>(k) * width * static_cast<size_t>(planeHeight);
    }

    /* The first sample of channel k in the row shown as row y; the next
     * pixel's lies pixelStep() samples on. */
    template <class T> const T *channelRow(int y, int k) const {
	return reinterpret_cast<const T *>(row(y)) + channelOffset(k);
    }
};

/* The measured range of channel k of plane p, and a place to set it. */
inline float &planeMinOf(KeptImage &img, int p, int k) {
    return img.planeMin[static_cast<size_t>(p) * static_cast<size_t>(img.desc.nChans)
	    + static_cast<size_t>(k)];
}
inline float &planeMaxOf(KeptImage &img, int p, int k) {
    return img.planeMax[static_cast<size_t>(p) * static_cast<size_t>(img.desc.nChans)
	    + static_cast<size_t>(k)];
}

/*
 * The no-data value of a kept image in its sample type T, as the format's
 * read compares it (nodataAs): is(x) is true for a stored sample that marks
 * no data, never where the load gave none or T does not hold the value.
 */
template <class T> struct KeptNodata {
    bool has = false;
    T v = T();
    explicit KeptNodata(const KeptImage &img) {
	has = img.hasNodata && nodataAs<T>(img.nodata, &v);
    }
    bool is(T x) const {
	return has && x == v;
    }
};

/* Makes plane k the one the subcommands look at. */
inline void selectPlane(KeptImage &img, int k) {
    if (k == img.plane) {
	return;
    }
    img.plane = k;
    img.wholeStatsKnown = false;
    const size_t n = static_cast<size_t>(img.desc.nChans), at = static_cast<size_t>(k) * n;
    std::copy(img.planeMin.begin() + at, img.planeMin.begin() + at + n, img.measuredMin.begin());
    std::copy(img.planeMax.begin() + at, img.planeMax.begin() + at + n, img.measuredMax.begin());
}

/* A region of the image: columns x0..x1-1, rows y0..y1-1 from the top. */
struct Region {
    int x0, y0, x1, y1;
};

/*
 * Loads the image of an opened source into *img: its description, every
 * row read straight into the kept buffer and measured. Returns TCL_OK, or
 * TCL_ERROR with the reader's message and errorCode.
 */
int loadKeptImage(Tcl_Interp *interp, Source *src, KeptImage *img);

/*
 * Sets the facts of the planes of an image whose desc and lay are set:
 * depth planes of one layout, interleave, plane 0 selected, no measured
 * range yet (finishKeptRanges). The samples are the caller's.
 */
void shapeKeptPlanes(KeptImage *img, int depth, Interleave interleave);

/*
 * Gives every kept plane and channel its measured range, once the
 * samples are in: those measured while they loaded stay; with measure,
 * every channel of every plane is measured as the format's read measures
 * the channel it shows (without no-data samples under -nodata), but of
 * byte images, whose bytes the format maps as they are. Selects plane
 * 0's range. Returns TCL_OK, or TCL_ERROR with "Not enough memory for
 * the image" (errorCode VEXRAW MEMORY) when the ranges cannot be held.
 */
int finishKeptRanges(Tcl_Interp *interp, KeptImage *img, bool measure);

/*
 * Measures every channel of plane p as finishKeptRanges does (bytes
 * not), into planeMin/planeMax, taking its rows one at a time (an image
 * whose rows stay in their file), in bands of rows on the reader's
 * threads whose extremes are folded in row order; sizes the ranges first.
 */
void measureKeptPlane(KeptImage *img, int p);

struct Extremes;

/* Samples of the segment measureKeptRows takes, as doubles (room for
 * any sample type). */
constexpr size_t KEPT_MEASURE_SEGMENT = 16384;

/* The Extremes one band of rows of img measures into: four channels each. */
inline size_t keptExtremesWords(const KeptImage &img) {
    return (static_cast<size_t>(img.desc.nChans) + 3) / 4;
}

/*
 * The extremes of rows r0 .. r1 - 1 of plane p (as far as the plane
 * goes), each channel measured from the starting values, into
 * into[0 .. keptExtremesWords - 1]; seg holds KEPT_MEASURE_SEGMENT
 * doubles. Nothing for bytes. Safe on the reader's threads (no heap).
 */
void measureKeptRows(const KeptImage &img, int p, size_t r0, size_t r1, void *seg,
	Extremes *into);

/* Folds count bands' extremes (keptExtremesWords each), in their order,
 * into plane p's range, as one visit of all their rows gives it (the
 * ranges sized first). */
void foldKeptRows(KeptImage *img, int p, const Extremes *parts, size_t count);

} // namespace vexraw

#endif
