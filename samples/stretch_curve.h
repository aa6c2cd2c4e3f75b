/*
 * stretch_curve.h --
 *
 *	The display curves a normalised sample may go through before the
 *	gamma: their names and parameters, the table of a curve and the
 *	gamma together, and the interpolating lookup in it. The linear curve
 *	has no table of its own: it keeps the gamma table (gamma.h).
 */

#ifndef VEXRAW_STRETCH_CURVE_H
#define VEXRAW_STRETCH_CURVE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gamma.h"
#include "sample_math.h"

namespace vexraw {

/* The curves, in the order of stretchNames. */
enum Stretch { STRETCH_LINEAR, STRETCH_LOG, STRETCH_SQRT, STRETCH_SQUARE, STRETCH_ASINH,
    STRETCH_SINH, STRETCH_HISTEQ };

/* The names of the curves, null-ended, for Tcl_GetIndexFromObj. */
extern const char *const stretchNames[];

/* The parameter a curve takes when none is given: 1000 for log, 0.1 for
 * asinh, 1/3 for sinh, 0 for a curve without one. */
double defaultStretchParam(int stretch);

/* The parameter a curve goes by: param, or its default for a NaN (none
 * given). */
double effectiveStretchParam(int stretch, double param);

/* True for the curves that take a parameter: log, asinh and sinh. */
inline bool stretchTakesParam(int stretch) {
    return stretch == STRETCH_LOG || stretch == STRETCH_ASINH || stretch == STRETCH_SINH;
}

/*
 * True when a is a parameter the curve can take: finite and above 0, and
 * for asinh and sinh at most 1 (beyond it their curves are no longer the
 * shapes they are named for); and within the reach of the curve table,
 * whose interpolation then stays within a third of a step of the curve:
 * log's a at most LOG_PARAM_MAX (a larger one puts the knee of the curve
 * inside the table's first segment, 0 to 2^-32), asinh's at least
 * ASINH_PARAM_MIN (likewise), sinh's at least SINH_PARAM_MIN (below it
 * the curve bends within the segments next to 1, 2^-11 wide). Any value
 * for a curve without one, which ignores it.
 */
constexpr double LOG_PARAM_MAX = 1e9;
constexpr double ASINH_PARAM_MIN = 1e-9;
constexpr double SINH_PARAM_MIN = 0.005;
bool stretchParamIsValid(int stretch, double a);

/* The words of the rule that a, refused by stretchParamIsValid, breaks,
 * for a message. */
const char *stretchParamRule(int stretch, double a);

/*
 * The curve at x (0..1) in double precision, for every curve but histeq:
 * log(a x + 1) / log(a + 1), sqrt(x), x^2, asinh(x / a) / asinh(1 / a),
 * sinh(x / a) / sinh(1 / a), or x.
 */
double stretchValue(int stretch, double a, double x);

/*
 * The table of a curve: nodes at every float of 2^-32 to 1 whose
 * mantissa ends in 13 zero bits (1024 to each binade) and at 0, so that
 * the curve is sampled as finely near 0, where log, sqrt and asinh are
 * steep, as near 1. Node 0 is at 0 and node i >= 1 at the float of bits
 * CURVE_LOW_BITS + (i - 1) * 2^13; one more entry after the node at 1 is
 * its right-hand neighbour for the lookup.
 */
constexpr uint32_t CURVE_LOW_BITS = 0x2f800000u;   /* 2^-32 */
constexpr int CURVE_SHIFT = 13;
constexpr int CURVE_NODES = ((0x3f800000 - 0x2f800000) >> CURVE_SHIFT) + 2;
constexpr int CURVE_TABLE_SIZE = CURVE_NODES + 1;

/* The float at node i of the table. */
inline float curveNode(int i) {
    if (i == 0) {
	return 0.0f;
    }
    const uint32_t bits = CURVE_LOW_BITS + (static_cast<uint32_t>(i - 1) << CURVE_SHIFT);
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

/*
 * curvePosition --
 *
 *	Where a normalised sample v falls in the curve table: below 2^-32
 *	(0 and below, too) in the segment from node 0, *frac = v * 2^32;
 *	otherwise in the segment of its exponent and upper 10 mantissa bits,
 *	*frac the lower 13 bits over 2^13. Both fractions are exact, and
 *	within a segment v is linear in them. v of 1 or more and a NaN take
 *	the node at 1 with *frac 0, as gammaPosition takes entry 255 for
 *	them. Selects rather than branches, so that loops over it vectorise.
 */
inline void curvePosition(float v, int32_t *index, float *frac) {
    v = selectBits(v < 0.0f, 0.0f, v);
    v = selectBits(v < 1.0f, v, 1.0f);
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool low = bits < CURVE_LOW_BITS;
    const uint32_t above = bits - CURVE_LOW_BITS;
    const int32_t i = static_cast<int32_t>(above >> CURVE_SHIFT) + 1;
    const float f = static_cast<float>(static_cast<int32_t>(above & ((1u << CURVE_SHIFT) - 1)))
	    * (1.0f / (1 << CURVE_SHIFT));
    *index = low ? 0 : i;
    *frac = selectBits(low, v * 4294967296.0f, f);
}

/*
 * curveLookup --
 *
 *	The 8-bit value of a normalised sample v through the curve table, the
 *	table interpolated and rounded as gammaLookup does (gammaBlend)
 *	between the two entries at node i << shift: of a table of nodes
 *	(shift 0, buildCurveTable), the node's and the next one's; of a
 *	table of segments (shift 1, buildHistEqTable), the two ends of the
 *	node's segment.
 */
inline unsigned char curveLookup(const float *table, float v, int shift = 0) {
    int32_t i;
    float f;
    curvePosition(v, &i, &f);
    i <<= shift;
    return gammaBlend(table[i], table[i + 1], f);
}

/*
 * The entry of a table whose curve value is y: y raised to 1 / gamma for
 * a gamma the gamma table would be built for (valid, not 1), in double,
 * narrowed to single precision.
 */
float curveEntry(double y, float gamma);

/*
 * buildCurveTable --
 *
 *	Fills table (CURVE_TABLE_SIZE entries) with the curve at every node,
 *	then raised to 1 / gamma as the gamma table is (left as it is for a
 *	gamma of 1 or an invalid one), each entry computed in double and
 *	narrowed to single precision. Histeq is not built here (see
 *	buildHistEqTable). The table a thread built last is kept, told by
 *	the curve, the parameter's and the gamma's bits.
 */
void buildCurveTable(int stretch, double a, float gamma, float *table);

/*
 * The figures of the samples of one channel that a histogram-equalising
 * curve is made from: their count in each segment of the curve table,
 * how many lie at its node, the least above it and the greatest, and the
 * value the greatest is looked up with (the curve's knots are the samples
 * renormalised, which the lookup is not: see renormalise).
 */
struct HistEqBins {
    std::vector<uint64_t> count, atNode;
    std::vector<float> leastAbove, greatest, greatestLookup;
    uint64_t total = 0;

    HistEqBins();
    /* Counts one sample: r its renormalised value (0..1), looked up with
     * the normalised value d. */
    void add(float r, float d) {
	int32_t i;
	float f;
	curvePosition(r, &i, &f);
	const size_t s = static_cast<size_t>(i);
	count[s]++;
	total++;
	if (f == 0.0f) {
	    atNode[s]++;
	} else if (r < leastAbove[s]) {
	    leastAbove[s] = r;
	}
	if (r >= greatest[s]) {
	    greatest[s] = r;
	    greatestLookup[s] = d;
	}
    }
    /* Counts a sample looked up with its renormalised value itself. */
    void add(float r) {
	add(r, r);
    }
};

/*
 * renormalise --
 *
 *	A normalised sample d as the histogram-equalising curve takes its
 *	samples: (d - lo) / (hi - lo) in single precision, lo and hi the
 *	least and greatest normalised finite sample, so that the samples
 *	span 0 to 1 as in astropy's HistEqStretch, which then looks each
 *	sample up with d: for lo of 0 and hi of 1 (a range of the samples'
 *	own extremes) the same value, otherwise one an ulp or so beside it.
 */
inline float renormalise(float d, float lo, float hi) {
    return (d - lo) / (hi - lo);
}

/*
 * buildHistEqTable --
 *
 *	Fills table (HISTEQ_TABLE_SIZE entries) with the empirical
 *	distribution of the counted samples, sorted into knots that rise
 *	evenly from 0 (the least) to 1 (the greatest), interpolated linearly
 *	between neighbouring knots as numpy's interp does (a value at a knot
 *	takes the last knot of equal value), raised to 1 / gamma as
 *	buildCurveTable does. Each segment of the table has a pair of entries
 *	of its own (looked up with a shift of 1), its ends: the curve at its
 *	node and just before the next node; but a segment whose samples above
 *	its node are all of one value (as in images of few values, each many
 *	times, whose curve jumps at each) takes the pair whose line passes
 *	through the curve at the node and at that value, where the jump makes
 *	the line between the ends miss it by as much as the value's share of
 *	the samples: at the value it is looked up with, which is its knot or
 *	lies just beside it, before the jump or after. (Where the node has samples too, that line would leave
 *	0..1 for a value close above it of a large share; the ends then stay.
 *	Nor can a pair pass through several values of one segment: their
 *	bytes may be off by their shares, which are small but for images of
 *	many values, each many times, some within 2^-10 of each other.)
 *	Fewer than two counted samples give the linear curve
 *	(the caller counts none when its samples are all equal, which have
 *	no span to renormalise over).
 */
constexpr int HISTEQ_TABLE_SIZE = 2 * CURVE_NODES;
void buildHistEqTable(const HistEqBins &bins, float gamma, float *table);

} // namespace vexraw

#endif
