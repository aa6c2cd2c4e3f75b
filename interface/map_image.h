/*
 * map_image.h --
 *
 *	The map subcommand: the kept samples of a region (one, three or four
 *	of their channels, chosen by -bands), every N-th pixel
 *	(or the mean of each N x N block) of it, mapped to 8 bits exactly as
 *	the format's read maps them, optionally through a colour map,
 *	repeated N times for a zoom, and put into a photo.
 */

#ifndef VEXRAW_MAP_IMAGE_H
#define VEXRAW_MAP_IMAGE_H

#include <tcl.h>
#include <tk.h>

#include "colormaps.h"
#include "kept_image.h"

namespace vexraw {

struct MapOptions {
    int shown;                      /* channels shown: 1 grey, 3 RGB, 4 RGB and alpha */
    int bands[4];                   /* the kept channel of each shown one */
    float minVals[4], maxVals[4];   /* per shown channel; both zero: measured */
    float gamma;
    bool nomap;
    Region from;                    /* of the image */
    int toX, toY;
    int subsample, zoom;
    bool average;
    const Colormap *colormap;       /* grey: rgb null */
    bool nanColorGiven;
    unsigned char nanColor[3];
    int stretch;                    /* a Stretch: the curve before the gamma */
    double stretchParam;
    int range;                      /* a MapRange: where -min and -max are not given */
    double percentileLo, percentileHi;
    bool minGiven, maxGiven, rangeGiven;   /* the words named them */
};

/*
 * Where map puts its pixels: Tk's photo, or a record of the puts to be
 * made later on the interpreter's thread (a map in the background).
 * Each call TCL_OK, or TCL_ERROR with a message.
 */
class PhotoTarget {
public:
    virtual ~PhotoTarget() {}
    /* As Tk_PhotoExpand: the photo at least width x height. */
    virtual int expand(Tcl_Interp *interp, int width, int height) = 0;
    /* As Tk_PhotoPutBlock. */
    virtual int put(Tcl_Interp *interp, Tk_PhotoImageBlock *block, int x, int y, int width,
	    int height, int rule) = 0;
};

/* The automatic ranges of -range. */
enum MapRange { RANGE_MINMAX, RANGE_ZSCALE, RANGE_SYMMETRIC, RANGE_PERCENTILE };

/*
 * Reads the words after "map PHOTO" into *req, starting from the load's
 * options. Returns TCL_OK, or TCL_ERROR with a message naming the option
 * or value and an errorCode.
 */
int parseMapOptions(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const objv[],
	MapOptions *req);

/*
 * parseMapOptions in two steps: the words read and checked (a Tk call
 * only for -nancolor's colour), then the automatic range of the plane
 * selected (its measured range, or the range -range names, which passes
 * over the plane: no Tcl or Tk call), which may run on another thread.
 */
int parseMapWords(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const objv[],
	MapOptions *req);
void settleMapRange(const KeptImage &img, MapOptions *req);

/*
 * Row j of the picture that map with req (-subsample N > 1 -average 1)
 * takes of its region: each N x N block's mean of the shown channels,
 * exactly as map makes it, into out, (from.x1 - from.x0 + N - 1) / N
 * pixels of req.shown samples of the image's type; sums and counts hold
 * as many samples each. Makes no Tcl call.
 */
void averagedRow(const KeptImage &img, const MapOptions &req, int j, void *out, double *sums,
	long long *counts);

/*
 * Puts the mapped region into the photo at (toX, toY), enlarging it to
 * fit. Returns TCL_OK, or TCL_ERROR with a message (memory, the photo).
 */
int mapKeptImage(Tcl_Interp *interp, const KeptImage &img, const MapOptions &req,
	Tk_PhotoHandle photo);

/* mapKeptImage into any target: without a Tk call but the target's. */
int mapKeptImageTo(Tcl_Interp *interp, const KeptImage &img, const MapOptions &req,
	PhotoTarget &photo);

} // namespace vexraw

#endif
