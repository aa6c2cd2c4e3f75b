/*
 * kept_image.h --
 *
 *	The samples of one image kept by vex::raw::load, as stored, in host
 *	byte order, with the facts of its header, the options it was loaded
 *	with and the per-channel range the reader measures.
 */

#ifndef VEXRAW_KEPT_IMAGE_H
#define VEXRAW_KEPT_IMAGE_H

#include <array>
#include <cstddef>
#include <vector>

#include <tcl.h>

#include "../description/codes.h"
#include "../description/format_opts.h"
#include "../description/owned_block.h"
#include "../description/raw_header.h"
#include "../reader/plane_view.h"
#include "../reader/sample_loader.h"
#include "../backed/row_source.h"
#include "source.h"

namespace vexraw {

/* The figures of `stats` for one channel of one region. */
struct ChannelStats {
    double min, max, mean, stddev;
    long long count, nan, posinf, neginf;
    long long nodata;          /* samples equal to the no-data value */
};

struct KeptImage {
    RawDescriptor desc;        /* of the kept samples: their channels the shown ones */
    SampleLayout lay;          /* of one plane */
    FormatOpts opts;           /* the load's options: the defaults of map */
    long long fileBytes = -1;
    int depth = 1;             /* the planes kept, one after another */
    int fileDepth = 1;         /* the planes of the file (info's depth) */
    bool hasNodata = false;    /* -nodata given: samples equal to nodata mark none */
    double nodata = 0.0;
    OwnedBlock block;
    const char *samples = nullptr;   /* the first stored row of plane 0, inside block */
    /*
     * The plane the subcommands look at (selectPlane): row() is its row,
     * measuredMin/Max its range as the reader measures it, wholeStats its
     * figures.
     */
    int plane = 0;
    float measuredMin[4], measuredMax[4];
    std::vector<std::array<float, 4>> planeMin, planeMax;   /* of each plane */
    bool wholeStatsKnown = false;
    ChannelStats wholeStats[4];      /* of the whole plane, once asked for */

    /* Where the rows come from when they are not in block (vex::raw::open). */
    const RowSource *rows = nullptr;

    /* The first stored row of plane k. */
    const char *planeSamples(int k) const {
	return samples + static_cast<size_t>(k) * lay.imageBytes;
    }

    /* Stored row r of plane k. */
    const char *storedRow(int k, size_t r) const {
	return rows ? rows->storedRow(k, r) : planeSamples(k) + r * lay.rowBytes;
    }

    /* The stored row that shows as row y (0 at the top) of the plane. */
    const char *row(int y) const {
	const int stored = desc.scanOrder == SCAN_TOP_DOWN ? y : desc.height - 1 - y;
	return storedRow(plane, static_cast<size_t>(stored));
    }
};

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
    for (int c = 0; c < 4; c++) {
	img.measuredMin[c] = img.planeMin[static_cast<size_t>(k)][static_cast<size_t>(c)];
	img.measuredMax[c] = img.planeMax[static_cast<size_t>(k)][static_cast<size_t>(c)];
    }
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

} // namespace vexraw

#endif
