/*
 * gamma.cpp --
 *
 *	The gamma table.
 */

#include "gamma.h"

#include <cmath>

namespace vexraw {

/*
 * buildGammaTable --
 *
 *	Computes the 256 points of the curve once per read, so that each
 *	sample then costs an interpolation instead of a power. i / 255 is
 *	taken in single precision, the power in double.
 */
void buildGammaTable(float gamma, float table[GAMMA_TABLE_SIZE]) {
    const double exponent = 1.0 / static_cast<double>(gamma);
    for (int i = 0; i < 256; i++) {
	const float x = static_cast<float>(i) / 255.0f;
	table[i] = static_cast<float>(std::pow(static_cast<double>(x), exponent));
    }
    table[256] = 1.0f;
}

} // namespace vexraw
