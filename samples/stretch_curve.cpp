/*
 * stretch_curve.cpp --
 *
 *	The tables of the display curves.
 */

#include "stretch_curve.h"

#include <cmath>
#include <limits>
#include <memory>

namespace vexraw {

const char *const stretchNames[] = {"linear", "log", "sqrt", "square", "asinh", "sinh",
    "histeq", nullptr};

double defaultStretchParam(int stretch) {
    switch (stretch) {
    case STRETCH_LOG:
	return 1000.0;
    case STRETCH_ASINH:
	return 0.1;
    case STRETCH_SINH:
	return 1.0 / 3.0;
    default:
	return 0.0;
    }
}

double effectiveStretchParam(int stretch, double param) {
    return std::isnan(param) ? defaultStretchParam(stretch) : param;
}

bool stretchParamIsValid(int stretch, double a) {
    if (!stretchTakesParam(stretch)) {
	return true;
    }
    if (!std::isfinite(a) || !(a > 0.0)) {
	return false;
    }
    switch (stretch) {
    case STRETCH_LOG:
	return a <= LOG_PARAM_MAX;
    case STRETCH_ASINH:
	return a <= 1.0 && a >= ASINH_PARAM_MIN;
    default:
	return a <= 1.0 && a >= SINH_PARAM_MIN;
    }
}

const char *stretchParamRule(int stretch, double a) {
    const bool positive = std::isfinite(a) && a > 0.0;
    if (stretch == STRETCH_LOG) {
	return positive ? "must be at most 1e9" : "must be a finite number above 0";
    }
    if (!positive || a > 1.0) {
	return "must be a number above 0 and at most 1";
    }
    return stretch == STRETCH_ASINH ? "must be at least 1e-9" : "must be at least 0.005";
}

double stretchValue(int stretch, double a, double x) {
    switch (stretch) {
    case STRETCH_LOG:
	return std::log(a * x + 1.0) / std::log(a + 1.0);
    case STRETCH_SQRT:
	return std::sqrt(x);
    case STRETCH_SQUARE:
	return x * x;
    case STRETCH_ASINH:
	return std::asinh(x / a) / std::asinh(1.0 / a);
    case STRETCH_SINH:
	return std::sinh(x / a) / std::sinh(1.0 / a);
    default:
	return x;
    }
}

float curveEntry(double y, float gamma) {
    if (gammaIsValid(gamma) && !(gamma == 1.0f)) {
	y = std::pow(y, 1.0 / static_cast<double>(gamma));
    }
    return static_cast<float>(y);
}

namespace {

/* The last entry: the right-hand neighbour of the node at 1, which is
 * read with a fraction of 0 only. */
void closeTable(float *table) {
    table[CURVE_NODES] = table[CURVE_NODES - 1];
}

} // namespace

/*
 * buildCurveTable --
 *
 *	32770 nodes cost a read of a small image more than its samples, so
 *	the points of the last curve a thread asked for are kept (one per
 *	thread, as the gamma table's are): a viewer maps the same image
 *	again and again under one curve.
 */
void buildCurveTable(int stretch, double a, float gamma, float *table) {
    struct Kept {
	bool filled = false;
	int stretch = 0;
	uint64_t paramBits = 0;
	uint32_t gammaBits = 0;
	float points[CURVE_TABLE_SIZE];
    };
    thread_local std::unique_ptr<Kept> kept;
    if (!kept) {
	kept.reset(new Kept());
    }
    uint64_t paramBits;
    uint32_t gammaBits;
    std::memcpy(&paramBits, &a, sizeof paramBits);
    std::memcpy(&gammaBits, &gamma, sizeof gammaBits);
    Kept &k = *kept;
    if (!k.filled || k.stretch != stretch || k.paramBits != paramBits
	    || k.gammaBits != gammaBits) {
	k.filled = false;
	for (int i = 0; i < CURVE_NODES; i++) {
	    const double x = static_cast<double>(curveNode(i));
	    k.points[i] = curveEntry(stretchValue(stretch, a, x), gamma);
	}
	closeTable(k.points);
	k.stretch = stretch;
	k.paramBits = paramBits;
	k.gammaBits = gammaBits;
	k.filled = true;
    }
    std::memcpy(table, k.points, sizeof k.points);
}

HistEqBins::HistEqBins()
	: count(CURVE_NODES, 0), atNode(CURVE_NODES, 0),
	  leastAbove(CURVE_NODES, std::numeric_limits<float>::infinity()),
	  greatest(CURVE_NODES, -std::numeric_limits<float>::infinity()),
	  greatestLookup(CURVE_NODES, 0.0f) {}

/*
 * buildHistEqTable --
 *
 *	The knots are the counted samples in order, knot j at j / (n - 1).
 *	At a value x the curve is numpy's interp: with c the samples at or
 *	below x, 0 for c = 0, 1 for c = n, knot c - 1's value when x is a
 *	sample, else the line from the greatest sample at or below x (knot
 *	c - 1) to the least above it (knot c). The segments of the table say
 *	all of these without a sort: a segment's samples lie at or above its
 *	node and below the next one. Just before the next node every sample
 *	of the segment lies below, none of the next node's.
 */
void buildHistEqTable(const HistEqBins &bins, float gamma, float *table) {
    const uint64_t n = bins.total;
    if (n < 2) {
	for (int i = 0; i < CURVE_NODES; i++) {
	    const int next = i + 1 < CURVE_NODES ? i + 1 : i;
	    table[2 * i] = curveEntry(static_cast<double>(curveNode(i)), gamma);
	    table[2 * i + 1] = curveEntry(static_cast<double>(curveNode(next)), gamma);
	}
	return;
    }
    constexpr float none = std::numeric_limits<float>::infinity();
    /* firstFrom[t]: the least sample of segment t or a later one. */
    std::vector<float> firstFrom(CURVE_NODES + 1, none);
    for (int t = CURVE_NODES - 1; t >= 0; t--) {
	const size_t s = static_cast<size_t>(t);
	firstFrom[s] = bins.atNode[s] > 0 ? curveNode(t)
		: bins.count[s] > 0 ? bins.leastAbove[s] : firstFrom[s + 1];
    }
    const double last = static_cast<double>(n - 1);
    /* The curve at x with c samples at or below it, g the greatest of
     * them (unless x is one) and up the least above x. */
    auto curveAt = [&](double x, uint64_t c, bool atSample, float g, float up) {
	if (c == 0) {
	    return 0.0;
	}
	if (c >= n) {
	    return 1.0;
	}
	const double j = static_cast<double>(c - 1);
	if (atSample) {
	    return j / last;
	}
	const double lo = j / last, hi = (j + 1.0) / last;
	const double slope = (hi - lo) / (static_cast<double>(up) - static_cast<double>(g));
	return slope * (x - static_cast<double>(g)) + lo;
    };
    uint64_t below = 0;               /* samples in the segments before node i */
    float greatestBelow = -none;      /* the greatest of them */
    for (int i = 0; i < CURVE_NODES; i++) {
	const size_t s = static_cast<size_t>(i);
	const double node = static_cast<double>(curveNode(i));
	const float above = bins.leastAbove[s] < none ? bins.leastAbove[s] : firstFrom[s + 1];
	double start = curveAt(node, below + bins.atNode[s], bins.atNode[s] > 0, greatestBelow,
		above);
	const uint64_t through = below + bins.count[s];
	const float greatest = bins.count[s] > 0 ? bins.greatest[s] : greatestBelow;
	double end = start;
	if (i + 1 < CURVE_NODES) {
	    end = curveAt(static_cast<double>(curveNode(i + 1)), through, false, greatest,
		    firstFrom[s + 1]);
	}
	float first = curveEntry(start, gamma), second = curveEntry(end, gamma);
	int32_t at;
	float f;
	curvePosition(bins.greatestLookup[s], &at, &f);
	if (bins.count[s] > bins.atNode[s] && bins.leastAbove[s] == bins.greatest[s] && at == i
		&& f > 0.0f) {
	    /* One knot v above the node, looked up with d: the curve at d is
	     * v's last knot's when d is v, and the line to or from v beside
	     * it. The node's samples lie below both. */
	    const float v = bins.greatest[s], d = bins.greatestLookup[s];
	    const double atValue = d >= v
		    ? curveAt(static_cast<double>(d), through, d == v, v, firstFrom[s + 1])
		    : curveAt(static_cast<double>(d), below + bins.atNode[s], false,
			    bins.atNode[s] > 0 ? curveNode(i) : greatestBelow, v);
	    const double e = static_cast<double>(curveEntry(atValue, gamma));
	    if (bins.atNode[s] == 0) {
		first = second = static_cast<float>(e);
	    } else {
		const double reach = first + (e - first) / static_cast<double>(f);
		second = reach <= 1.0 ? static_cast<float>(reach) : second;
	    }
	}
	table[2 * i] = first;
	table[2 * i + 1] = second;
	below = through;
	if (bins.count[s] > 0) {
	    greatestBelow = bins.greatest[s];
	}
    }
}

} // namespace vexraw
