/*
 * block_mean.h --
 *
 *	The rule of a block's mean under map -average 1, shared by map and
 *	by the overviews that stand in for it: which samples count, what is
 *	added for each, and how the sum becomes a sample of the image's type.
 *	The order of the additions is the caller's (map's: each row of a
 *	block summed from zero, the rows' sums added top row first).
 */

#ifndef VEXRAW_BLOCK_MEAN_H
#define VEXRAW_BLOCK_MEAN_H

#include <cmath>
#include <limits>
#include <type_traits>

#include "kept_image.h"
#include "sample_types.h"

namespace vexraw {

/*
 * The factor the samples of T are summed times: doubles by 2^-64, so
 * that no sum of finite samples overflows; the mean, scaled back, is the
 * same (a power of two changes no rounding), but for samples so small
 * that their floats are zero. Every other type as it is.
 */
template <class T> constexpr double AVERAGE_SCALE = std::is_same_v<T, double> ? 0x1p-64 : 1.0;

/* Whether sample s counts in a mean: finite and not the no-data value.
 * (v - v is 0 for a finite v only: no branch per sample.) */
template <class T> inline bool countsInMean(T s, double v, const KeptNodata<T> &nd) {
    return (!isFloating<T> || v - v == 0.0) && !nd.is(s);
}

/* What a counted sample adds to its block's sum. */
template <class T> inline double averageTerm(double v) {
    if constexpr (std::is_same_v<T, double>) {
	return v * AVERAGE_SCALE<T>;
    } else {
	return v;
    }
}

template <class T> inline double averageOf(double sum, long long count) {
    const double mean = sum / static_cast<double>(count);
    if constexpr (std::is_same_v<T, double>) {
	return mean / AVERAGE_SCALE<T>;
    } else {
	return mean;
    }
}

/*
 * roundedInto --
 *	A mean of 64-bit integer samples as the nearest integer of T, halves
 *	away from zero: the double of a mean near the ends of the range may
 *	lie just beyond them (2^63, 2^64), where it takes the end.
 */
template <class T> T roundedInto(double mean) {
    const double r = std::round(mean);
    const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (r >= above) {
	return std::numeric_limits<T>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<T>::lowest())) {
	return std::numeric_limits<T>::lowest();
    }
    return static_cast<T>(r);
}

/*
 * blockMean --
 *	The sample a block shows: the mean of its count counted samples
 *	(integers rounded to the nearest, halves away from zero), or first,
 *	its first sample, when none counts.
 */
template <class T> inline T blockMean(double sum, long long count, T first) {
    if (count == 0) {
	return first;
    }
    const double mean = averageOf<T>(sum, count);
    if constexpr (isFloating<T>) {
	return static_cast<T>(mean);
    } else if constexpr (sizeof(T) == 8) {
	return roundedInto<T>(mean);
    } else {
	return static_cast<T>(std::llround(mean));
    }
}

} // namespace vexraw

#endif
