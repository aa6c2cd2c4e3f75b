/*
 * gamma.cpp --
 *
 *	The gamma table.
 */

#include "gamma.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vexraw {

/*
 * buildGammaTable --
 *
 *	Computes the 256 points of the curve, so that each sample then costs
 *	an interpolation instead of a power. i / 255 is taken in single
 *	precision, the power in double. The points of the last gamma a
 *	thread asked for are kept (one per thread, since reads of several
 *	interpreters' threads may run at once): a small read costs about as
 *	much as those 256 powers, and reads of a series of images mostly ask
 *	for the same gamma. The gamma is told by its bits, so the same
 *	powers are taken for each value as before.
 */
void buildGammaTable(float gamma, float table[GAMMA_TABLE_SIZE]) {
    struct Curve {
	bool filled;
	uint32_t gammaBits;
	float points[GAMMA_TABLE_SIZE];
    };
    thread_local Curve last = {};
    uint32_t bits;
    std::memcpy(&bits, &gamma, sizeof bits);
    if (!last.filled || last.gammaBits != bits) {
	const double exponent = 1.0 / static_cast<double>(gamma);
	for (int i = 0; i < 256; i++) {
	    const float x = static_cast<float>(i) / 255.0f;
	    last.points[i] = static_cast<float>(std::pow(static_cast<double>(x), exponent));
	}
	last.points[256] = 1.0f;
	last.gammaBits = bits;
	last.filled = true;
    }
    std::memcpy(table, last.points, sizeof last.points);
}

} // namespace vexraw
