/*
 * overview_build_test.cpp --
 *
 *	The streaming pass's levels against map's own block means
 *	(averagedRow) of the same samples in memory: every level, every
 *	sample type whose sums depend on the order of their additions, with
 *	NaN, infinities and no-data samples, sizes that are no multiple of
 *	the factors, a plane stored bottom-up, three channels of one pixel.
 */

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../../samples/nodata_value.h"
#include "../map_image.h"
#include "../overview_build.h"

namespace vexraw {
namespace {

/* An image of width x height pixels of nChans samples of T, in memory. */
template <class T> struct Fixture {
    std::vector<T> samples;
    KeptImage img;
    Fixture(int width, int height, int nChans, int pixelType, bool bottomUp, bool nodata,
	    unsigned seed) {
	const size_t n = static_cast<size_t>(width) * height * nChans;
	samples.resize(n);
	std::mt19937_64 rng(seed);
	for (size_t i = 0; i < n; i++) {
	    const uint64_t r = rng();
	    T v;
	    if constexpr (std::is_floating_point_v<T>) {
		/* Magnitudes far apart, so that the order of the additions shows. */
		v = static_cast<T>(std::ldexp(static_cast<double>(r >> 11) / 9007199254740992.0 - 0.5,
			static_cast<int>(r % 61) - 20));
		if (r % 53 == 0) {
		    v = std::numeric_limits<T>::quiet_NaN();
		} else if (r % 59 == 0) {
		    v = (r & 1) ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
		}
	    } else {
		/* Near the ends of the range: 64-bit sums round in doubles. */
		v = static_cast<T>(r);
	    }
	    if (nodata && r % 47 == 0) {
		v = static_cast<T>(-7);
	    }
	    samples[i] = v;
	}
	/* A block of no counted sample keeps its first one. */
	for (int y = 0; y < 8 && y < height; y++) {
	    for (int x = 0; x < 8 && x < width; x++) {
		for (int c = 0; c < nChans; c++) {
		    samples[(static_cast<size_t>(y) * width + x) * nChans + c] = std::is_floating_point_v<T>
			    ? std::numeric_limits<T>::quiet_NaN() : static_cast<T>(-7);
		}
	    }
	}
	RawDescriptor &d = img.desc;
	std::memcpy(d.magic, "RAW", 4);
	d.nChans = nChans;
	d.width = width;
	d.height = height;
	d.scanOrder = bottomUp ? SCAN_BOTTOM_UP : SCAN_TOP_DOWN;
	d.byteOrder = 0;
	d.pixelType = pixelType;
	d.headerBytes = 0;
	SampleLayout &l = img.lay;
	l.width = width;
	l.height = height;
	l.nChans = nChans;
	l.pixelType = pixelType;
	l.sampleBytes = sizeof(T);
	l.swapBytes = false;
	l.pixelBytes = sizeof(T) * static_cast<size_t>(nChans);
	l.rowSamples = static_cast<size_t>(width) * nChans;
	l.rowBytes = l.rowSamples * sizeof(T);
	l.imageBytes = l.rowBytes * height;
	img.depth = 1;
	img.fileDepth = 1;
	img.hasNodata = nodata;
	img.nodata = std::is_signed_v<T> ? nodataOfSigned(-7) : nodataOfDouble(-7.0);
	if constexpr (std::is_unsigned_v<T>) {
	    img.nodata = nodataOfUnsigned(static_cast<uint64_t>(static_cast<T>(-7)));
	}
	img.interleave = Interleave::PIXEL;
	img.planeHeight = height;
	img.planeBytes = l.imageBytes;
	img.samples = reinterpret_cast<const char *>(samples.data());
	img.plane = 0;
	img.measuredMin.assign(static_cast<size_t>(nChans), 0.0f);
	img.measuredMax.assign(static_cast<size_t>(nChans), 0.0f);
	img.planeMin = img.measuredMin;
	img.planeMax = img.measuredMax;
    }
};

/* Every level of factors from one pass, each byte for byte map's. */
template <class T> void expectMapsMeans(int width, int height, int nChans, int pixelType,
	bool bottomUp, bool nodata, const std::vector<int> &factors, int bandRows) {
    Fixture<T> f(width, height, nChans, pixelType, bottomUp, nodata, 11u + width);
    const KeptImage &img = f.img;
    OverviewPlan plan;
    plan.shown = nChans;
    for (int c = 0; c < 4; c++) {
	plan.bands[c] = c < nChans ? nChans - 1 - c : 0;
    }
    std::vector<std::vector<char>> levels;
    for (int n : factors) {
	levels.emplace_back(overviewLevelBytes(width, height, n, nChans, sizeof(T)));
    }
    for (size_t i = 0; i < factors.size(); i++) {
	plan.levels.push_back(OverviewLevel{factors[i], levels[i].data()});
    }
    plan.bandRows = bandRows;
    plan.measure = true;
    plan.parts.resize(overviewBands(height, std::max(bandRows, factors.back()))
	    * keptExtremesWords(img));
    buildOverviewLevels(img, &plan);
    for (size_t i = 0; i < factors.size(); i++) {
	const int n = factors[i];
	MapOptions req{};
	req.shown = nChans;
	std::copy(plan.bands, plan.bands + 4, req.bands);
	req.from = Region{0, 0, width, height};
	req.subsample = n;
	req.average = true;
	const size_t cols = (static_cast<size_t>(width) + n - 1) / n;
	const size_t rowBytes = cols * nChans * sizeof(T);
	std::vector<char> row(rowBytes);
	std::vector<double> sums(cols * nChans);
	std::vector<long long> counts(cols * nChans);
	int differ = 0;
	for (int j = 0; j * n < height; j++) {
	    averagedRow(img, req, j, row.data(), sums.data(), counts.data());
	    differ += std::memcmp(row.data(), levels[i].data() + j * rowBytes, rowBytes) != 0;
	}
	EXPECT_EQ(differ, 0) << "1:" << n << " of " << width << " x " << height << " x " << nChans;
    }
}

TEST(OverviewBuild, EveryLevelIsMapsMeanToTheBit) {
    const std::vector<int> all = {2, 4, 8, 16, 32, 64};
    expectMapsMeans<float>(301, 203, 1, PIXEL_FLOAT, false, true, all, 64);
    expectMapsMeans<float>(301, 203, 3, PIXEL_FLOAT, true, false, {4, 8, 16}, 16);
    expectMapsMeans<double>(517, 131, 1, PIXEL_DOUBLE, true, true, all, 128);
    expectMapsMeans<int64_t>(333, 77, 1, PIXEL_INT64, false, true, {8, 16, 32}, 32);
    expectMapsMeans<uint64_t>(129, 257, 3, PIXEL_UINT64, false, false, {2, 4, 8}, 8);
    expectMapsMeans<int16_t>(1000, 9, 1, PIXEL_INT16, false, true, {2, 4, 8, 16}, 16);
}

TEST(OverviewBuild, LevelsAndBands) {
    /* Down to 128 rows, and at least to a long side of 512. */
    EXPECT_EQ(overviewLeastFactor(163840, 163840), 2048);
    EXPECT_EQ(overviewLeastFactor(16384, 16384), 128);
    EXPECT_EQ(overviewLeastFactor(4096, 262144), 2048);
    EXPECT_EQ(overviewLeastFactor(4096, 65536), 512);
    EXPECT_EQ(overviewLeastFactor(65536, 4096), 128);
    EXPECT_EQ(overviewLeastFactor(512, 100), 2);
    EXPECT_EQ(overviewLeastFactor(64, 1), 2);
    EXPECT_EQ(overviewLeastFactor(1025, 3), 4);
    EXPECT_EQ(overviewLevelBytes(163840, 163840, 2, 1, 4), size_t(81920) * 81920 * 4);
    EXPECT_EQ(overviewLevelBytes(5, 3, 4, 3, 2), size_t(2 * 1 * 3 * 2));
    EXPECT_EQ(overviewBands(1001, 16), 63u);
}

} // namespace
} // namespace vexraw
