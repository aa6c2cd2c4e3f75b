/*
 * nodata_samples.h --
 *
 *	The integer samples that mark no data: left out of the measured
 *	range and shown as 0, as a NaN is. Float samples equal to the value
 *	become NaN where they are fetched and need nothing here. These loops
 *	run only where a no-data value is given.
 */

#ifndef VEXRAW_NODATA_SAMPLES_H
#define VEXRAW_NODATA_SAMPLES_H

#include <cstddef>
#include <limits>
#include <type_traits>

#include "sample_kernels.h"

namespace vexraw {

/*
 * Folds the n samples of x (whole pixels of C channels) other than v into
 * the running per-channel extremes, as updateExtremes folds them all.
 */
template <class T, int C> void updateExtremesBesides(const T *x, size_t n, T v,
	float *maxVals, float *minVals) {
    for (size_t i = 0; i < n; i += C) {
	for (int k = 0; k < C; k++) {
	    if (x[i + k] == v) {
		continue;
	    }
	    const float f = sampleToFloat(x[i + k]);
	    if (f > maxVals[k]) {
		maxVals[k] = f;
	    }
	    if (minVals[k] > f) {
		minVals[k] = f;
	    }
	}
    }
}

/* Sets to 0 each of the n mapped bytes of out whose sample in x is v. */
template <class T> void blankMapped(const T *x, unsigned char *out, size_t n, T v) {
    for (size_t i = 0; i < n; i++) {
	if (x[i] == v) {
	    out[i] = 0;
	}
    }
}

/*
 * Turns each of the n float or double samples of x that is v into NaN, so
 * that the measuring and mapping of real data leave it out as they leave
 * NaN out.
 */
template <class T> void blankFloats(T *x, size_t n, T v) {
    static_assert(std::is_floating_point_v<T>, "only floating samples have a NaN");
    for (size_t i = 0; i < n; i++) {
	if (x[i] == v) {
	    x[i] = std::numeric_limits<T>::quiet_NaN();
	}
    }
}

} // namespace vexraw

#endif
