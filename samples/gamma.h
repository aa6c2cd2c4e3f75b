/*
 * gamma.h --
 *
 *	The gamma correction of float and short samples: the check of the
 *	gamma value, the 257-entry table of the curve and the interpolating
 *	lookup.
 */

#ifndef VEXRAW_GAMMA_H
#define VEXRAW_GAMMA_H

#include <cstdint>

#include "sample_math.h"

namespace vexraw {

enum { GAMMA_TABLE_SIZE = 257 };

/*
 * True when the gamma lies in 0.01 (compared in double precision) to 100
 * (compared in single precision), bounds included; a NaN counts as valid.
 * The test is written as the two comparisons the format has always made,
 * in their precisions, because which gammas are applied is visible in the
 * pictures: 0.01 itself falls just below in single precision and is
 * refused, and a NaN fails neither comparison.
 */
inline bool gammaIsValid(float gamma) {
    return !(static_cast<double>(gamma) < 0.01 || gamma > 100.0f);
}

/*
 * Fills table with pow(i / 255, 1 / gamma) for i = 0 to 255 and 1.0 as
 * the right-hand neighbour of entry 255.
 */
void buildGammaTable(float gamma, float table[GAMMA_TABLE_SIZE]);

/*
 * gammaPosition --
 *
 *	Where a normalised sample v falls in the table: t = v * 255 (single
 *	precision), 0 below 0, 255 for v of 1 or more and for a NaN; *index
 *	is trunc(t) and *frac = t - *index. Since t lies in 0..255 its
 *	truncation needs no range test. Selects rather than branches, so
 *	that loops over it vectorise.
 */
inline void gammaPosition(float v, int32_t *index, float *frac) {
    float t = v * 255.0f;
    t = selectBits(v < 0.0f, 0.0f, t);
    t = selectBits(v < 1.0f, t, 255.0f);
    const int32_t i = static_cast<int32_t>(t);
    *index = i;
    *frac = t - static_cast<float>(i);
}

/*
 * gammaBlend --
 *
 *	The 8-bit value interpolated between the table entries lo (at index)
 *	and hi (at index + 1) for the fraction f. The precision of each step
 *	is part of the result: the first product and the sum in double, the
 *	second product in single, the sum narrowed to single, then
 *	trunc(s * 255 + 0.5) in double, clamped to 0..255.
 */
inline unsigned char gammaBlend(float lo, float hi, float f) {
    const float s = static_cast<float>(static_cast<double>(lo) * (1.0 - f)
	    + static_cast<double>(f * hi));
    return clampToByte(convertToInt32(static_cast<double>(s) * 255.0 + 0.5));
}

/*
 * gammaLookup --
 *
 *	The 8-bit value of a normalised sample v through the table, the curve
 *	interpolated linearly between neighbouring entries.
 */
inline unsigned char gammaLookup(const float *table, float v) {
    int32_t i;
    float f;
    gammaPosition(v, &i, &f);
    return gammaBlend(table[i], table[i + 1], f);
}

} // namespace vexraw

#endif
