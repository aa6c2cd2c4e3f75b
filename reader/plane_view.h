/*
 * plane_view.h --
 *
 *	What a read shows of a file of planes and bands: the plane, the
 *	channels it shows (grey, red-green-blue, or those and an alpha), and
 *	where their samples lie in the file. Here a plane's offset is
 *	computed, and the one size gate of a layout of many planes stands:
 *	the products of the whole file are checked before anything is taken.
 */

#ifndef VEXRAW_PLANE_VIEW_H
#define VEXRAW_PLANE_VIEW_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <tcl.h>

#include "../description/format_opts.h"
#include "../description/image_layout.h"
#include "../description/raw_header.h"
#include "../samples/nodata_value.h"
#include "sample_layout.h"

namespace vexraw {

struct PlaneView {
    int shown;                 /* channels shown: 1 grey, 3 RGB, 4 RGB and alpha */
    int bands[4];              /* the stored channel of each shown one */
    int storedChans;           /* the file's channels */
    Interleave interleave;
    /*
     * gather false: the shown samples are stored as one image of shown
     * pixel-interleaved channels, starting start bytes after the first
     * sample (today's layout when start is 0). gather true: they are
     * picked out of the stored plane, which starts at planeStart.
     */
    bool gather;
    uint64_t start;            /* gather false: the first shown sample */
    uint64_t planeStart;       /* the shown plane's first byte */
    uint64_t planeBytes;       /* every channel of one stored plane */
    uint64_t needEnd;          /* the bytes of samples a read of the plane needs */
    size_t storedRowBytes;     /* width * storedChans * sample bytes */
    size_t bandBytes;          /* band interleave: one channel's plane */
    bool hasNodata;
    NodataValue nodata;
    SampleLayout stored;       /* one stored plane, every channel, for the messages */
};

/*
 * defaultBands --
 *
 *	The channels shown by default, into bands[0..3]: one grey, three as
 *	red, green and blue, four bytes as those and an alpha (as the writer
 *	writes -nchan 4), and channel 0 as grey for any other count. Returns
 *	the count shown (1, 3 or 4).
 */
int defaultBands(int nchan, int pixelType, int *bands);

/*
 * refuseBands --
 *
 *	Refuses a list of count channels to show (as -bands reads it) that
 *	names a channel outside 0 to nchan - 1 ("RAW handler: Invalid value
 *	{r g b} for option -bands: each must be from 0 to c") or an alpha of
 *	samples other than bytes ("...: a fourth channel (alpha) needs byte
 *	samples"), errorCode VEXRAW OPTION -bands. Returns TCL_OK or
 *	TCL_ERROR.
 */
int refuseBands(Tcl_Interp *interp, int nchan, int pixelType, const int32_t *bands, int count);

/*
 * refuseChannelCount --
 *
 *	Refuses a channel count below 1 (a headerless -nchan) with "RAW
 *	handler: Invalid value 0 for option -nchan: must be greater than
 *	zero", errorCode VEXRAW OPTION -nchan. Returns TCL_OK or TCL_ERROR.
 */
int refuseChannelCount(Tcl_Interp *interp, const RawDescriptor &desc);

/*
 * choosePlaneView --
 *
 *	The view of the plane and channels that the options choose, under
 *	the layout of desc and opts, with the shown image's layout in *shown
 *	(sizeSampleLayout's gate applied to the shown channels). Refuses,
 *	with "RAW handler: ..." and errorCode VEXRAW OPTION name, a -nchan
 *	below 1, a -plane
 *	outside 0 to depth - 1 and a -bands entry outside 0 to nchan - 1;
 *	and with "Image too large (...)", errorCode VEXRAW SIZE, a file whose
 *	samples, gaps and skip exceed 64 bits. held: as sizeSampleLayout's
 *	(false for a reader that never holds the plane). Returns TCL_OK or
 *	TCL_ERROR.
 */
int choosePlaneView(Tcl_Interp *interp, const RawDescriptor &desc, const FormatOpts &opts,
	PlaneView *view, SampleLayout *shown, bool held = true);

/* Whether the view reads just as a file of one plane does (today's read). */
inline bool plainView(const PlaneView &v) {
    return !v.gather && v.start == 0 && !v.hasNodata && v.shown != 4;
}

} // namespace vexraw

#endif
