// The reader's arithmetic: the conversion rule, the byte swap, the gamma
// check, table and lookup, and the vectorised per-row extremes checked
// bit for bit against a one-sample-at-a-time fold.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../gamma.h"
#include "../sample_kernels.h"
#include "../sample_math.h"

using namespace vexraw;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Gives the bit pattern of a float, so that comparisons can tell 0.0 from -0.0, which == treats as
// equal.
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
	// The float overload is checked only where the narrowing is exact. 2147483647.0, for one,
	// becomes 2147483648.0f, which is out of range and would give INT32_MIN instead of INT32_MAX.
	// NaN needs its own test because it never equals itself.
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
    // INT32_MIN is also what convertToInt32 gives for NaN and out-of-range input, so clamping such
    // a result yields 0.
    EXPECT_EQ(clampToByte(INT32_MIN), 0);
    EXPECT_EQ(clampToByte(-1), 0);
    EXPECT_EQ(clampToByte(0), 0);
    EXPECT_EQ(clampToByte(255), 255);
    EXPECT_EQ(clampToByte(256), 255);
    EXPECT_EQ(clampToByte(INT32_MAX), 255);
}

TEST(copyRowSwapped, ReversesEachSampleWhateverTheRowLength) {
    // The lengths fall below, on and just past multiples of 4 and 8, to cover whole groups as well
    // as leftovers.
    for (size_t n : {size_t(1), size_t(3), size_t(4), size_t(7), size_t(8), size_t(9), size_t(33)}) {
	std::vector<char> src(n * 4 + 1);
	for (size_t i = 0; i < src.size(); i++) {
	    // 7 is odd, so the bytes stay distinct modulo 256 even in the longest row (133 bytes), and
	    // any misplaced byte shows.
	    src[i] = static_cast<char>(i * 7 + 1);
	}
	// An odd start, as a row buffer of any alignment.
	std::vector<uint32_t> out32(n);
	copyRowSwapped<4>(src.data() + 1, out32.data(), n);
	for (size_t i = 0; i < n; i++) {
	    // Both sides are compared as bytes in memory, which keeps the check independent of the
	    // machine's byte order.
	    const unsigned char *s = reinterpret_cast<const unsigned char *>(src.data() + 1 + 4 * i);
	    const unsigned char *d = reinterpret_cast<const unsigned char *>(&out32[i]);
	    EXPECT_EQ(d[0], s[3]);
	    EXPECT_EQ(d[1], s[2]);
	    EXPECT_EQ(d[2], s[1]);
	    EXPECT_EQ(d[3], s[0]);
	}
	std::vector<uint16_t> out16(n);
	copyRowSwapped<2>(src.data() + 1, out16.data(), n);
	for (size_t i = 0; i < n; i++) {
	    const unsigned char *s = reinterpret_cast<const unsigned char *>(src.data() + 1 + 2 * i);
	    const unsigned char *d = reinterpret_cast<const unsigned char *>(&out16[i]);
	    EXPECT_EQ(d[0], s[1]);
	    EXPECT_EQ(d[1], s[0]);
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
    // NaN compares false with both bounds, so it passes only while the check rejects by
    // comparison. The NaN table in the gammaLookup test depends on this.
    EXPECT_TRUE(gammaIsValid(kNaN));
}

TEST(buildGammaTable, CurvePointsAndRightNeighbour) {
    float table[GAMMA_TABLE_SIZE];
    buildGammaTable(2.0f, table);
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[255], 1.0f);
    // Entry 256 repeats the end of the curve, so that an interpolation starting at entry 255 has a
    // right neighbour to read.
    EXPECT_EQ(table[256], 1.0f);
    const float x = 64.0f / 255.0f;
    // The expected entry divides in single precision, raises to 1 / gamma in double and rounds
    // once to float; another order of precisions could change the last bit.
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
    // 0.25 falls at 63.75 of 255, three quarters of the way from entry 63 (about 0.49705) to entry
    // 64 (about 0.50098). The blend times 255 is just under 127.5, hence 127. A NaN sample gives
    // 255 here, whereas a NaN table gives 0.
    for (const Case &c : cases) {
	EXPECT_EQ(gammaLookup(table, c.v), c.out) << c.v;
    }
    // A gamma of NaN is valid and gives a table of NaN: the lookup gives 0.
    float nanTable[GAMMA_TABLE_SIZE];
    buildGammaTable(kNaN, nanTable);
    EXPECT_EQ(gammaLookup(nanTable, 0.5f), 0);
}

// The one-by-one fold of the loading pass: v > max, then min > v.
void referenceFold(const float *x, size_t n, int c, float *maxVals, float *minVals) {
    // Both comparisons are strict, so the first of two equal values stays (a -0.0 does not replace
    // an earlier 0.0) and a NaN changes nothing. Sample 0 must belong to channel 0.
    for (size_t i = 0; i < n; i++) {
	const int k = static_cast<int>(i % c);
	if (x[i] > maxVals[k]) maxVals[k] = x[i];
	if (minVals[k] > x[i]) minVals[k] = x[i];
    }
}

// Folds random rows drawn from pool with both updateExtremes and referenceFold and requires
// identical bits. Every pool value must be representable in T, since it is cast to it.
template <class T, int C> void checkExtremes(std::mt19937 &rng, const std::vector<float> &pool) {
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> pixels(1, 70);
    for (int trial = 0; trial < 400; trial++) {
	float maxV[4], minV[4], refMax[4], refMin[4];
	for (int k = 0; k < C; k++) {
	    maxV[k] = refMax[k] = -1e30f;
	    minV[k] = refMin[k] = 1e30f;
	}
	const int rows = 1 + trial % 4;
	// The count is of samples, in whole pixels: up to 70 * 3 = 210 for three channels.
	const size_t n = static_cast<size_t>(pixels(rng)) * C;
	// The extremes carry over from row to row, so a zero kept from an earlier row must also win
	// over a later one of the other sign.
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
    // With just one value on each side of zero, more rows end with a zero as an extreme, where its
    // sign depends on which came first.
    const std::vector<float> zeros = {0.0f, -0.0f, -1.0f, 1.0f, kNaN};
    checkExtremes<float, 1>(rng, zeros);
    checkExtremes<float, 3>(rng, zeros);
}

TEST(updateExtremes, ShortsAndBytesMatchTheOneByOneFold) {
    std::mt19937 rng(777);
    // 40000 and 65535 have the top bit set, so a comparison of them as signed shorts would show;
    // 128, 200 and 255 do the same for bytes.
    checkExtremes<uint16_t, 1>(rng, {0, 1, 2, 1000, 40000, 65535});
    checkExtremes<uint16_t, 3>(rng, {0, 1, 2, 1000, 40000, 65535});
    checkExtremes<uint8_t, 1>(rng, {0, 1, 127, 128, 200, 255});
    checkExtremes<uint8_t, 3>(rng, {0, 1, 127, 128, 200, 255});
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
    // The first call left -5.0 as the minimum, which would hide the zeros of the second row.
    maxV[0] = -1e30f;
    minV[0] = 1e30f;
    updateExtremes<float, 1>(up.data(), up.size(), maxV, minV);
    EXPECT_EQ(bitsOf(minV[0]), bitsOf(-0.0f));
    EXPECT_EQ(maxV[0], 5.0f);
}

TEST(normaliseShorts, WrapsAndZeroesNaN) {
    uint16_t x[4] = {300, 0, 65535, 7};
    const float scale[1] = {257.0f}, offset[1] = {0.0f};
    normaliseShorts<1>(x, 4, scale, offset);
    EXPECT_EQ(x[0], 11564);  // 77100 - 65536
    EXPECT_EQ(x[1], 0);
    // The exact product, 16842495, is odd and above 2^24, where floats step by 2. The rounded one
    // is 256 short of 257 * 65536, so it wraps to 65280 rather than 65279.
    EXPECT_EQ(x[2], 65280);  // 65535 * 257 rounds to 16842496 in single precision
    const float inf[1] = {kInf}, minusInf[1] = {-kInf};
    uint16_t y[1] = {7};
    normaliseShorts<1>(y, 1, inf, minusInf);  // inf - inf: NaN
    EXPECT_EQ(y[0], 0);
}

TEST(normaliseFloats, PerChannelCoefficientsClampAndNaN) {
    float x[6] = {1.0f, 10.0f, 100.0f, kNaN, -50.0f, 1000.0f};
    const float scale[3] = {0.5f, 0.1f, 0.01f}, offset[3] = {0.0f, 0.0f, -0.5f};
    // The count here is of pixels, unlike that of updateExtremes: 2 pixels of three channels cover
    // all six samples.
    normaliseFloats<3>(x, 2, scale, offset);
    EXPECT_EQ(x[0], 0.5f);
    EXPECT_EQ(x[1], 1.0f);
    // 0.01f lies slightly below 0.01, but its product with 100 rounds to exactly 1.0 before the
    // offset is added. A fused multiply-add would end just below 0.5.
    EXPECT_EQ(x[2], 0.5f);
    // A NaN float passes through the clamp, whereas normaliseShorts turns it into 0.
    EXPECT_TRUE(std::isnan(x[3]));
    // -50 * 0.1 is -5, clamped to 0; the next sample gives 1000 * 0.01 - 0.5 = 9.5, clamped to 1.
    EXPECT_EQ(x[4], 0.0f);
    EXPECT_EQ(x[5], 1.0f);
}

} // namespace
