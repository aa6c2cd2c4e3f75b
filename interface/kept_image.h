/*
 * kept_image.h --
 *
 *	The samples of one image kept by vex::raw::load, as stored, in host
 *	byte order, with the facts of its header, the options it was loaded
 *	with and the per-channel range the reader measures.
 */

#ifndef VEXRAW_KEPT_IMAGE_H
#define VEXRAW_KEPT_IMAGE_H

#include <cstddef>

#include <tcl.h>

#include "../description/codes.h"
#include "../description/format_opts.h"
#include "../description/owned_block.h"
#include "../description/raw_header.h"
#include "../reader/sample_loader.h"
#include "source.h"

namespace vexraw {

/* The figures of `stats` for one channel of one region. */
struct ChannelStats {
    double min, max, mean, stddev;
    long long count, nan, posinf, neginf;
};

struct KeptImage {
    RawDescriptor desc;
    SampleLayout lay;
    FormatOpts opts;           /* the load's options: the defaults of map */
    long long fileBytes = -1;
    OwnedBlock block;
    const char *samples = nullptr;   /* the first stored row, inside block */
    float measuredMin[4], measuredMax[4];   /* as the reader measures them */
    bool wholeStatsKnown = false;
    ChannelStats wholeStats[4];      /* of the whole image, once asked for */

    /* The stored row that shows as row y (0 at the top) of the image. */
    const char *row(int y) const {
	const int stored = desc.scanOrder == SCAN_TOP_DOWN ? y : desc.height - 1 - y;
	return samples + static_cast<size_t>(stored) * lay.rowBytes;
    }
};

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
