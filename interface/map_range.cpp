/*
 * map_range.cpp --
 *
 *	-stretch, -stretchparam and -range of map.
 */

#include "map_range.h"

#include <cmath>
#include <string>

#include "../description/raw_error.h"
#include "../samples/stretch_curve.h"
#include "sample_stats.h"
#include "map_image.h"
#include "zscale.h"

namespace vexraw {

namespace {

/*
 * badOption --
 *	Sets "invalid value "V" for OPTION: RULE" and the errorCode VEXRAW
 *	OPTION OPTION. Returns TCL_ERROR.
 */
int badOption(Tcl_Interp *interp, const char *option, Tcl_Obj *value, const std::string &rule) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "invalid value \"", Tcl_GetString(value), "\" for ", option, ": ",
	    rule.c_str(), static_cast<char *>(nullptr));
    setRawErrorCode(interp, "OPTION", option);
    return TCL_ERROR;
}

// Tcl_GetIndexFromObj stores a name's position here as the range, so the order must stay that of
// the MapRange enum: "symmetric" is 2, RANGE_SYMMETRIC. The null ends the table.
const char *const rangeNames[] = {"minmax", "zscale", "symmetric", "percentile", nullptr};

} // namespace

int getStretch(Tcl_Interp *interp, Tcl_Obj *value, int *stretch) {
    // Given interp, Tcl writes the message listing the names itself, so only the errorCode is
    // added here. A unique abbreviation is accepted too.
    if (Tcl_GetIndexFromObj(interp, value, stretchNames, "stretch", 0, stretch) != TCL_OK) {
	setRawErrorCode(interp, "OPTION", "-stretch");
	return TCL_ERROR;
    }
    return TCL_OK;
}

int getStretchParam(Tcl_Interp *interp, Tcl_Obj *value, double *param) {
    if (Tcl_GetDoubleFromObj(nullptr, value, param) != TCL_OK) {
	return badOption(interp, "-stretchparam", value, "must be a number");
    }
    return TCL_OK;
}

int checkStretchParam(Tcl_Interp *interp, int stretch, double param, Tcl_Obj *given) {
    // A null given means the script named no parameter, so the value in param passes unjudged.
    if (given == nullptr || stretchParamIsValid(stretch, param)) {
	return TCL_OK;
    }
    return badOption(interp, "-stretchparam", given,
	    std::string(stretchParamRule(stretch, param)) + " for " + stretchNames[stretch]);
}

int getMapRange(Tcl_Interp *interp, Tcl_Obj *value, int *range, double *lo, double *hi) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    // The length is tested before items[0] is read, so an empty list ends in the error. The null
    // interp keeps Tcl's own messages out, as badOption words them.
    if (Tcl_ListObjGetElements(nullptr, value, &n, &items) != TCL_OK || n < 1
	    || Tcl_GetIndexFromObj(nullptr, items[0], rangeNames, "range", 0, range) != TCL_OK) {
	return badOption(interp, "-range", value,
		"must be minmax, zscale, symmetric or percentile LO HI");
    }
    if (*range != RANGE_PERCENTILE) {
	if (n != 1) {
	    return badOption(interp, "-range", value,
		    "must be minmax, zscale, symmetric or percentile LO HI");
	}
	return TCL_OK;
    }
    // Equal bounds are refused: "percentile 5 5" fails, "percentile 0 100" passes. *lo and *hi may
    // already be overwritten when this fails.
    if (n != 3 || Tcl_GetDoubleFromObj(nullptr, items[1], lo) != TCL_OK
	    || Tcl_GetDoubleFromObj(nullptr, items[2], hi) != TCL_OK
	    || !(*lo >= 0.0 && *lo < *hi && *hi <= 100.0)) {
	return badOption(interp, "-range", value,
		"must be percentile LO HI with 0 <= LO < HI <= 100");
    }
    return TCL_OK;
}

void automaticRange(const KeptImage &img, const int *bands, int count, int range, double lo,
	double hi, float *minVals, float *maxVals) {
    for (int k = 0; k < count; k++) {
	const int band = bands[k];
	double a = minVals[k], b = maxVals[k];
	// Crossed bounds, minimum above maximum, mean that no range was measured.
	const bool measured = minVals[k] <= maxVals[k];
	switch (range) {
	case RANGE_ZSCALE:
	    // Each continue in this switch skips the stores below the switch, so the channel keeps the
	    // range it came with.
	    if (!channelZscale(img, band, &a, &b)) {
		continue;
	    }
	    break;
	case RANGE_SYMMETRIC: {
	    if (!measured) {
		continue;
	    }
	    // Zero lands in the middle of the range: measured bounds -3 and 5 give m = 5, so -5 to 5.
	    const double m = std::fmax(std::fabs(a), std::fabs(b));
	    a = -m;
	    b = m;
	    break;
	}
	case RANGE_PERCENTILE:
	    a = channelPercentile(img, band, lo);
	    b = channelPercentile(img, band, hi);
	    if (std::isnan(a) || std::isnan(b)) {
		continue;
	    }
	    break;
	default:
	    continue;
	}
	minVals[k] = static_cast<float>(a);
	maxVals[k] = static_cast<float>(b);
    }
}

} // namespace vexraw
