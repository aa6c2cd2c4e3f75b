/*
 * map_range.h --
 *
 *	The options of map that choose the curve and the automatic range:
 *	-stretch, -stretchparam and -range, their words and their errors
 *	(errorCode VEXRAW OPTION and the option), and the ranges -range
 *	names, computed from the kept samples.
 */

#ifndef VEXRAW_MAP_RANGE_H
#define VEXRAW_MAP_RANGE_H

#include <tcl.h>

#include "kept_image.h"

namespace vexraw {

/* A curve's name into *stretch, or an error listing the names. */
int getStretch(Tcl_Interp *interp, Tcl_Obj *value, int *stretch);

/* A number into *param, or an error: any number; checkStretchParam
 * judges it once the curve is known. */
int getStretchParam(Tcl_Interp *interp, Tcl_Obj *value, double *param);

/*
 * An error naming -stretchparam and given (the word the script gave) when
 * param is not one the curve can take (stretchParamIsValid); TCL_OK for
 * a valid one or a curve without a parameter.
 */
int checkStretchParam(Tcl_Interp *interp, int stretch, double param, Tcl_Obj *given);

/*
 * A -range value (a list: minmax, zscale, symmetric, or percentile LO HI
 * with 0 <= LO < HI <= 100) into *range and the percentiles, or an error.
 */
int getMapRange(Tcl_Interp *interp, Tcl_Obj *value, int *range, double *lo, double *hi);

/*
 * The range of each of count shown channels, kept channels bands[0..],
 * that range names, into minVals/maxVals (which hold the measured range,
 * kept for a channel where the rule has no answer: no finite sample):
 * zscale (channelZscale), symmetric (minus to plus the greatest magnitude
 * of the measured bounds), percentile (the two percentiles); minmax keeps
 * the measured range.
 */
void automaticRange(const KeptImage &img, const int *bands, int count, int range, double lo,
	double hi, float *minVals, float *maxVals);

} // namespace vexraw

#endif
