/*
 * zscale.h --
 *
 *	IRAF's zscale range of one channel of the kept samples: a line fitted
 *	to a sorted sample of them, with the rejection of outliers, its slope
 *	widened by the contrast around the median.
 */

#ifndef VEXRAW_ZSCALE_H
#define VEXRAW_ZSCALE_H

#include "kept_image.h"

namespace vexraw {

/*
 * Sets *lo and *hi to the zscale range of channel ch of the plane the
 * image looks at, over its finite samples that are not no-data, taken row
 * by row from the top: every s-th of them (s the integer part of their
 * count over 1000, at least 1), the first 1000 of those, with contrast
 * 0.25, outliers beyond 2.5 standard deviations rejected (and their
 * neighbours, 1 percent of the sample) at most 5 times, and the least and
 * greatest sample when fewer than half (or 5) remain. Returns false, the
 * bounds NaN, for a channel without such a sample.
 */
bool channelZscale(const KeptImage &img, int ch, double *lo, double *hi);

/*
 * The zscale range of channel ch as zscale answers it: a list of the two
 * bounds, each within the samples' range. A bound that is the least or
 * greatest sample taken is that sample as value writes it (64-bit
 * integers exactly: the double of 2^64 - 1 is 2^64, beyond uint64); any
 * other bound is a number, an integer where it is whole. NaN NaN for a
 * channel without a sample taken.
 */
Tcl_Obj *channelZscaleObj(const KeptImage &img, int ch);

} // namespace vexraw

#endif
