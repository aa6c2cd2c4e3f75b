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
 * gammaLookup --
 *
 *	The 8-bit value of a normalised sample v through the table, the curve
 *	interpolated linearly between neighbouring entries. The precision of
 *	each step is part of the result: t and f in single precision, the
 *	first product and the sum in double, the second product in single.
 */
inline unsigned char gammaLookup(const float *table, float v) {
    float t;
    if (v < 1.0f) {
	t = v < 0.0f ? 0.0f : v * 255.0f;
    } else {
	t = 255.0f; /* a NaN too */
    }
    const int32_t i = convertToInt32(t);
    const float f = t - static_cast<float>(i);
    const float s = static_cast<float>(static_cast<double>(table[i]) * (1.0 - f)
	    + static_cast<double>(f * table[i + 1]));
    return clampToByte(convertToInt32(static_cast<double>(s) * 255.0 + 0.5));
}

} // namespace vexraw

#endif
