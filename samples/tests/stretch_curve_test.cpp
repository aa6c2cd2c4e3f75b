// The display curves: where a normalised value falls in the curve table
// (node edges, 0, 1, below 2^-32, non-finite values), the tables of the
// curves and of histogram equalisation against independent references, the
// rows mapped through them, and the AVX2 lanes against the plain loop bit
// for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../curve_rows.h"
#include "../lane_switch.h"
#include "../sample_mapping.h"
#include "../stretch_curve.h"

using namespace vexraw;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

float below(float x) {
    return std::nextafter(x, -kInf);
}

// The lanes allowed in a scope (lane_switch.h), all of them again after it.
struct LaneScope {
    LaneScope(bool sse2, bool avx2, bool avx512) { allowLanes(sse2, avx2, avx512); }
    ~LaneScope() { allowLanes(true, true, true); }
    LaneScope(const LaneScope &) = delete;
    LaneScope &operator=(const LaneScope &) = delete;
};

// A one- or three-channel mapping of the range min..max in every channel.
SampleMapping mappingOf(float min, float max, int channels) {
    SampleMapping m{};
    for (int k = 0; k < channels; k++) {
	setChannelRange(m, k, min, max, 1.0f);
    }
    choosePath(m, channels);
    return m;
}

std::vector<float> curveTable(int stretch, double a, float gamma) {
    std::vector<float> t(CURVE_TABLE_SIZE);
    buildCurveTable(stretch, a, gamma, t.data());
    return t;
}

TEST(curvePosition, NodeEdgesZeroOneAndTheLowSegment) {
    struct Case {
	float v;
	int32_t index;
	float frac;
    } cases[] = {
	{0.0f, 0, 0.0f},
	{-1.0f, 0, 0.0f},
	{-kInf, 0, 0.0f},
	{0x1p-33f, 0, 0.5f},
	{below(0x1p-32f), 0, below(0x1p-32f) * 4294967296.0f},
	{0x1p-32f, 1, 0.0f},
	{0x1p-31f, 1025, 0.0f},            // the next binade: 1024 nodes on
	{below(0x1p-31f), 1024, 8191.0f / 8192.0f},
	{0.5f, CURVE_NODES - 1 - 1024, 0.0f},
	{below(1.0f), CURVE_NODES - 2, 8191.0f / 8192.0f},
	{1.0f, CURVE_NODES - 1, 0.0f},
	{1.5f, CURVE_NODES - 1, 0.0f},
	{kInf, CURVE_NODES - 1, 0.0f},
	{kNaN, CURVE_NODES - 1, 0.0f},
    };
    for (const Case &c : cases) {
	int32_t i;
	float f;
	curvePosition(c.v, &i, &f);
	EXPECT_EQ(i, c.index) << c.v;
	EXPECT_EQ(f, c.frac) << c.v;
    }
    // Every node is found at itself, and v is linear in the fraction
    // within its segment, exactly.
    for (int n = 0; n < CURVE_NODES; n++) {
	int32_t i;
	float f;
	curvePosition(curveNode(n), &i, &f);
	ASSERT_EQ(i, n);
	ASSERT_EQ(f, 0.0f);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> exponent(-40.0f, 0.0f);
    for (int k = 0; k < 100000; k++) {
	const float v = std::exp2(exponent(rng));
	int32_t i;
	float f;
	curvePosition(v, &i, &f);
	ASSERT_TRUE(i >= 0 && i < CURVE_NODES - 1) << v;
	const double a = curveNode(i), b = curveNode(i + 1);
	ASSERT_EQ(a + static_cast<double>(f) * (b - a), static_cast<double>(v)) << v;
    }
}

TEST(buildCurveTable, EndsBoundsAndOrderOfEveryCurve) {
    // Every entry in 0..1 (the lanes' blend asks for it), rising, 0 at 0
    // and 1 at 1, the last entry the neighbour of the node at 1.
    struct Case {
	int stretch;
	double a;
	float gamma;
    } cases[] = {
	{STRETCH_LOG, 1000.0, 1.0f}, {STRETCH_LOG, 1000.0, 2.2f}, {STRETCH_LOG, 1e-6, 1.0f},
	{STRETCH_LOG, LOG_PARAM_MAX, 1.0f}, {STRETCH_SQRT, 0.0, 1.0f}, {STRETCH_SQUARE, 0.0, 0.5f},
	{STRETCH_ASINH, 0.1, 1.0f}, {STRETCH_ASINH, 1.0, 1.0f}, {STRETCH_ASINH, 1e-6, 1.0f},
	{STRETCH_ASINH, ASINH_PARAM_MIN, 1.0f}, {STRETCH_SINH, 1.0 / 3.0, 1.0f},
	{STRETCH_SINH, 1.0, 3.0f}, {STRETCH_SINH, SINH_PARAM_MIN, 1.0f},
	{STRETCH_LOG, LOG_PARAM_MAX, 2.2f},
    };
    for (const Case &c : cases) {
	const std::vector<float> t = curveTable(c.stretch, c.a, c.gamma);
	SCOPED_TRACE(::testing::Message() << stretchNames[c.stretch] << " a " << c.a
		<< " gamma " << c.gamma);
	EXPECT_EQ(t[0], 0.0f);
	EXPECT_EQ(t[CURVE_NODES - 1], 1.0f);
	EXPECT_EQ(t[CURVE_NODES], t[CURVE_NODES - 1]);
	for (int i = 0; i < CURVE_NODES; i++) {
	    ASSERT_TRUE(t[i] >= 0.0f && t[i] <= 1.0f) << i << " " << t[i];
	    ASSERT_LE(t[i], t[i + 1]) << i;
	}
    }
}

TEST(curveLookup, WithinOneStepOfTheCurveAndExactAtNodes) {
    // The byte of the curve computed in double at the value itself,
    // rounded as gammaBlend rounds: the table's interpolation may differ
    // from it by one step between nodes, never at a node.
    auto exact = [](int stretch, double a, float gamma, float v) {
	double y = stretchValue(stretch, a, std::min(1.0, std::max(0.0, double(v))));
	y = std::pow(y, 1.0 / gamma);
	return static_cast<int>(std::trunc(static_cast<double>(static_cast<float>(y)) * 255.0 + 0.5));
    };
    // The defaults with and without a gamma, and, against the curve
    // alone (as astropy computes it), the parameters at the ends of what
    // each curve takes, where it is steepest.
    const struct {
	int s;
	double a;
	float gamma;
    } curves[] = {{STRETCH_LOG, 1000.0, 1.0f}, {STRETCH_SQRT, 0.0, 1.0f},
	{STRETCH_SQUARE, 0.0, 1.0f}, {STRETCH_ASINH, 0.1, 1.0f}, {STRETCH_SINH, 1.0 / 3.0, 1.0f},
	{STRETCH_LOG, 1000.0, 2.2f}, {STRETCH_SQRT, 0.0, 2.2f}, {STRETCH_SQUARE, 0.0, 2.2f},
	{STRETCH_ASINH, 0.1, 2.2f}, {STRETCH_SINH, 1.0 / 3.0, 2.2f},
	{STRETCH_LOG, LOG_PARAM_MAX, 1.0f}, {STRETCH_ASINH, ASINH_PARAM_MIN, 1.0f},
	{STRETCH_SINH, SINH_PARAM_MIN, 1.0f}, {STRETCH_LOG, 1e-6, 1.0f}, {STRETCH_ASINH, 1.0, 1.0f},
	{STRETCH_SINH, 1.0, 1.0f}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), exponent(-40.0f, 0.0f);
    for (const auto &curve : curves) {
	const int s = curve.s;
	{
	    const double a = curve.a;
	    const float gamma = curve.gamma;
	    const std::vector<float> t = curveTable(s, a, gamma);
	    for (int n = 0; n < CURVE_NODES; n += 97) {
		ASSERT_EQ(curveLookup(t.data(), curveNode(n)), exact(s, a, gamma, curveNode(n)))
			<< stretchNames[s] << " node " << n;
	    }
	    EXPECT_EQ(curveLookup(t.data(), 0.0f), 0);
	    EXPECT_EQ(curveLookup(t.data(), 1.0f), 255);
	    int worst = 0;
	    float at = 0.0f;
	    for (int k = 0; k < 60000; k++) {
		const float v = k % 3 == 0 ? unit(rng) : k % 3 == 1 ? unit(rng) * 1e-3f
			: std::exp2(exponent(rng));
		const int d = std::abs(curveLookup(t.data(), v) - exact(s, a, gamma, v));
		if (d > worst) {
		    worst = d;
		    at = v;
		}
	    }
	    EXPECT_LE(worst, 1) << stretchNames[s] << " a " << a << " gamma " << gamma
		    << " at " << at;
	}
    }
}

TEST(stretchParamIsValid, TheTableReachAndTheShapesBoundEachCurve) {
    struct Case {
	int stretch;
	double a;
	const char *rule;      // nullptr: taken
    } cases[] = {
	{STRETCH_LOG, 1e9, nullptr}, {STRETCH_LOG, 1.0000001e9, "must be at most 1e9"},
	{STRETCH_LOG, 1e-300, nullptr}, {STRETCH_LOG, 0.0, "must be a finite number above 0"},
	{STRETCH_LOG, kInf, "must be a finite number above 0"},
	{STRETCH_LOG, kNaN, "must be a finite number above 0"},
	{STRETCH_ASINH, 1e-9, nullptr}, {STRETCH_ASINH, 0.99e-9, "must be at least 1e-9"},
	{STRETCH_ASINH, 1.0, nullptr}, {STRETCH_ASINH, 1.5, "must be a number above 0 and at most 1"},
	{STRETCH_ASINH, -1.0, "must be a number above 0 and at most 1"},
	{STRETCH_SINH, 0.005, nullptr}, {STRETCH_SINH, 0.001, "must be at least 0.005"},
	{STRETCH_SINH, 0.0, "must be a number above 0 and at most 1"},
	{STRETCH_SQRT, -5.0, nullptr}, {STRETCH_HISTEQ, kNaN, nullptr},
    };
    for (const Case &c : cases) {
	EXPECT_EQ(stretchParamIsValid(c.stretch, c.a), c.rule == nullptr)
		<< stretchNames[c.stretch] << " " << c.a;
	if (c.rule) {
	    EXPECT_STREQ(stretchParamRule(c.stretch, c.a), c.rule);
	}
    }
}

TEST(buildCurveTable, KeptTableFollowsCurveParameterAndGamma) {
    // The thread keeps its last table: each input must tell it apart.
    const std::vector<float> log1000 = curveTable(STRETCH_LOG, 1000.0, 1.0f);
    const std::vector<float> log999 = curveTable(STRETCH_LOG, 999.0, 1.0f);
    const std::vector<float> logGamma = curveTable(STRETCH_LOG, 999.0, 2.0f);
    const std::vector<float> asinh = curveTable(STRETCH_ASINH, 999.0, 2.0f);
    EXPECT_NE(log1000, log999);
    EXPECT_NE(log999, logGamma);
    EXPECT_NE(logGamma, asinh);
    EXPECT_EQ(curveTable(STRETCH_LOG, 1000.0, 1.0f), log1000);
    for (int i = 1; i < CURVE_NODES - 1; i += 1000) {
	const double x = curveNode(i);
	EXPECT_EQ(log999[i], static_cast<float>(std::log(999.0 * x + 1.0) / std::log(1000.0)));
    }
}

// numpy's interp of x over knots xp (sorted) rising evenly from 0 to 1,
// written from its definition: the last knot at or below x, its value
// where x is a knot, the line to the next knot otherwise.
double interpKnots(const std::vector<float> &xp, double x) {
    const size_t n = xp.size();
    const size_t at = static_cast<size_t>(std::upper_bound(xp.begin(), xp.end(), x) - xp.begin());
    if (at == 0) {
	return 0.0;
    }
    if (at == n) {
	return 1.0;
    }
    const size_t j = at - 1;
    const double last = static_cast<double>(n - 1);
    const double lo = j / last, hi = (j + 1.0) / last;
    if (static_cast<double>(xp[j]) == x) {
	return lo;
    }
    return (hi - lo) / (static_cast<double>(xp[j + 1]) - xp[j]) * (x - xp[j]) + lo;
}

// The bytes of every counted sample through a histeq table against the
// curve at the sample itself (numpy's interp over the sorted samples):
// the largest difference and how many differ.
std::pair<int, size_t> histEqMisses(const std::vector<float> &samples, float gamma) {
    HistEqBins bins;
    for (float s : samples) {
	bins.add(s);
    }
    std::vector<float> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    std::vector<float> t(HISTEQ_TABLE_SIZE);
    buildHistEqTable(bins, gamma, t.data());
    int worst = 0;
    size_t missed = 0;
    for (float s : samples) {
	const float e = curveEntry(interpKnots(sorted, s), gamma);
	const int d = std::abs(curveLookup(t.data(), s, 1) - gammaBlend(e, e, 0.0f));
	worst = std::max(worst, d);
	missed += d > 0;
    }
    return {worst, missed};
}

TEST(buildHistEqTable, EveryNodeIsTheInterpolatedDistribution) {
    // Samples with many equal values, some at nodes, some between, and
    // several in one segment, against the sorted knots: at every node of
    // a segment with no sample above its node, both ends of the segment
    // are the curve's; at every sample the byte is the curve's.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> samples = {0.0f, 1.0f, 0.25f, 0.25f, 0.25f, curveNode(20000),
	curveNode(20000) + 1e-7f, 0x1p-40f, 0.75f};
    for (int k = 0; k < 3000; k++) {
	samples.push_back(k % 3 ? unit(rng) : std::round(unit(rng) * 16.0f) / 16.0f);
    }
    HistEqBins bins;
    for (float s : samples) {
	bins.add(s);
    }
    std::vector<float> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    for (float gamma : {1.0f, 2.2f}) {
	std::vector<float> t(HISTEQ_TABLE_SIZE);
	buildHistEqTable(bins, gamma, t.data());
	for (int i = 0; i + 1 < CURVE_NODES; i++) {
	    ASSERT_TRUE(t[2 * i] >= 0.0f && t[2 * i] <= 1.0f && t[2 * i + 1] >= 0.0f
		    && t[2 * i + 1] <= 1.0f) << i;
	    if (bins.count[i] > bins.atNode[i]) {
		continue;
	    }
	    const double next = curveNode(i + 1);
	    ASSERT_NEAR(t[2 * i], curveEntry(interpKnots(sorted, curveNode(i)), gamma), 1e-7f)
		    << "node " << i << " gamma " << gamma;
	    // Just before the next node: the line to it, without its samples.
	    const double left = interpKnots(sorted, std::nextafter(next, 0.0));
	    ASSERT_NEAR(t[2 * i + 1], curveEntry(left, gamma), 2e-6f) << "end of " << i;
	}
	// Node 0 takes the last of the many samples at 0.
	EXPECT_EQ(t[0], curveEntry(interpKnots(sorted, 0.0), gamma));
	EXPECT_GT(t[0], 0.0f);
	EXPECT_EQ(curveLookup(t.data(), 1.0f, 1), 255);
	const std::pair<int, size_t> misses = histEqMisses(samples, gamma);
	EXPECT_LE(misses.first, 1);
	EXPECT_LE(misses.second, samples.size() / 50);
    }
}

TEST(buildHistEqTable, FewValuesEachManyTimesAreExactAtEachValue) {
    // An image of 23 values (small counts of photons, or shorts of a
    // narrow range) normalised over its range: the curve jumps by each
    // value's share at the value, which lies inside a segment. The line
    // between the segment's ends once missed it by up to 28 steps.
    std::mt19937 rng(9);
    std::poisson_distribution<int> photons(8.0);
    std::vector<float> samples;
    for (int k = 0; k < 20000; k++) {
	samples.push_back(static_cast<float>(std::min(photons(rng), 22)) / 22.0f);
    }
    // And floats of a few values with a node among them, and a value in
    // the segment of a node that has samples, three quarters along it.
    std::vector<float> mixed;
    for (int k = 0; k < 9000; k++) {
	const float values[] = {0.0f, 0.1f, 0.25f, 0.25f + 0x1.8p-13f, 0.3f, 0.7f, 1.0f};
	mixed.push_back(values[k % 7 < 5 ? k % 7 : k % 3 + 4]);
    }
    // Shorts of about 140 values normalised over their range as floats.
    std::poisson_distribution<int> counts(300.0);
    std::vector<float> shorts(30000);
    for (float &v : shorts) {
	v = static_cast<float>(counts(rng) - 100);
    }
    const float lo = *std::min_element(shorts.begin(), shorts.end());
    const float hi = *std::max_element(shorts.begin(), shorts.end());
    const SampleMapping m = mappingOf(lo, hi, 1);
    for (float &v : shorts) {
	v = normaliseFloat(v, m.scale[0], m.offset[0]);
    }
    for (float gamma : {1.0f, 2.2f}) {
	for (const std::vector<float> *set : {&samples, &mixed, &shorts}) {
	    const std::pair<int, size_t> misses = histEqMisses(*set, gamma);
	    EXPECT_LE(misses.first, 1) << "gamma " << gamma;
	    EXPECT_LE(misses.second, set->size() / 100) << "gamma " << gamma;
	}
    }
}

TEST(buildHistEqTable, FewSamplesGiveTheLinearCurve) {
    HistEqBins none, one;
    one.add(0.5f);
    for (const HistEqBins *b : {&none, &one}) {
	std::vector<float> t(HISTEQ_TABLE_SIZE);
	buildHistEqTable(*b, 1.0f, t.data());
	for (int i = 0; i + 1 < CURVE_NODES; i += 311) {
	    ASSERT_EQ(t[2 * i], curveNode(i));
	    ASSERT_EQ(t[2 * i + 1], curveNode(i + 1));
	}
    }
    // Four samples: the curve rises by thirds, linearly between them.
    HistEqBins four;
    for (float s : {0.0f, 0.25f, 0.5f, 1.0f}) {
	four.add(s);
    }
    std::vector<float> t(HISTEQ_TABLE_SIZE);
    buildHistEqTable(four, 1.0f, t.data());
    EXPECT_EQ(curveLookup(t.data(), 0.25f, 1), 85);
    EXPECT_EQ(curveLookup(t.data(), 0.375f, 1), 128);
    EXPECT_EQ(curveLookup(t.data(), 0.5f, 1), 170);
    EXPECT_EQ(curveLookup(t.data(), 0.875f, 1), 234);
}

TEST(buildShortHistEqBytes, EqualValuesJumpExactlyAtEachValue) {
    // Three shorts only, each many times: the curve is a staircase of
    // their ranks, exact at each value and on the line between values.
    ShortHistEq h;
    h.count[0] = 5;
    h.count[1000] = 3;
    h.count[65535] = 2;
    h.lo = gammaInput(static_cast<uint16_t>(0));
    h.hi = gammaInput(static_cast<uint16_t>(65535));
    std::vector<float> knots;
    for (size_t v = 0; v < SHORT_TABLE_VALUES; v++) {
	for (uint64_t c = 0; c < h.count[v]; c++) {
	    knots.push_back(renormalise(gammaInput(static_cast<uint16_t>(v)), h.lo, h.hi));
	}
    }
    std::vector<unsigned char> out(SHORT_TABLE_VALUES);
    buildShortHistEqBytes(h, 1.0f, out.data());
    for (size_t u = 0; u < SHORT_TABLE_VALUES; u += 7) {
	const float e = curveEntry(interpKnots(knots, gammaInput(static_cast<uint16_t>(u))), 1.0f);
	ASSERT_EQ(out[u], gammaBlend(e, e, 0.0f)) << u;
    }
    EXPECT_EQ(out[0], static_cast<unsigned char>(std::trunc(4.0 / 9 * 255 + 0.5)));
    EXPECT_EQ(out[1000], static_cast<unsigned char>(std::trunc(7.0 / 9 * 255 + 0.5)));
    EXPECT_EQ(out[65535], 255);
}

TEST(convertCurveRow, NonFiniteAndOutOfRangeSamples) {
    // NaN and -Inf black, +Inf white, below and above the range its ends,
    // under a curve that keeps 0 and 1 and under one of histeq's tables,
    // which need not give 0 at 0.
    const SampleMapping m = mappingOf(10.0f, 20.0f, 1);
    std::vector<float> raised(CURVE_TABLE_SIZE, 0.5f);
    raised[CURVE_NODES - 1] = raised[CURVE_NODES] = 1.0f;
    const std::vector<float> row = {kNaN, -kInf, kInf, 0.0f, 10.0f, 15.0f, 20.0f, 99.0f};
    const std::vector<float> log = curveTable(STRETCH_LOG, 1000.0, 1.0f);
    std::vector<unsigned char> out(row.size());
    convertCurveRow<1>(row.data(), out.data(), row.size(), m, log.data(), 0);
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 0, 255, 0, 0, 229, 255, 255}));
    convertCurveRow<1>(row.data(), out.data(), row.size(), m, raised.data(), 0);
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 0, 255, 128, 128, 128, 255, 255}));
}

#if defined(VEXRAW_ROW_LANES_AVX2)
// Values over a mapping whose normalised values hit every kind of place in
// the table: each node edge (the node and the floats beside it), below
// 2^-32, 0, 1, out of range and non-finite.
template <int C> std::vector<float> laneValues(const SampleMapping &m, std::mt19937 &rng) {
    std::vector<float> v;
    const float scale = m.scale[0], offset = m.offset[0];
    for (int n = 0; n < CURVE_NODES; n += 3) {
	// The sample whose normalised value is the node, when the mapping
	// is the identity; near it otherwise.
	const float x = (curveNode(n) - offset) / scale;
	v.push_back(x);
	v.push_back(std::nextafter(x, kInf));
	v.push_back(std::nextafter(x, -kInf));
    }
    std::uniform_real_distribution<float> wide(-0.5f, 1.5f), exponent(-45.0f, 0.0f);
    for (int k = 0; k < 60000; k++) {
	v.push_back((wide(rng) - offset) / scale);
	v.push_back((std::exp2(exponent(rng)) - offset) / scale);
    }
    for (float special : {kNaN, kInf, -kInf, 0.0f, -0.0f, 1.0f, 1e-45f, -1e-45f, 1e30f, -1e30f}) {
	for (int k = 0; k < 7; k++) {
	    v.push_back(special);
	}
    }
    std::shuffle(v.begin(), v.end(), rng);
    v.resize(v.size() / (MAP_BLOCK * C) * (MAP_BLOCK * C));
    return v;
}

typedef size_t (*CurveBlocks)(const float *, unsigned char *, size_t, const SampleMapping &,
	const float *, int32_t, int);

// The lanes against the plain loop over the same row, bit for bit: the
// whole blocks, and the rest of a row that lanes under a mask take too
// (tail samples; 0 for lanes that leave the rest to the loop).
template <int C> void checkCurveLanes(CurveBlocks blocks, size_t tail, const SampleMapping &m,
	const float *table, int32_t stride, int shift, const char *what) {
    std::mt19937 rng(31);
    std::vector<float> x = laneValues<C>(m, rng);
    x.resize(x.size() - MAP_BLOCK + tail);
    std::vector<unsigned char> lanes(x.size()), plain(x.size());
    const size_t done = blocks(x.data(), lanes.data(), x.size(), m, table, stride, shift);
    ASSERT_EQ(done, x.size());
    mapRowCurve<float, C, false>(x.data(), plain.data(), x.size(), m, table, stride, shift);
    for (size_t i = 0; i < done; i++) {
	ASSERT_EQ(lanes[i], plain[i]) << what << ": sample " << i << " = " << x[i];
    }
}

// The tables and mappings every set of lanes is checked with: log with a
// gamma, asinh, and three histeq tables one after the other (one with NaN
// entries), under the identity mapping (every node edge comes), a range,
// and mappings the guarded path takes.
template <int C> void checkEveryCase(CurveBlocks blocks, size_t tail, const char *lanes) {
    const std::vector<float> logGamma = curveTable(STRETCH_LOG, 1000.0, 2.2f);
    const std::vector<float> asinh = curveTable(STRETCH_ASINH, 0.1, 1.0f);
    std::vector<float> three(3 * HISTEQ_TABLE_SIZE);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int k = 0; k < 3; k++) {
	HistEqBins bins;
	for (int s = 0; s < 500; s++) {
	    bins.add(k == 1 ? std::round(unit(rng) * 8.0f) / 8.0f : unit(rng) * unit(rng));
	}
	buildHistEqTable(bins, k == 2 ? 2.2f : 1.0f, three.data() + k * HISTEQ_TABLE_SIZE);
    }
    for (int i = 1000; i < 1100; i++) {
	three[2 * HISTEQ_TABLE_SIZE + i] = kNaN;
    }
    const SampleMapping identity = mappingOf(0.0f, 1.0f, C);
    const SampleMapping ranged = mappingOf(-3.0f, 7.5f, C);
    SampleMapping mixed = ranged;
    setChannelRange(mixed, 0, 7.5f, -3.0f, 1.0f);     // reversed
    if (C == 3) {
	setChannelRange(mixed, 1, 5.0f, 5.0f, 1.0f);  // equal bounds: an infinite scale
    }
    choosePath(mixed, C);
    ASSERT_EQ(identity.path, MapPath::PLAIN);
    ASSERT_EQ(mixed.path, MapPath::GUARDED);
    const int32_t stride = C == 3 ? HISTEQ_TABLE_SIZE : 0;
    SCOPED_TRACE(lanes);
    checkCurveLanes<C>(blocks, tail, identity, logGamma.data(), 0, 0, "log, identity");
    checkCurveLanes<C>(blocks, tail, ranged, asinh.data(), 0, 0, "asinh, ranged");
    checkCurveLanes<C>(blocks, tail, mixed, logGamma.data(), 0, 0, "log, guarded");
    checkCurveLanes<C>(blocks, tail, identity, three.data(), stride, 1, "histeq, identity");
    checkCurveLanes<C>(blocks, tail, ranged, three.data(), stride, 1, "histeq, ranged");
    checkCurveLanes<C>(blocks, tail, mixed, three.data(), stride, 1, "histeq, guarded");
}

TEST(mapCurveBlocks, Avx2LanesMatchThePlainLoopBitForBit) {
    if (!avx2::available()) {
	GTEST_SKIP() << "this processor has no AVX2: its lanes are not run";
    }
    checkEveryCase<1>(avx2::mapCurveBlocks<1>, 0, "avx2");
    checkEveryCase<3>(avx2::mapCurveBlocks<3>, 0, "avx2");
}

#if defined(VEXRAW_ROW_LANES_AVX512)
TEST(mapCurveBlocks, Avx512LanesMatchThePlainLoopBitForBit) {
    if (!avx512::available()) {
	GTEST_SKIP() << "this processor has no AVX-512 F, BW and VL: its lanes are not run";
    }
    // Tails of one lane, of one vector and a lane, and of all but one.
    for (size_t tail : {0, 1, 17, 45}) {
	checkEveryCase<1>(avx512::mapCurveBlocks<1>, tail, "avx512");
	checkEveryCase<3>(avx512::mapCurveBlocks<3>, tail / 3 * 3, "avx512");
    }
}
#endif

TEST(convertCurveRow, SameBytesWithTheLanesOnAndOff) {
    // The switch of lane_switch.h takes the row to the plain loop; either
    // way the picture is the same, tails included.
    const std::vector<float> log = curveTable(STRETCH_LOG, 1000.0, 1.0f);
    const SampleMapping m = mappingOf(-1.0f, 3.0f, 1);
    std::mt19937 rng(17);
    std::vector<float> x = laneValues<1>(m, rng);
    x.resize(x.size() - 13);
    std::vector<unsigned char> off(x.size()), on(x.size());
    {
	LaneScope lanes(false, false, false);
	convertCurveRow<1>(x.data(), off.data(), x.size(), m, log.data(), 0);
    }
    const bool sets[][2] = {{true, false}, {true, true}};   // AVX2 alone, and AVX-512
    for (const auto &set : sets) {
	LaneScope lanes(true, set[0], set[1]);
	convertCurveRow<1>(x.data(), on.data(), x.size(), m, log.data(), 0);
	EXPECT_EQ(on, off) << "avx2 " << set[0] << " avx512 " << set[1];
    }
}
#endif

} // namespace
