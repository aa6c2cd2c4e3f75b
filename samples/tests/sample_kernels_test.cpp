// The reader's arithmetic: the conversion rule, the byte swap, the gamma
// check, table and lookup, the vectorised per-row extremes checked bit for
// bit against a one-sample-at-a-time fold, the choice of each channel's
// precision, and every row loop and vector lane against the rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "../gamma.h"
#include "../lane_switch.h"
#include "../../reader/read_tuning.h"
#include "../row_mapping.h"
#include "../sample_kernels.h"
#include "../sample_mapping.h"
#include "../sample_math.h"

using namespace vexraw;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(convertToInt32, TruncatesTowardZeroAndMapsTheRestToTheMostNegative) {
    struct Case {
	double in;
	int32_t out;
    } cases[] = {
	{0.0, 0}, {-0.0, 0}, {2.9, 2}, {-2.9, -2}, {255.5, 255}, {0.49999, 0},
	{2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX}, {2147483648.0, INT32_MIN},
	{-2147483648.0, INT32_MIN}, {-2147483647.9, -2147483647}, {-2147483649.0, INT32_MIN},
	{1e300, INT32_MIN}, {-1e300, INT32_MIN}, {HUGE_VAL, INT32_MIN}, {-HUGE_VAL, INT32_MIN},
	{std::nan(""), INT32_MIN},
    };
    for (const Case &c : cases) {
	EXPECT_EQ(convertToInt32(c.in), c.out) << "double " << c.in;
	const float f = static_cast<float>(c.in);
	if (static_cast<double>(f) == c.in || std::isnan(c.in)) {
	    EXPECT_EQ(convertToInt32(f), c.out) << "float " << c.in;
	}
    }
    // The float just below 2^31 is in range; 2^31 itself is not.
    EXPECT_EQ(convertToInt32(2147483520.0f), 2147483520);
    EXPECT_EQ(convertToInt32(kInf), INT32_MIN);
    EXPECT_EQ(convertToInt32(-kInf), INT32_MIN);
    EXPECT_EQ(convertToInt32(kNaN), INT32_MIN);
    // The low 16 bits of the most negative integer are 0: a NaN short is 0.
    EXPECT_EQ(static_cast<uint16_t>(convertToInt32(kNaN)), 0);
}

TEST(clampToByte, Bounds) {
    EXPECT_EQ(clampToByte(INT32_MIN), 0);
    EXPECT_EQ(clampToByte(-1), 0);
    EXPECT_EQ(clampToByte(0), 0);
    EXPECT_EQ(clampToByte(255), 255);
    EXPECT_EQ(clampToByte(256), 255);
    EXPECT_EQ(clampToByte(INT32_MAX), 255);
}

TEST(swapRowInPlace, ReversesEachSampleWhateverTheRowLength) {
    for (size_t n : {size_t(1), size_t(3), size_t(4), size_t(7), size_t(8), size_t(9), size_t(33)}) {
	std::vector<unsigned char> src(n * 4);
	for (size_t i = 0; i < src.size(); i++) {
	    src[i] = static_cast<unsigned char>(i * 7 + 1);
	}
	std::vector<uint32_t> row32(n);
	std::memcpy(row32.data(), src.data(), n * 4);
	swapRowInPlace<4>(row32.data(), n);
	for (size_t i = 0; i < n; i++) {
	    const unsigned char *s = src.data() + 4 * i;
	    const unsigned char *d = reinterpret_cast<const unsigned char *>(&row32[i]);
	    EXPECT_EQ(d[0], s[3]);
	    EXPECT_EQ(d[1], s[2]);
	    EXPECT_EQ(d[2], s[1]);
	    EXPECT_EQ(d[3], s[0]);
	}
	std::vector<uint16_t> row16(n);
	std::memcpy(row16.data(), src.data(), n * 2);
	swapRowInPlace<2>(row16.data(), n);
	for (size_t i = 0; i < n; i++) {
	    const unsigned char *s = src.data() + 2 * i;
	    const unsigned char *d = reinterpret_cast<const unsigned char *>(&row16[i]);
	    EXPECT_EQ(d[0], s[1]);
	    EXPECT_EQ(d[1], s[0]);
	}
	std::vector<unsigned char> src8(n * 8);
	for (size_t i = 0; i < src8.size(); i++) {
	    src8[i] = static_cast<unsigned char>(i * 5 + 3);
	}
	std::vector<uint64_t> row64(n);
	std::memcpy(row64.data(), src8.data(), n * 8);
	swapRowInPlace<8>(row64.data(), n);
	for (size_t i = 0; i < n; i++) {
	    const unsigned char *d = reinterpret_cast<const unsigned char *>(&row64[i]);
	    for (int b = 0; b < 8; b++) {
		EXPECT_EQ(d[b], src8[8 * i + 7 - b]);
	    }
	}
    }
}

TEST(gammaIsValid, BoundsInTheirOwnPrecision) {
    EXPECT_FALSE(gammaIsValid(0.01f));  // the float of 0.01 lies below the double 0.01
    EXPECT_FALSE(gammaIsValid(0.0f));
    EXPECT_FALSE(gammaIsValid(-1.0f));
    EXPECT_TRUE(gammaIsValid(0.0101f));
    EXPECT_TRUE(gammaIsValid(1.0f));
    EXPECT_TRUE(gammaIsValid(100.0f));
    EXPECT_FALSE(gammaIsValid(100.0001f));
    EXPECT_FALSE(gammaIsValid(kInf));
    EXPECT_TRUE(gammaIsValid(kNaN));
}

TEST(buildGammaTable, CurvePointsAndRightNeighbour) {
    float table[GAMMA_TABLE_SIZE];
    buildGammaTable(2.0f, table);
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[255], 1.0f);
    EXPECT_EQ(table[256], 1.0f);
    const float x = 64.0f / 255.0f;
    EXPECT_EQ(bitsOf(table[64]), bitsOf(static_cast<float>(std::pow(static_cast<double>(x), 0.5))));
}

TEST(gammaLookup, InterpolatesAndClamps) {
    float table[GAMMA_TABLE_SIZE];
    buildGammaTable(2.0f, table);
    struct Case {
	float v;
	int out;
    } cases[] = {
	{0.25f, 127}, {0.5f, 180}, {0.0f, 0}, {-3.0f, 0}, {1.0f, 255}, {7.0f, 255},
	{kNaN, 255}, {-kInf, 0}, {kInf, 255},
    };
    for (const Case &c : cases) {
	EXPECT_EQ(gammaLookup(table, c.v), c.out) << c.v;
    }
    // A gamma of NaN is valid and gives a table of NaN: the lookup gives 0.
    float nanTable[GAMMA_TABLE_SIZE];
    buildGammaTable(kNaN, nanTable);
    EXPECT_EQ(gammaLookup(nanTable, 0.5f), 0);
}

// The one-by-one fold of the loading pass: v > max, then min > v, for
// every sample but the infinities.
void referenceFold(const float *x, size_t n, int c, float *maxVals, float *minVals) {
    for (size_t i = 0; i < n; i++) {
	const int k = static_cast<int>(i % c);
	if (std::isinf(x[i])) continue;
	if (x[i] > maxVals[k]) maxVals[k] = x[i];
	if (minVals[k] > x[i]) minVals[k] = x[i];
    }
}

template <class T, int C> void checkExtremes(std::mt19937 &rng, const std::vector<float> &pool,
	int maxPixels = 70) {
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> pixels(1, maxPixels);
    for (int trial = 0; trial < 400; trial++) {
	float maxV[4], minV[4], refMax[4], refMin[4];
	for (int k = 0; k < C; k++) {
	    maxV[k] = refMax[k] = -1e30f;
	    minV[k] = refMin[k] = 1e30f;
	}
	const int rows = 1 + trial % 4;
	const size_t n = static_cast<size_t>(pixels(rng)) * C;
	for (int r = 0; r < rows; r++) {
	    std::vector<T> row(n);
	    std::vector<float> asFloat(n);
	    for (size_t i = 0; i < n; i++) {
		row[i] = static_cast<T>(pool[pick(rng)]);
		asFloat[i] = static_cast<float>(row[i]);
	    }
	    updateExtremes<T, C>(row.data(), n, maxV, minV);
	    referenceFold(asFloat.data(), n, C, refMax, refMin);
	}
	for (int k = 0; k < C; k++) {
	    ASSERT_EQ(bitsOf(maxV[k]), bitsOf(refMax[k])) << "trial " << trial << " channel " << k;
	    ASSERT_EQ(bitsOf(minV[k]), bitsOf(refMin[k])) << "trial " << trial << " channel " << k;
	}
    }
}

TEST(updateExtremes, FloatsMatchTheOneByOneFoldBitForBit) {
    // Zeros of both signs, NaNs, infinities and values past the starting
    // values 1e30 and -1e30, so that the lane order would show.
    std::mt19937 rng(12345);
    const std::vector<float> pool = {0.0f, -0.0f, 0.0f, -0.0f, kNaN, -1.0f, -2.5f, 1e31f,
	-1e31f, kInf, -kInf, 3.0f};
    checkExtremes<float, 1>(rng, pool);
    checkExtremes<float, 3>(rng, pool);
    const std::vector<float> zeros = {0.0f, -0.0f, -1.0f, 1.0f, kNaN};
    checkExtremes<float, 1>(rng, zeros);
    checkExtremes<float, 3>(rng, zeros);
}

// The lanes allowed in a scope (lane_switch.h), all of them again after it.
struct LaneScope {
    LaneScope(bool sse2, bool avx2, bool avx512) { allowLanes(sse2, avx2, avx512); }
    ~LaneScope() { allowLanes(true, true, true); }
    LaneScope(const LaneScope &) = delete;
    LaneScope &operator=(const LaneScope &) = delete;
};

TEST(updateExtremes, MatchTheOneByOneFoldInEveryLaneWidth) {
    // The 16-byte vectors and the AVX2 lanes (where the processor has
    // them; otherwise the 16-byte ones run again), with the AVX-512 lanes
    // allowed or not, over rows of up to 300 pixels: several blocks of
    // every width, and tails.
    const std::vector<float> pool = {0.0f, -0.0f, kNaN, -1.0f, -2.5f, 1e31f, -1e31f, kInf,
	-kInf, 3.0f, 1e-45f, -1e-45f, std::numeric_limits<float>::max(),
	std::numeric_limits<float>::lowest()};
    // Shorts across the sign bit of 16-bit lanes, which a signed
    // comparison would get wrong.
    const std::vector<float> shorts = {0, 1, 2, 32767, 32768, 32769, 40000, 65534, 65535};
    const bool sets[][2] = {{false, false}, {true, false}, {true, true}};
    for (const auto &s : sets) {
	LaneScope lanes(true, s[0], s[1]);
	std::mt19937 rng(99);
	checkExtremes<float, 1>(rng, pool, 300);
	checkExtremes<float, 3>(rng, pool, 300);
	checkExtremes<uint16_t, 1>(rng, shorts, 300);
	checkExtremes<uint16_t, 3>(rng, shorts, 300);
    }
}

TEST(lanesOn, EachSetNeedsTheNarrowerOnes) {
    struct Case {
	bool sse2, avx2, avx512;
	bool on[3];
    } cases[] = {
	{true, true, true, {true, true, true}},
	{true, true, false, {true, true, false}},
	{true, false, true, {true, false, false}},
	{false, true, true, {false, false, false}},
    };
    for (const Case &c : cases) {
	LaneScope lanes(c.sse2, c.avx2, c.avx512);
	EXPECT_EQ(lanesOn(LANES_SSE2), c.on[0]) << c.sse2 << c.avx2 << c.avx512;
	EXPECT_EQ(lanesOn(LANES_AVX2), c.on[1]) << c.sse2 << c.avx2 << c.avx512;
	EXPECT_EQ(lanesOn(LANES_AVX512), c.on[2]) << c.sse2 << c.avx2 << c.avx512;
    }
}

TEST(currentReadTuning, FastPathWordsTurnTheirLanesOff) {
    struct Case {
	const char *off;
	bool simd, avx2, avx512;
    } cases[] = {
	{"", true, true, true},
	{"avx512", true, true, false},
	{"avx2", true, false, true},
	{"simd,avx512", false, true, false},
	{"avx5120 avx", true, true, true},
    };
    for (const Case &c : cases) {
	setenv("VEX_FAST_PATHS_OFF", c.off, 1);
	const ReadTuning t = currentReadTuning();
	EXPECT_EQ(t.simdLanes, c.simd) << c.off;
	EXPECT_EQ(t.avx2Lanes, c.avx2) << c.off;
	EXPECT_EQ(t.avx512Lanes, c.avx512) << c.off;
    }
    unsetenv("VEX_FAST_PATHS_OFF");
}

TEST(updateExtremes, ShortsAndBytesMatchTheOneByOneFold) {
    std::mt19937 rng(777);
    checkExtremes<uint16_t, 1>(rng, {0, 1, 2, 1000, 40000, 65535});
    checkExtremes<uint16_t, 3>(rng, {0, 1, 2, 1000, 40000, 65535});
    checkExtremes<uint8_t, 1>(rng, {0, 1, 127, 128, 200, 255});
    checkExtremes<uint8_t, 3>(rng, {0, 1, 127, 128, 200, 255});
}

TEST(updateExtremes, WiderHeaderlessTypesMatchTheOneByOneFold) {
    std::mt19937 rng(4242);
    const std::vector<float> ints = {-32768.0f, -1.0f, 0.0f, 7.0f, 32767.0f, 1000.0f};
    checkExtremes<int16_t, 1>(rng, ints);
    checkExtremes<int16_t, 3>(rng, ints);
    const std::vector<float> wide = {-2147483648.0f, -5.0f, 0.0f, 16777216.0f, 2e9f};
    checkExtremes<int32_t, 1>(rng, wide);
    checkExtremes<int32_t, 3>(rng, wide);
    const std::vector<float> unsignedWide = {0.0f, 1.0f, 16777216.0f, 4e9f, 3e9f};
    checkExtremes<uint32_t, 1>(rng, unsignedWide);
    checkExtremes<uint32_t, 3>(rng, unsignedWide);
    const std::vector<float> doubles = {0.0f, 1.0f, -2.5f, 1e31f, -1e31f, kInf, -kInf, kNaN};
    checkExtremes<double, 1>(rng, doubles);
    checkExtremes<double, 3>(rng, doubles);
}

TEST(sampleToFloat, NearestFloatAndInfinitiesBeyondTheRange) {
    EXPECT_EQ(sampleToFloat(16777217), 16777216.0f);
    EXPECT_EQ(sampleToFloat(uint32_t(4294967295u)), 4294967296.0f);
    EXPECT_EQ(sampleToFloat(int16_t(-32768)), -32768.0f);
    EXPECT_EQ(sampleToFloat(0.1), 0.1f);
    EXPECT_EQ(sampleToFloat(3.4028234663852886e38), 3.4028234663852886e38f);
    EXPECT_EQ(sampleToFloat(1e300), kInf);
    EXPECT_EQ(sampleToFloat(-1e39), -kInf);
    EXPECT_TRUE(std::isnan(sampleToFloat(std::nan(""))));
    EXPECT_EQ(bitsOf(sampleToFloat(-0.0)), bitsOf(-0.0f));
}

TEST(convertRow, WiderHeaderlessTypesMapAsTheirFloats) {
    // Longer than one conversion block, so that blocks join right.
    const size_t n = 3 * 700;
    std::vector<double> d(n);
    std::vector<int32_t> i32(n);
    std::vector<float> f(n);
    for (size_t i = 0; i < n; i++) {
	d[i] = (static_cast<double>(i) - 1000.0) * 0.37;
	i32[i] = static_cast<int32_t>(i * 2654435761u);
    }
    SampleMapping m;
    const float lo[3] = {-500.0f, -125.0f, -5e8f}, hi[3] = {500.0f, 375.0f, 5e8f};
    for (int k = 0; k < 3; k++) {
	setChannelRange(m, k, lo[k], hi[k], 1.0f);
    }
    choosePath(m, 3);
    float table[GAMMA_TABLE_SIZE];
    buildGammaTable(2.2f, table);
    for (const float *t : {static_cast<const float *>(nullptr), static_cast<const float *>(table)}) {
	std::vector<unsigned char> got(n), want(n);
	for (size_t i = 0; i < n; i++) {
	    f[i] = static_cast<float>(d[i]);
	}
	convertRow<3>(d.data(), got.data(), n, m, t);
	convertRow<3>(f.data(), want.data(), n, m, t);
	EXPECT_EQ(got, want);
	for (size_t i = 0; i < n; i++) {
	    f[i] = static_cast<float>(i32[i]);
	}
	convertRow<3>(i32.data(), got.data(), n, m, t);
	convertRow<3>(f.data(), want.data(), n, m, t);
	EXPECT_EQ(got, want);
    }
}

TEST(updateExtremes, FirstZeroWinsAcrossVectorLanes) {
    // Index 9 (0.0) comes before index 20 (-0.0) in the row, but lane 4 of
    // the one-channel blocks (which holds index 20) is folded before lane 9.
    std::vector<float> row(32, -5.0f);
    row[9] = 0.0f;
    row[20] = -0.0f;
    float maxV[1] = {-1e30f}, minV[1] = {1e30f};
    updateExtremes<float, 1>(row.data(), row.size(), maxV, minV);
    EXPECT_EQ(bitsOf(maxV[0]), bitsOf(0.0f));
    std::vector<float> up(32, 5.0f);
    up[9] = -0.0f;
    up[20] = 0.0f;
    maxV[0] = -1e30f;
    minV[0] = 1e30f;
    updateExtremes<float, 1>(up.data(), up.size(), maxV, minV);
    EXPECT_EQ(bitsOf(minV[0]), bitsOf(-0.0f));
    EXPECT_EQ(maxV[0], 5.0f);
}

TEST(updateExtremes, InfinitiesAreLeftOutChannelByChannel) {
    // Three channels over two rows of 40 pixels (whole vector blocks and a
    // tail): red holds one +Inf and one -Inf among 1..40, green 100..139,
    // blue only NaN and infinities.
    float maxV[3], minV[3];
    for (int k = 0; k < 3; k++) {
	maxV[k] = -1e30f;
	minV[k] = 1e30f;
    }
    for (int r = 0; r < 2; r++) {
	std::vector<float> row;
	for (int x = 0; x < 40; x++) {
	    row.push_back(r == 0 && x == 7 ? kInf : r == 1 && x == 38 ? -kInf
						: static_cast<float>(1 + x));
	    row.push_back(static_cast<float>(100 + x));
	    row.push_back(x % 3 == 0 ? kNaN : x % 3 == 1 ? kInf : -kInf);
	}
	updateExtremes<float, 3>(row.data(), row.size(), maxV, minV);
    }
    EXPECT_EQ(maxV[0], 40.0f);
    EXPECT_EQ(minV[0], 1.0f);
    EXPECT_EQ(maxV[1], 139.0f);
    EXPECT_EQ(minV[1], 100.0f);
    EXPECT_EQ(maxV[2], -1e30f);  // the starting values: no finite sample
    EXPECT_EQ(minV[2], 1e30f);
    float rowMax[1], rowMin[1];
    const float onlyInfinite[] = {kInf, -kInf, kNaN, kInf};
    finiteRowExtremes<float, 1>(onlyInfinite, 4, rowMax, rowMin);
    EXPECT_EQ(rowMax[0], -kInf);
    EXPECT_EQ(rowMin[0], kInf);
}

TEST(normaliseShort, SaturatesAndZeroesNaN) {
    EXPECT_EQ(normaliseShort(300, 257.0f, 0.0f), 65535);  // 77100, above the window
    EXPECT_EQ(normaliseShort(255, 257.0f, 0.0f), 65535);
    EXPECT_EQ(normaliseShort(254, 257.0f, 0.0f), 65278);
    EXPECT_EQ(normaliseShort(0, 257.0f, 0.0f), 0);
    EXPECT_EQ(normaliseShort(65535, 257.0f, 0.0f), 65535);
    EXPECT_EQ(normaliseShort(10, 1.0f, -20.0f), 0);         // below the window
    EXPECT_EQ(normaliseShort(10, 1.0f, -10.5f), 0);         // -0.5 truncates to 0 as well
    EXPECT_EQ(normaliseShort(65535, 1e6f, 0.0f), 65535);    // past 32 bits
    EXPECT_EQ(normaliseShort(7, kInf, 0.0f), 65535);
    EXPECT_EQ(normaliseShort(7, -kInf, 0.0f), 0);
    EXPECT_EQ(normaliseShort(7, kInf, -kInf), 0);           // inf - inf: NaN
    EXPECT_EQ(normaliseShort(7, 1.0f, kNaN), 0);
}

TEST(normaliseFloat, PerChannelCoefficientsClampAndNonFiniteSamples) {
    EXPECT_EQ(normaliseFloat(1.0f, 0.5f, 0.0f), 0.5f);
    EXPECT_EQ(normaliseFloat(10.0f, 0.1f, 0.0f), 1.0f);
    EXPECT_EQ(normaliseFloat(100.0f, 0.01f, -0.5f), 0.5f);
    EXPECT_EQ(normaliseFloat(-50.0f, 0.1f, 0.0f), 0.0f);
    EXPECT_EQ(bitsOf(normaliseFloat(-50.0f, 0.1f, 0.0f)), bitsOf(0.0f));  // never -0
    EXPECT_EQ(normaliseFloat(1000.0f, 0.01f, -0.5f), 1.0f);
    // Samples that are not numbers on a scale: the end of the range, or
    // its bottom, whatever the coefficients.
    const float coefficients[][2] = {{0.5f, 0.0f}, {-0.1f, 1.0f}, {kInf, -kInf}, {kNaN, kNaN},
	{0.0f, 0.0f}};
    for (const auto &c : coefficients) {
	EXPECT_EQ(bitsOf(normaliseFloat(kInf, c[0], c[1])), bitsOf(1.0f)) << c[0] << " " << c[1];
	EXPECT_EQ(bitsOf(normaliseFloat(-kInf, c[0], c[1])), bitsOf(0.0f)) << c[0] << " " << c[1];
	EXPECT_EQ(bitsOf(normaliseFloat(kNaN, c[0], c[1])), bitsOf(0.0f)) << c[0] << " " << c[1];
    }
    // A finite sample under equal bounds still gives a NaN.
    EXPECT_TRUE(std::isnan(normaliseFloat(3.0f, kInf, -kInf)));
}

// ------------------------------------------- the precision of each channel

TEST(setChannelRange, DoublePrecisionOnlyWhereSinglePrecisionFails) {
    const float sub = std::numeric_limits<float>::denorm_min();
    const float fmax = std::numeric_limits<float>::max();
    struct Case {
	const char *what;
	float min, max, span;
	bool wide;
    } cases[] = {
	{"max - min overflows", -3e38f, 3e38f, 1.0f, true},
	{"reversed, overflowing", 3e38f, -3e38f, 1.0f, true},
	{"max - min exactly FLT_MAX: a scale below the normal floats", -fmax / 2, fmax / 2, 1.0f,
	    false},
	{"0..1e38: a scale below the normal floats", 0.0f, 1e38f, 1.0f, false},
	{"narrower than 1 / FLT_MAX", 0.0f, 1e-40f, 1.0f, true},
	{"one step of the smallest subnormal", 5 * sub, 6 * sub, 1.0f, true},
	{"narrower than a normal float, scale still finite", 0.0f, 1e-38f, 1.0f, false},
	{"1 / (max - min) just finite", 0.0f, 0x1p-128f + sub, 1.0f, false},
	{"1 / (max - min) just infinite", 0.0f, 0x1p-128f, 1.0f, true},
	{"shorts: 65535 / (max - min) infinite", 0.0f, 1e-36f, 65535.0f, true},
	{"shorts: max - min overflows", -3e38f, 3e38f, 65535.0f, true},
	{"shorts: a measured range", 1000.0f, 3000.0f, 65535.0f, false},
	{"an ordinary range", -2.0f, 3.0f, 1.0f, false},
	{"equal bounds keep their infinite scale", 3.0f, 3.0f, 1.0f, false},
	{"equal tiny bounds", 1e-40f, 1e-40f, 1.0f, false},
	{"a NaN bound", kNaN, 1.0f, 1.0f, false},
	{"an infinite bound", -kInf, 1.0f, 1.0f, false},
	{"no finite sample: the starting values", 1e30f, -1e30f, 1.0f, false},
    };
    for (const Case &c : cases) {
	SampleMapping m{};
	setChannelRange(m, 1, c.min, c.max, c.span);
	EXPECT_EQ(m.wide[1], c.wide) << c.what;
	// Single-precision coefficients exactly as the range gives them.
	const float scale = c.span / (c.max - c.min);
	EXPECT_EQ(bitsOf(m.scale[1]), bitsOf(scale)) << c.what;
	EXPECT_EQ(bitsOf(m.offset[1]), bitsOf(0.0f - c.min * scale)) << c.what;
    }
}

TEST(choosePath, OncePerImageFromEveryChannel) {
    struct Case {
	const char *what;
	float min[3], max[3];
	MapPath path;
    } cases[] = {
	{"measured ranges", {0.0f, -5.0f, 1e-30f}, {1.0f, 5.0f, 2e-30f}, MapPath::PLAIN},
	{"-nomap", {0.0f, 0.0f, 0.0f}, {255.0f, 255.0f, 255.0f}, MapPath::PLAIN},
	{"one reversed channel", {0.0f, 5.0f, 0.0f}, {1.0f, -5.0f, 1.0f}, MapPath::GUARDED},
	{"one channel of equal bounds", {0.0f, 2.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, MapPath::GUARDED},
	{"one channel without a finite sample", {0.0f, 0.0f, 1e30f}, {1.0f, 1.0f, -1e30f},
	    MapPath::GUARDED},
	{"one wide channel", {0.0f, -3e38f, 0.0f}, {1.0f, 3e38f, 1.0f}, MapPath::WIDE},
	{"wide and reversed", {0.0f, 1e-40f, 5.0f}, {1.0f, 0.0f, 0.0f}, MapPath::WIDE},
    };
    for (const Case &c : cases) {
	SampleMapping m{};
	for (int k = 0; k < 3; k++) {
	    setChannelRange(m, k, c.min[k], c.max[k], 1.0f);
	}
	choosePath(m, 3);
	EXPECT_EQ(static_cast<int>(m.path), static_cast<int>(c.path)) << c.what;
	// The first channel alone is an ordinary range.
	choosePath(m, 1);
	EXPECT_EQ(static_cast<int>(m.path), static_cast<int>(MapPath::PLAIN)) << c.what;
    }
}

// ------------------------------------------------ rows against the rules

// The rules once more, one sample at a time with plain branches, apart
// from the kernels' helpers: the conversion rule, normalisation, the
// plain conversions and the gamma lookup.
int32_t refConvert(double x) {
    if (std::isnan(x) || x < -2147483648.0 || x >= 2147483648.0) {
	return INT32_MIN;
    }
    return static_cast<int32_t>(x);
}
int refClamp(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
// A non-finite sample: +Inf at the top, -Inf and NaN at the bottom.
bool refNonFinite(float v, float *r) {
    if (std::isnan(v) || v == -kInf) {
	*r = 0.0f;
	return true;
    }
    if (v == kInf) {
	*r = 1.0f;
	return true;
    }
    return false;
}
float refNormaliseFloat(float v, float scale, float offset) {
    float r = v * scale + offset;
    if (r < 0.0f) {
	r = 0.0f;
    }
    if (r > 1.0f) {
	r = 1.0f;
    }
    refNonFinite(v, &r);
    return r;
}
float refNormaliseFloatWide(float v, double scale, double offset) {
    float r;
    if (refNonFinite(v, &r)) {
	return r;
    }
    const double d = static_cast<double>(v) * scale + offset;
    return static_cast<float>(d < 0.0 ? 0.0 : d > 1.0 ? 1.0 : d);
}
// Saturated: below the window (or NaN) 0, above it 65535.
uint16_t refSaturate(double r) {
    if (std::isnan(r) || r <= 0.0) {
	return 0;
    }
    return r >= 65535.0 ? 65535 : static_cast<uint16_t>(r);
}
uint16_t refNormaliseShort(uint16_t u, float scale, float offset) {
    return refSaturate(static_cast<float>(u) * scale + offset);
}
int refGamma(const float *table, float v) {
    float t;
    if (v < 1.0f) {
	if (v < 0.0f) {
	    t = 0.0f;
	} else {
	    t = v * 255.0f;
	}
    } else {
	t = 255.0f;
    }
    const int i = static_cast<int>(t);
    const float f = t - static_cast<float>(i);
    const double first = static_cast<double>(table[i]) * (1.0 - static_cast<double>(f));
    const float second = f * table[i + 1];
    const float s = static_cast<float>(first + static_cast<double>(second));
    return refClamp(refConvert(static_cast<double>(s) * 255.0 + 0.5));
}
int refByte(float v, float scale, float offset, const float *table) {
    const float r = refNormaliseFloat(v, scale, offset);
    return table ? refGamma(table, r) : refClamp(refConvert(static_cast<double>(r) * 255.0 + 0.5));
}
int refShortByte(uint16_t r, const float *table) {
    return table ? refGamma(table, static_cast<float>(static_cast<double>(r) / 65535.0)) : r >> 8;
}
int refByte(uint16_t u, float scale, float offset, const float *table) {
    return refShortByte(refNormaliseShort(u, scale, offset), table);
}
// Channel k of a mapping, in its precision.
int refByte(float v, const SampleMapping &m, int k, const float *table) {
    if (!m.wide[k]) {
	return refByte(v, m.scale[k], m.offset[k], table);
    }
    const float r = refNormaliseFloatWide(v, m.wideScale[k], m.wideOffset[k]);
    return table ? refGamma(table, r) : refClamp(refConvert(static_cast<double>(r) * 255.0 + 0.5));
}
int refByte(uint16_t u, const SampleMapping &m, int k, const float *table) {
    if (!m.wide[k]) {
	return refByte(u, m.scale[k], m.offset[k], table);
    }
    return refShortByte(refSaturate(static_cast<double>(u) * m.wideScale[k] + m.wideOffset[k]),
	    table);
}

// A mapping of C channels in single precision with the given
// coefficients, its loops chosen from them.
SampleMapping mappingOf(const float *scale, const float *offset, int c) {
    SampleMapping m{};
    for (int k = 0; k < c; k++) {
	m.scale[k] = scale[k];
	m.offset[k] = offset[k];
    }
    choosePath(m, c);
    return m;
}

// The gamma tables the row tests map through: of a gamma of 2.2, of 0.5
// and of a NaN gamma (a table of NaN), and the name of each (or of none)
// for a failure message.
struct GammaTables {
    float g22[GAMMA_TABLE_SIZE], half[GAMMA_TABLE_SIZE], nan[GAMMA_TABLE_SIZE];
    GammaTables() {
	buildGammaTable(2.2f, g22);
	buildGammaTable(0.5f, half);
	buildGammaTable(kNaN, nan);
    }
    const char *name(const float *table) const {
	return table == nullptr ? "none" : table == g22 ? "2.2" : table == half ? "0.5" : "NaN";
    }
};

// Rows of every length up to a few blocks, from a pool of samples that
// reaches every rule (NaN, zeros of both signs, infinities, values out of
// range, ties at .5 after scaling), with and without a table.
template <class T, int C> void checkRows(std::mt19937 &rng, const std::vector<T> &pool,
	const std::vector<std::pair<float, float>> &coefficients) {
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<size_t> pickCoef(0, coefficients.size() - 1);
    const GammaTables g;
    const float *tables[] = {nullptr, g.g22, g.half, g.nan};
    for (size_t pixels = 1; pixels <= 3 * MAP_BLOCK + 5; pixels++) {
	const size_t n = pixels * C;
	std::vector<T> row(n);
	for (T &v : row) {
	    v = pool[pick(rng)];
	}
	float scale[C], offset[C];
	for (int k = 0; k < C; k++) {
	    std::tie(scale[k], offset[k]) = coefficients[pickCoef(rng)];
	}
	for (const float *table : tables) {
	    std::vector<unsigned char> out(n + 1, 0xaa);
	    convertRow<C>(row.data(), out.data(), n, mappingOf(scale, offset, C), table);
	    for (size_t i = 0; i < n; i++) {
		const int k = static_cast<int>(i % C);
		ASSERT_EQ(out[i], refByte(row[i], scale[k], offset[k], table))
			<< "sample " << i << " of " << n << ", value " << +row[i] << ", table "
			<< g.name(table);
	    }
	    EXPECT_EQ(out[n], 0xaa) << "written past the row";
	}
    }
}

TEST(convertRow, FloatsMatchTheRulesSampleBySample) {
    std::mt19937 rng(2024);
    std::vector<float> pool = {0.0f, -0.0f, kNaN, kInf, -kInf, 1.0f, -1.0f, 0.5f, 127.5f,
	255.0f, 1e30f, -1e30f, 1e-40f, 3e9f, 0.1f, 0.9999999f, 1.0000001f};
    std::uniform_real_distribution<float> spread(-0.5f, 300.0f);
    for (int i = 0; i < 200; i++) {
	pool.push_back(spread(rng));
    }
    // Ties of trunc(v * 255 + 0.5): v = (m + 0.5) / 255 and its neighbours.
    for (int m = 0; m < 255; m += 17) {
	const float v = static_cast<float>((m + 0.5) / 255.0);
	pool.push_back(v);
	pool.push_back(std::nextafter(v, 0.0f));
	pool.push_back(std::nextafter(v, 2.0f));
    }
    const std::vector<std::pair<float, float>> coefficients = {{1.0f, 0.0f},
	{1.0f / 255.0f, 0.0f}, {0.01f, -0.5f}, {-0.1f, 1.0f}, {kInf, -kInf}, {kInf, kNaN},
	{3.0f, -1.0f}, {1e-20f, 0.5f}};
    checkRows<float, 1>(rng, pool, coefficients);
    checkRows<float, 3>(rng, pool, coefficients);
}

TEST(convertRow, ShortsMatchTheRulesSampleBySample) {
    std::mt19937 rng(4048);
    std::vector<uint16_t> pool = {0, 1, 2, 255, 256, 1000, 2000, 3000, 32767, 32768, 65534, 65535};
    std::uniform_int_distribution<int> spread(0, 65535);
    for (int i = 0; i < 200; i++) {
	pool.push_back(static_cast<uint16_t>(spread(rng)));
    }
    // Measured ranges, -max 255 alone (saturates), an empty range
    // (infinite scale), results past 32 bits, a reversed range and a NaN
    // offset.
    const std::vector<std::pair<float, float>> coefficients = {{65535.0f / 2000.0f,
	0.0f - 1000.0f * (65535.0f / 2000.0f)}, {257.0f, 0.0f}, {1.0f, 0.0f}, {kInf, -kInf},
	{kInf, 0.0f}, {1e6f, 0.0f}, {-3.0f, 70000.0f}, {1.0f, kNaN}};
    checkRows<uint16_t, 1>(rng, pool, coefficients);
    checkRows<uint16_t, 3>(rng, pool, coefficients);
}

// Dense sweeps: every short, and floats evenly spread over 0..1 with the
// neighbours of every tie of the plain conversion, through each table,
// and samples at which a step of the interpolation taken in the wrong
// precision shows.
TEST(convertRow, DenseSweepsMatchTheRules) {
    const GammaTables g;
    const float *tables[] = {nullptr, g.g22, g.half};
    std::vector<float> floats;
    for (int k = 0; k <= 240000; k++) {
	floats.push_back(static_cast<float>(k) / 240000.0f);
    }
    for (int m = 0; m < 255; m++) {
	const float v = static_cast<float>((m + 0.5) / 255.0);
	floats.push_back(v);
	floats.push_back(std::nextafter(v, 0.0f));
	floats.push_back(std::nextafter(v, 2.0f));
    }
    // Under a gamma of 2.2: samples whose byte changes when the sum is not
    // narrowed to single precision, and when the first product is taken in
    // single precision.
    for (float v : {0x1.1ca5a6p-2f, 0x1.4c4468p-1f, 0x1.13efp-2f, 0x1.c22086p-1f, 0x1.702958p-1f,
	     0x1.abda8ap-2f, 0x1.f391f4p-5f}) {
	floats.insert(floats.begin(), v);
    }
    floats.resize(floats.size() / 48 * 48);
    const float unitScale[3] = {1.0f, 1.0f, 1.0f}, noOffset[3] = {0.0f, 0.0f, 0.0f};
    for (const float *table : tables) {
	std::vector<unsigned char> out(floats.size());
	convertRow<3>(floats.data(), out.data(), floats.size(), mappingOf(unitScale, noOffset, 3),
		table);
	for (size_t i = 0; i < floats.size(); i++) {
	    ASSERT_EQ(out[i], refByte(floats[i], 1.0f, 0.0f, table))
		    << "float " << floats[i] << " table " << (table != nullptr);
	}
    }
    std::vector<uint16_t> shorts(65536 + 32);  // a tail after whole blocks
    for (size_t i = 0; i < shorts.size(); i++) {
	shorts[i] = static_cast<uint16_t>(i * 40503u);
    }
    const float scales[][2] = {{1.0f, 0.0f}, {65535.0f / 30000.0f, -2.5f}, {257.0f, 0.0f}};
    for (const auto &c : scales) {
	const float scale[1] = {c[0]}, offset[1] = {c[1]};
	for (const float *table : tables) {
	    std::vector<unsigned char> out(shorts.size());
	    convertRow<1>(shorts.data(), out.data(), shorts.size(), mappingOf(scale, offset, 1),
		    table);
	    for (size_t i = 0; i < shorts.size(); i++) {
		ASSERT_EQ(out[i], refByte(shorts[i], c[0], c[1], table))
			<< "short " << shorts[i] << " scale " << c[0] << " table " << (table != nullptr);
	    }
	}
    }
}

// A mapping of C channels from their ranges, as the reader sets it.
template <int C> SampleMapping mappingFor(const float (&min)[C], const float (&max)[C], float span) {
    SampleMapping m{};
    for (int k = 0; k < C; k++) {
	setChannelRange(m, k, min[k], max[k], span);
    }
    choosePath(m, C);
    return m;
}

// The float lanes of both instruction sets, called directly (convertRow
// takes only one of them on a given processor), over a sweep of the float
// bit patterns of 0..1, the neighbours of every table knot i / 255 and
// values past both ends, through each table (none for the plain lanes)
// and under per-channel mappings of the lanes' path: PLAIN coefficients
// for the lanes without a guard, any for the guarded ones, and ranges
// beyond single precision next to any others for the wide ones.
template <int C> using FloatBlocks = size_t (*)(const float *, unsigned char *, size_t,
	const SampleMapping &, const float *);
template <int C> void checkFloatBlocks(FloatBlocks<C> blocks, bool gamma, MapPath path,
	const char *name) {
    std::vector<float> floats;
    for (uint32_t b = 0; b <= bitsOf(1.0f); b += 509) {
	float v;
	std::memcpy(&v, &b, 4);
	floats.push_back(v);
    }
    for (int i = 0; i <= 256; i++) {
	const float knot = static_cast<float>(i) / 255.0f;
	float below = knot, above = knot;
	floats.push_back(knot);
	for (int step = 0; step < 16; step++) {
	    below = std::nextafter(below, -1.0f);
	    above = std::nextafter(above, 2.0f);
	    floats.push_back(below);
	    floats.push_back(above);
	}
    }
    // The ties of the plain conversion, (m + 0.5) / 255, and the powers
    // of two (where the exponent of the integer rounding changes), each
    // with its neighbours; zeros, subnormals and negatives.
    for (int m = 0; m < 255; m++) {
	const float tie = static_cast<float>((m + 0.5) / 255.0);
	float below = tie, above = tie;
	floats.push_back(tie);
	for (int step = 0; step < 24; step++) {
	    below = std::nextafter(below, -1.0f);
	    above = std::nextafter(above, 2.0f);
	    floats.push_back(below);
	    floats.push_back(above);
	}
    }
    for (int e = -150; e <= 1; e++) {
	const float p = std::ldexp(1.0f, e);
	for (float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, 4.0f), -p}) {
	    floats.push_back(v);
	}
    }
    for (float v : {-0.0f, -1e-30f, -1.0f, 1.5f, 1e30f, kInf, -kInf, kNaN, -kNaN,
	     std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
	     std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min()}) {
	floats.push_back(v);
    }
    // Across the wide ranges below.
    for (int i = -64; i <= 64; i++) {
	floats.push_back(static_cast<float>(i) * 4.6875e36f);
	floats.push_back(static_cast<float>(i) * 1e-42f);
    }
    floats.resize(floats.size() / MAP_BLOCK * MAP_BLOCK);
    // The samples of DenseSweepsMatchTheRules at which a step taken in the
    // wrong precision shows under a gamma of 2.2, each in every lane; then
    // the non-finite samples in every lane.
    for (float v : {0x1.1ca5a6p-2f, 0x1.4c4468p-1f, 0x1.13efp-2f, 0x1.c22086p-1f, 0x1.702958p-1f,
	     0x1.abda8ap-2f, 0x1.f391f4p-5f, kInf, -kInf, kNaN}) {
	floats.insert(floats.end(), MAP_BLOCK, v);
    }
    floats.resize(floats.size() / MAP_BLOCK * MAP_BLOCK);
    const GammaTables g;
    std::vector<const float *> tables = {nullptr};
    if (gamma) {
	tables = {g.g22, g.half, g.nan};
    }
    const float unit[3] = {1.0f, 1.0f, 1.0f}, none[3] = {0.0f, 0.0f, 0.0f};
    const float positive[3] = {1.0f, 0.01f, 3.0f}, shifted[3] = {0.0f, -0.5f, -1.0f};
    // Reversed ranges; equal bounds, a NaN bound and a channel without a
    // finite sample (the starting values 1e30 and -1e30).
    const float scales[3] = {1.0f, 0.01f, -0.1f}, offsets[3] = {0.0f, -0.5f, 1.0f};
    const float reversed[3] = {-0.1f, 1.0f, 0.01f}, reversedOffsets[3] = {1.0f, 0.0f, -0.5f};
    const float oddScales[3] = {kInf, kNaN, 1.0f / -2e30f};
    const float oddOffsets[3] = {-kInf, kNaN, 0.0f - 1e30f * (1.0f / -2e30f)};
    std::vector<SampleMapping> mappings;
    if (path != MapPath::WIDE) {
	mappings = {mappingOf(unit, none, C), mappingOf(positive, shifted, C)};
    }
    if (path == MapPath::GUARDED) {
	mappings.push_back(mappingOf(scales, offsets, C));
	mappings.push_back(mappingOf(reversed, reversedOffsets, C));
	mappings.push_back(mappingOf(oddScales, oddOffsets, C));
    }
    if (path == MapPath::WIDE) {
	const float sub = std::numeric_limits<float>::denorm_min();
	const float ranges[][2][3] = {
	    {{-3e38f, 0.0f, 10.0f}, {3e38f, 1.0f, 0.0f}},
	    {{0.0f, 1e30f, 2.0f}, {64e-42f, -1e30f, 2.0f}},
	    {{3e38f, kNaN, -64e-42f}, {-3e38f, 1.0f, 1000 * sub}},
	};
	for (const auto &r : ranges) {
	    SampleMapping m{};
	    for (int k = 0; k < C; k++) {
		setChannelRange(m, k, r[0][k], r[1][k], 1.0f);
	    }
	    choosePath(m, C);
	    mappings.push_back(m);
	}
    }
    for (const float *table : tables) {
	for (const SampleMapping &m : mappings) {
	    ASSERT_TRUE(m.path == path || (path == MapPath::GUARDED && m.path == MapPath::PLAIN))
		    << "the lanes of a path serve its mappings";
	    std::vector<unsigned char> out(floats.size() + 1, 0xaa);
	    ASSERT_EQ(blocks(floats.data(), out.data(), floats.size(), m, table), floats.size());
	    for (size_t i = 0; i < floats.size(); i++) {
		const int k = static_cast<int>(i % C);
		ASSERT_EQ(out[i], refByte(floats[i], m, k, table))
			<< name << " float " << floats[i] << " channel " << k << " scale "
			<< m.scale[k] << " offset " << m.offset[k] << " wide " << m.wide[k];
	    }
	    EXPECT_EQ(out[floats.size()], 0xaa) << "written past the row";
	}
    }
}

#if defined(VEXRAW_ROW_LANES_SSE2)
TEST(convertRow, Sse2FloatLanesMatchTheRules) {
    constexpr MapPath PLAIN = MapPath::PLAIN, GUARDED = MapPath::GUARDED, WIDE = MapPath::WIDE;
    for (bool gamma : {true, false}) {
	const char *what = gamma ? "sse2 gamma" : "sse2 plain";
	checkFloatBlocks<1>(gamma ? sse2::mapFloatBlocks<1, true, PLAIN>
				  : sse2::mapFloatBlocks<1, false, PLAIN>, gamma, PLAIN, what);
	checkFloatBlocks<3>(gamma ? sse2::mapFloatBlocks<3, true, PLAIN>
				  : sse2::mapFloatBlocks<3, false, PLAIN>, gamma, PLAIN, what);
	checkFloatBlocks<1>(gamma ? sse2::mapFloatBlocks<1, true, GUARDED>
				  : sse2::mapFloatBlocks<1, false, GUARDED>, gamma, GUARDED, what);
	checkFloatBlocks<3>(gamma ? sse2::mapFloatBlocks<3, true, GUARDED>
				  : sse2::mapFloatBlocks<3, false, GUARDED>, gamma, GUARDED, what);
	checkFloatBlocks<1>(gamma ? sse2::mapFloatBlocks<1, true, WIDE>
				  : sse2::mapFloatBlocks<1, false, WIDE>, gamma, WIDE, what);
	checkFloatBlocks<3>(gamma ? sse2::mapFloatBlocks<3, true, WIDE>
				  : sse2::mapFloatBlocks<3, false, WIDE>, gamma, WIDE, what);
    }
}
#endif

#if defined(VEXRAW_ROW_LANES_AVX2)
TEST(convertRow, Avx2GammaLanesMatchTheRules) {
    if (!avx2::available()) {
	GTEST_SKIP() << "this processor has no AVX2: its lanes are not run";
    }
    constexpr MapPath PLAIN = MapPath::PLAIN, GUARDED = MapPath::GUARDED;
    checkFloatBlocks<1>(avx2::mapFloatBlocks<1, true, PLAIN>, true, PLAIN, "avx2");
    checkFloatBlocks<3>(avx2::mapFloatBlocks<3, true, PLAIN>, true, PLAIN, "avx2");
    checkFloatBlocks<1>(avx2::mapFloatBlocks<1, true, GUARDED>, true, GUARDED, "avx2 guarded");
    checkFloatBlocks<3>(avx2::mapFloatBlocks<3, true, GUARDED>, true, GUARDED, "avx2 guarded");
}

TEST(convertRow, Avx2PlainLanesMatchTheRules) {
    if (!avx2::available()) {
	GTEST_SKIP() << "this processor has no AVX2: its lanes are not run";
    }
    constexpr MapPath PLAIN = MapPath::PLAIN, GUARDED = MapPath::GUARDED;
    checkFloatBlocks<1>(avx2::mapFloatBlocks<1, false, PLAIN>, false, PLAIN, "avx2 plain");
    checkFloatBlocks<3>(avx2::mapFloatBlocks<3, false, PLAIN>, false, PLAIN, "avx2 plain");
    checkFloatBlocks<1>(avx2::mapFloatBlocks<1, false, GUARDED>, false, GUARDED,
	    "avx2 plain guarded");
    checkFloatBlocks<3>(avx2::mapFloatBlocks<3, false, GUARDED>, false, GUARDED,
	    "avx2 plain guarded");
}
#endif

#if defined(VEXRAW_ROW_LANES_AVX512)
TEST(convertRow, Avx512FloatLanesMatchTheRules) {
    if (!avx512::available()) {
	GTEST_SKIP() << "this processor has no AVX-512 F, BW and VL: its lanes are not run";
    }
    constexpr MapPath PLAIN = MapPath::PLAIN, GUARDED = MapPath::GUARDED;
    checkFloatBlocks<1>(avx512::mapFloatBlocks<1, true, PLAIN>, true, PLAIN, "avx512");
    checkFloatBlocks<3>(avx512::mapFloatBlocks<3, true, PLAIN>, true, PLAIN, "avx512");
    checkFloatBlocks<1>(avx512::mapFloatBlocks<1, true, GUARDED>, true, GUARDED,
	    "avx512 guarded");
    checkFloatBlocks<3>(avx512::mapFloatBlocks<3, true, GUARDED>, true, GUARDED,
	    "avx512 guarded");
    checkFloatBlocks<1>(avx512::mapFloatBlocks<1, false, PLAIN>, false, PLAIN, "avx512 plain");
    checkFloatBlocks<3>(avx512::mapFloatBlocks<3, false, PLAIN>, false, PLAIN, "avx512 plain");
    checkFloatBlocks<1>(avx512::mapFloatBlocks<1, false, GUARDED>, false, GUARDED,
	    "avx512 plain guarded");
    checkFloatBlocks<3>(avx512::mapFloatBlocks<3, false, GUARDED>, false, GUARDED,
	    "avx512 plain guarded");
}
#endif

// Every loop of every path, through each table: non-finite samples show
// by one rule, the finite ones by the rules of their channel.
template <int C> void checkNonFinite(const SampleMapping &m, const char *what) {
    const GammaTables g;
    const float special[] = {kInf, -kInf, kNaN, 0.5f, -7.0f, 3e38f, -0.0f, 1e-40f, 2.0f, 250.0f,
	-3e38f};
    // Three blocks and a tail of pixels, so that lanes and the portable
    // tail both see every sample in every channel.
    const size_t n = (3 * MAP_BLOCK + 7) * C;
    std::vector<float> row(n);
    for (size_t i = 0; i < n; i++) {
	row[i] = special[(i * 7 + i / 11) % (sizeof special / sizeof special[0])];
    }
    for (const float *table : {static_cast<const float *>(nullptr), g.g22, g.half, g.nan}) {
	std::vector<unsigned char> out(n);
	convertRow<C>(row.data(), out.data(), n, m, table);
	for (size_t i = 0; i < n; i++) {
	    const int k = static_cast<int>(i % C);
	    const float v = row[i];
	    const int expect = v == kInf ? 255 : std::isnan(v) || v == -kInf ? 0
					      : refByte(v, m, k, table);
	    ASSERT_EQ(out[i], expect) << what << ": sample " << v << " channel " << k << " table "
				      << g.name(table);
	}
    }
}

TEST(convertRow, NonFiniteSamplesShowByOneRuleWhateverTheMapping) {
    struct Case {
	const char *what;
	float min, max;
    } cases[] = {
	{"measured", -7.0f, 250.0f},
	{"-nomap", 0.0f, 255.0f},
	{"reversed", 250.0f, -7.0f},
	{"equal bounds", 2.0f, 2.0f},
	{"equal bounds at zero", 0.0f, 0.0f},
	{"a NaN bound", kNaN, 1.0f},
	{"no finite sample", 1e30f, -1e30f},
	{"wide", -3e38f, 3e38f},
	{"wide and reversed", 1e-40f, 0.0f},
    };
    for (const Case &c : cases) {
	const float min1[1] = {c.min}, max1[1] = {c.max};
	checkNonFinite<1>(mappingFor(min1, max1, 1.0f), c.what);
	// The channel in green, next to two measured channels.
	const float min3[3] = {-7.0f, c.min, 0.0f}, max3[3] = {250.0f, c.max, 1.0f};
	checkNonFinite<3>(mappingFor(min3, max3, 1.0f), c.what);
    }
}

TEST(convertRow, WideChannelsMapAsTheExactRule) {
    // Ramps over -3e38..3e38 (max - min overflows) and over 0..1000
    // smallest subnormals (1 / (max - min) overflows): sample i of 0..4
    // quarters shows trunc(i / 4 * 255 + 0.5), in every loop, through the
    // gamma table as the float path would at those positions.
    const float sub = std::numeric_limits<float>::denorm_min();
    const int quarters[5] = {0, 64, 128, 191, 255};
    struct Case {
	float min, max;
	float at[5];
    } cases[] = {
	{-3e38f, 3e38f, {-3e38f, -1.5e38f, 0.0f, 1.5e38f, 3e38f}},
	{0.0f, 1000 * sub, {0.0f, 250 * sub, 500 * sub, 750 * sub, 1000 * sub}},
    };
    float table2[GAMMA_TABLE_SIZE];
    buildGammaTable(2.2f, table2);
    for (const Case &c : cases) {
	const float min1[1] = {c.min}, max1[1] = {c.max};
	const SampleMapping m = mappingFor(min1, max1, 1.0f);
	ASSERT_EQ(static_cast<int>(m.path), static_cast<int>(MapPath::WIDE));
	std::vector<float> row;
	for (int rep = 0; rep < 20; rep++) {
	    row.insert(row.end(), c.at, c.at + 5);
	}
	std::vector<unsigned char> out(row.size()), gamma(row.size());
	convertRow<1>(row.data(), out.data(), row.size(), m, nullptr);
	convertRow<1>(row.data(), gamma.data(), row.size(), m, table2);
	for (size_t i = 0; i < row.size(); i++) {
	    ASSERT_EQ(out[i], quarters[i % 5]) << c.min << ".." << c.max << " sample " << row[i];
	    ASSERT_EQ(gamma[i], gammaLookup(table2, static_cast<float>(i % 5) / 4.0f))
		    << c.min << ".." << c.max << " sample " << row[i];
	}
    }
}

TEST(convertRow, WideChannelsLeaveTheOthersBitForBit) {
    // Three channels, the middle one wide: the others map exactly as a
    // single-precision mapping of the same ranges.
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> spread(-3e38, 3e38);  // b - a overflows a float
    std::uniform_real_distribution<float> small(-1.0f, 2.0f);
    const float min3[3] = {-0.5f, -3e38f, 0.1f}, max3[3] = {1.5f, 3e38f, 0.7f};
    const SampleMapping m = mappingFor(min3, max3, 1.0f);
    ASSERT_EQ(static_cast<int>(m.path), static_cast<int>(MapPath::WIDE));
    const float minF[3] = {-0.5f, -1.0f, 0.1f}, maxF[3] = {1.5f, 1.0f, 0.7f};
    const SampleMapping f = mappingFor(minF, maxF, 1.0f);
    float table2[GAMMA_TABLE_SIZE];
    buildGammaTable(2.2f, table2);
    const size_t n = 3 * (4 * MAP_BLOCK + 5);
    std::vector<float> row(n);
    for (size_t i = 0; i < n; i++) {
	row[i] = i % 3 == 1 ? static_cast<float>(spread(rng)) : small(rng);
    }
    std::set<int> bytes;
    for (size_t i = 1; i < n; i += 3) {
	bytes.insert(refByte(row[i], m, 1, nullptr));
    }
    ASSERT_GT(bytes.size(), 100u) << "the wide channel spreads over the bytes";
    for (const float *table : {static_cast<const float *>(nullptr), static_cast<const float *>(table2)}) {
	std::vector<unsigned char> wide(n), single(n);
	convertRow<3>(row.data(), wide.data(), n, m, table);
	convertRow<3>(row.data(), single.data(), n, f, table);
	for (size_t i = 0; i < n; i++) {
	    const int k = static_cast<int>(i % 3);
	    ASSERT_EQ(wide[i], refByte(row[i], m, k, table)) << "sample " << i;
	    if (k != 1) {
		ASSERT_EQ(wide[i], single[i]) << "sample " << i;
	    }
	}
    }
}

TEST(convertRow, ShortsSaturateInEveryLoop) {
    // Every short under -min 0 -max 30000, under -nomap (0..255), in a
    // window so narrow that u * scale passes 2^31 (the lanes clamp before
    // they truncate) and in a window -min -3e38 -max 3e38 that only double
    // precision holds: the bytes never fall as the sample grows, and every
    // sample at or above the top of the window shows 255; the same through
    // each table.
    std::vector<uint16_t> all(65536);
    for (size_t u = 0; u < all.size(); u++) {
	all[u] = static_cast<uint16_t>(u);
    }
    float table2[GAMMA_TABLE_SIZE];
    buildGammaTable(2.2f, table2);
    struct Case {
	float min, max;
	int top;  // the first sample that must show 255
	bool shortsFit;
    } cases[] = {{0.0f, 30000.0f, 30000, true}, {0.0f, 255.0f, 255, true},
	{3.0f, 4.0f, 4, false}, {-3e38f, 3e38f, 65536, true}};
    for (const Case &c : cases) {
	const float min1[1] = {c.min}, max1[1] = {c.max};
	const SampleMapping m = mappingFor(min1, max1, 65535.0f);
	ASSERT_EQ(m.shortsFit, c.shortsFit) << c.max;
	for (const float *table : {static_cast<const float *>(nullptr), static_cast<const float *>(table2)}) {
	    std::vector<unsigned char> out(all.size()), viaTable(all.size());
	    convertRow<1>(all.data(), out.data(), all.size(), m, table);
	    if (table) {
		buildShortGammaTable(m, table, viaTable.data());
		ASSERT_EQ(viaTable, out) << c.max;
	    }
	    for (size_t u = 0; u < all.size(); u++) {
		ASSERT_EQ(out[u], refByte(all[u], m, 0, table)) << c.max << " short " << u;
		if (u > 0) {
		    ASSERT_GE(out[u], out[u - 1]) << c.max << " short " << u;
		}
		if (static_cast<int>(u) >= c.top) {
		    ASSERT_EQ(out[u], 255) << c.max << " short " << u;
		}
	    }
	    if (c.top == 65536) {  // the middle of the window
		EXPECT_EQ(out[0], table ? gammaLookup(table, 0.5f) : 127) << "table " << (table != nullptr);
	    }
	}
    }
}

// The byte tables of large gamma-corrected short reads: every one of the
// 65536 values against the rules, for measured ranges, -max 255 alone
// (saturates), an empty range (infinite scale), a NaN offset and a range wider
// than the shorts, through each table; then rows of three channels looked
// up through three of them.
TEST(buildShortGammaTable, EveryValueMatchesTheRules) {
    const GammaTables g;
    const float measured = 65535.0f / 2000.0f;
    const std::vector<std::pair<float, float>> coefficients = {{measured, 0.0f - 1000.0f * measured},
	{257.0f, 0.0f}, {1.0f, 0.0f}, {kInf, -kInf}, {kInf, 0.0f}, {1.0f, kNaN}, {0.25f, 100.0f},
	{-3.0f, 70000.0f}};
    std::vector<unsigned char> bytes(3 * SHORT_TABLE_VALUES);
    // The normalisation of the table goes through AVX2 where it may.
    for (bool avx2 : {false, true}) {
	LaneScope lanes(true, avx2, avx2);
	for (const float *table : {g.g22, g.half, g.nan}) {
	    for (const auto &c : coefficients) {
		buildShortGammaTable(mappingOf(&c.first, &c.second, 1), table, bytes.data());
		for (uint32_t u = 0; u < SHORT_TABLE_VALUES; u++) {
		    ASSERT_EQ(bytes[u], refByte(static_cast<uint16_t>(u), c.first, c.second, table))
			    << "short " << u << " scale " << c.first << " offset " << c.second
			    << " avx2 " << avx2;
		}
	    }
	}
    }
    const float scale[3] = {measured, 257.0f, kInf}, offset[3] = {0.0f - 1000.0f * measured,
	0.0f, -kInf};
    for (int k = 0; k < 3; k++) {
	buildShortGammaTable(mappingOf(scale + k, offset + k, 1), g.g22,
		bytes.data() + k * SHORT_TABLE_VALUES);
    }
    std::vector<uint16_t> row(3 * 700);
    for (size_t i = 0; i < row.size(); i++) {
	row[i] = static_cast<uint16_t>(i * 40503u);
    }
    std::vector<unsigned char> out(row.size() + 1, 0xaa);
    lookupShortRow<3>(row.data(), out.data(), row.size(), bytes.data());
    for (size_t i = 0; i < row.size(); i++) {
	const int k = static_cast<int>(i % 3);
	ASSERT_EQ(out[i], refByte(row[i], scale[k], offset[k], g.g22)) << i;
    }
    EXPECT_EQ(out[row.size()], 0xaa) << "written past the row";
}

// The byte tables kept between reads: a series of mappings in which each
// step changes one input of some channel's table (a bound by one bit, the
// double-precision coefficients alone, the gamma table, the channel that
// holds a range, the channel count), with returns to earlier ones, gives
// at every step the tables built afresh.
TEST(buildShortTables, KeptTablesFollowEveryInput) {
    const GammaTables g;
    struct Step {
	int c;
	float min[3], max[3];
	const float *table;
    };
    const float above2000 = std::nextafter(2000.0f, kInf);
    const std::vector<Step> steps = {
	{3, {0.0f, 0.0f, 100.0f}, {2000.0f, 65535.0f, 200.0f}, g.g22},
	{3, {0.0f, 0.0f, 100.0f}, {2000.0f, 65535.0f, 200.0f}, g.g22},
	{3, {0.0f, 0.0f, 100.0f}, {above2000, 65535.0f, 200.0f}, g.g22},
	{3, {0.0f, 0.0f, 100.0f}, {2000.0f, 65535.0f, 200.0f}, g.half},
	{3, {0.0f, 0.0f, 100.0f}, {2000.0f, 65535.0f, 200.0f}, g.g22},
	{3, {0.0f, 100.0f, 0.0f}, {65535.0f, 200.0f, 2000.0f}, g.g22},
	// Wide channels whose single-precision coefficients agree (a scale
	// of 0, an offset of 0) while the double-precision ones differ.
	{3, {0.0f, -3e38f, 100.0f}, {2000.0f, 3e38f, 200.0f}, g.g22},
	{3, {0.0f, -3e38f, 100.0f}, {2000.0f, 2.9e38f, 200.0f}, g.g22},
	// Ranges narrower than a float can scale: only the double-precision
	// scale tells them apart.
	{3, {0.0f, 0.0f, 100.0f}, {2000.0f, 1e-40f, 200.0f}, g.g22},
	{3, {0.0f, 0.0f, 100.0f}, {2000.0f, 2e-40f, 200.0f}, g.g22},
	{1, {0.0f}, {2000.0f}, g.g22},
	{1, {0.0f}, {2000.0f}, g.nan},
	{3, {0.0f, 0.0f, 100.0f}, {2000.0f, 65535.0f, 200.0f}, g.g22},
    };
    std::vector<unsigned char> tables(3 * SHORT_TABLE_VALUES), fresh(SHORT_TABLE_VALUES);
    for (size_t i = 0; i < steps.size(); i++) {
	const Step &st = steps[i];
	RowMapping m;
	m.mapping = SampleMapping{};
	for (int k = 0; k < st.c; k++) {
	    setChannelRange(m.mapping, k, st.min[k], st.max[k], 65535.0f);
	}
	choosePath(m.mapping, st.c);
	m.gammaTable = st.table;
	if (st.c == 3) {
	    buildShortTables<3>(&m, tables.data());
	} else {
	    buildShortTables<1>(&m, tables.data());
	}
	ASSERT_EQ(m.shortTables, tables.data()) << "step " << i;
	for (int k = 0; k < st.c; k++) {
	    buildShortGammaTable(oneChannel(m.mapping, k), st.table, fresh.data());
	    ASSERT_EQ(0, std::memcmp(fresh.data(), tables.data() + k * SHORT_TABLE_VALUES,
			      SHORT_TABLE_VALUES)) << "step " << i << " channel " << k;
	}
    }
}

TEST(convertRow, BytesAreCopied) {
    std::vector<uint8_t> row(100);
    for (size_t i = 0; i < row.size(); i++) {
	row[i] = static_cast<uint8_t>(i * 37);
    }
    std::vector<unsigned char> out(row.size());
    const float scale[3] = {2.0f, 2.0f, 2.0f}, offset[3] = {1.0f, 1.0f, 1.0f};
    float table[GAMMA_TABLE_SIZE];
    buildGammaTable(2.0f, table);
    convertRow<1>(row.data(), out.data(), row.size(), mappingOf(scale, offset, 1), table);
    EXPECT_EQ(std::vector<unsigned char>(row.begin(), row.end()), out);
}

} // namespace
