// The values of decoded samples: 64-bit integers to their nearest floats
// in one rounding, and the type the interface keeps scaled values in,
// float32 exactly where every value of the stored type is a float.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../stored_values.h"

namespace vexraw {
namespace {

ImageLayout scaled(int pixelType, double bzero, double bscale) {
    ImageLayout l;
    l.pixelType = pixelType;
    l.bzero = bzero;
    l.bscale = bscale;
    return l;
}

TEST(StoredValues, KeptScaledTypeIsFloatOnlyWhereEveryValueIsAFloat) {
    struct Case {
	int type;
	double bzero, bscale;
	int kept;
    } cases[] = {
	{PIXEL_BYTE, 10.0, 2.0, PIXEL_FLOAT},
	{PIXEL_BYTE, -0.5, 0.25, PIXEL_FLOAT},
	{PIXEL_INT16, 1000.0, 1.0, PIXEL_FLOAT},
	{PIXEL_INT16, 0.0, 0.5, PIXEL_FLOAT},
	{PIXEL_INT16, 0.0, 0x1p-140, PIXEL_FLOAT},   // subnormal floats, all exact
	{PIXEL_INT16, 0.0, 0x1p-150, PIXEL_DOUBLE},  // below the subnormal step
	{PIXEL_INT16, 0.1, 1.0, PIXEL_DOUBLE},
	{PIXEL_INT16, 0.0, 0.001, PIXEL_DOUBLE},
	{PIXEL_INT16, 0.0, 0x1p100, PIXEL_FLOAT},
	{PIXEL_INT16, 0.0, 0x1p113, PIXEL_DOUBLE},   // beyond FLT_MAX
	{PIXEL_INT16, 0x1p24, 1.0, PIXEL_DOUBLE},    // 2^24 + 32767 needs 25 bits
	{PIXEL_INT16, 0x1p24, 2.0, PIXEL_FLOAT},     // even values to 2^24 + 65534
	{PIXEL_INT32, 0.0, 0.001, PIXEL_DOUBLE},
	{PIXEL_INT32, 1000.0, 1.0, PIXEL_DOUBLE},
	{PIXEL_INT32, 0.0, 0x1p-7, PIXEL_DOUBLE},
	{PIXEL_INT64, 1.0, 1.0, PIXEL_DOUBLE},
	{PIXEL_FLOAT, 0.0, 2.0, PIXEL_DOUBLE},
	{PIXEL_DOUBLE, 1.0, 1.0, PIXEL_DOUBLE},
    };
    for (const Case &c : cases) {
	const ImageLayout l = scaled(c.type, c.bzero, c.bscale);
	EXPECT_EQ(keptScaledType(l), c.kept) << c.type << " " << c.bzero << " " << c.bscale;
	EXPECT_EQ(decodedType(l, true), c.kept);
	EXPECT_EQ(decodedType(l, false), PIXEL_FLOAT);
    }
}

// Where keptScaledType says float, every value of the stored type is one.
TEST(StoredValues, EveryValueOfAFloatKeptScaledTypeIsExactlyAFloat) {
    const ImageLayout ls[] = {scaled(PIXEL_INT16, 0x1p24, 2.0), scaled(PIXEL_INT16, -7.25, 0.75),
	scaled(PIXEL_BYTE, 3.0, 65779.0)};
    for (const ImageLayout &l : ls) {
	ASSERT_EQ(keptScaledType(l), PIXEL_FLOAT);
	const int lo = l.pixelType == PIXEL_BYTE ? 0 : -32768;
	const int hi = l.pixelType == PIXEL_BYTE ? 255 : 32767;
	for (int v = lo; v <= hi; v++) {
	    const double x = l.bzero + l.bscale * v;
	    ASSERT_EQ(static_cast<double>(static_cast<float>(x)), x) << v;
	}
    }
}

TEST(StoredValues, DecodedTypesOfUnscaledLayouts) {
    ImageLayout l;
    l.pixelType = PIXEL_INT64;
    EXPECT_EQ(decodedType(l, false), PIXEL_FLOAT);
    EXPECT_EQ(decodedType(l, true), PIXEL_INT64);
    l.pixelType = PIXEL_UINT64;
    l.flipSignBit = true;
    EXPECT_EQ(decodedType(l, true), PIXEL_UINT64);
    l.pixelType = PIXEL_SHORT;
    EXPECT_EQ(decodedType(l, false), PIXEL_SHORT);
}

// 2^60 + 2^36 + 1: nearest float 2^60 + 2^37; a double first rounds it to
// the halfway point, which ties to the even 2^60.
TEST(StoredValues, SixtyFourBitIntegersRoundOnceToTheirFloats) {
    const int64_t v = (int64_t(1) << 60) + (int64_t(1) << 36) + 1;
    const uint64_t u = (uint64_t(1) << 63) + (uint64_t(1) << 39) + 1;
    ImageLayout l;
    l.byteOrder = hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA;
    float f[2];
    l.pixelType = PIXEL_INT64;
    decodeAs<int64_t>(l, reinterpret_cast<const unsigned char *>(&v), 1,
	    reinterpret_cast<unsigned char *>(&f[0]), false, 0, PIXEL_FLOAT);
    l.pixelType = PIXEL_UINT64;
    decodeAs<uint64_t>(l, reinterpret_cast<const unsigned char *>(&u), 1,
	    reinterpret_cast<unsigned char *>(&f[1]), false, 0, PIXEL_FLOAT);
    EXPECT_EQ(f[0], 0x1p60f + 0x1p37f);
    EXPECT_EQ(f[1], 0x1p63f + 0x1p40f);
}

// Kept: 64-bit integers as stored, swapped to the host and with FITS's
// top bit inverted; scaled values as the doubles bzero + bscale * v, a
// BLANK NaN.
TEST(StoredValues, KeptValues) {
    const unsigned char big[8] = {0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    ImageLayout l;
    l.byteOrder = ORDER_MOTOROLA;
    l.pixelType = PIXEL_UINT64;
    l.flipSignBit = true;
    uint64_t u = 0;
    decodeAs<uint64_t>(l, big, 1, reinterpret_cast<unsigned char *>(&u), false, 0, PIXEL_UINT64);
    EXPECT_EQ(u, ~uint64_t(0));
    ImageLayout s = scaled(PIXEL_INT32, 0.0, 0.001);
    s.byteOrder = hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA;
    const int32_t in[3] = {123456789, -1, 7};
    double out[3];
    decodeAs<int32_t>(s, reinterpret_cast<const unsigned char *>(in), 3,
	    reinterpret_cast<unsigned char *>(out), true, -1, PIXEL_DOUBLE);
    EXPECT_EQ(out[0], 0.0 + 0.001 * 123456789.0);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 0.0 + 0.001 * 7.0);
}

} // namespace
} // namespace vexraw
