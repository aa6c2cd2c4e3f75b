/*
 * kernel_bench.cpp --
 *
 *	The reader's sample kernels one by one, on rows that stay in the
 *	cache: nanoseconds per sample of the float mapping in each set of
 *	vector lanes the processor has (plain, guarded, gamma; one and three
 *	channels), of the float mapping through a curve table (log) with
 *	the lanes on and off beside the gamma's, and of the float and short
 *	extremes. With --verify, also the check of the vector lanes, the
 *	curve's included, against the portable loops over all 2^32 bit
 *	patterns of the sample (a few minutes; too long for a test). Built
 *	and run by bench/kernels.sh.
 */

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "samples/curve_rows.h"
#include "samples/gamma.h"
#include "samples/sample_kernels.h"
#include "samples/stretch_curve.h"

using namespace vexraw;

namespace {

typedef size_t (*Blocks)(const float *, unsigned char *, size_t, const SampleMapping &,
	const float *);

/* Median-free but steady: the best of five timings of reps calls. */
template <class F> double nsPerSample(F run, size_t n) {
    const int reps = static_cast<int>(200000000 / n) + 1;
    double best = 1e30;
    for (int t = 0; t < 5; t++) {
	const auto t0 = std::chrono::steady_clock::now();
	for (int r = 0; r < reps; r++) {
	    run();
	}
	const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	best = s < best ? s : best;
    }
    return best / reps / static_cast<double>(n) * 1e9;
}

/* A row of measured-looking floats with a few special values. */
std::vector<float> sampleRow(size_t n) {
    std::vector<float> x(n);
    uint32_t h = 12345;
    for (size_t i = 0; i < n; i++) {
	h = h * 1664525u + 1013904223u;
	x[i] = static_cast<float>(h >> 8) / 167772.16f; /* 0..100 */
    }
    x[5] = __builtin_nanf("");
    x[6] = -1.0f;
    x[7] = 1e30f;
    return x;
}

SampleMapping mapping(int c, bool guarded) {
    SampleMapping m{};
    for (int k = 0; k < c; k++) {
	if (guarded) {
	    setChannelRange(m, k, 100.0f, 0.0f, 1.0f); /* reversed */
	} else {
	    setChannelRange(m, k, 0.0f, 100.0f, 1.0f);
	}
    }
    choosePath(m, c);
    return m;
}

struct Lane {
    const char *name;
    bool have;
    Blocks plain1, plain3, guarded1, guarded3, gamma1, gamma3;
};

std::vector<Lane> lanes() {
    std::vector<Lane> l;
#if defined(VEXRAW_ROW_LANES_SSE2)
    l.push_back({"sse2", true, sse2::mapFloatBlocks<1, false, MapPath::PLAIN>,
	    sse2::mapFloatBlocks<3, false, MapPath::PLAIN>,
	    sse2::mapFloatBlocks<1, false, MapPath::GUARDED>,
	    sse2::mapFloatBlocks<3, false, MapPath::GUARDED>,
	    sse2::mapFloatBlocks<1, true, MapPath::PLAIN>, sse2::mapFloatBlocks<3, true, MapPath::PLAIN>});
#endif
#if defined(VEXRAW_ROW_LANES_AVX2)
    l.push_back({"avx2", avx2::available(), avx2::mapFloatBlocks<1, false, MapPath::PLAIN>,
	    avx2::mapFloatBlocks<3, false, MapPath::PLAIN>,
	    avx2::mapFloatBlocks<1, false, MapPath::GUARDED>,
	    avx2::mapFloatBlocks<3, false, MapPath::GUARDED>,
	    avx2::mapFloatBlocks<1, true, MapPath::PLAIN>,
	    avx2::mapFloatBlocks<3, true, MapPath::PLAIN>});
#endif
#if defined(VEXRAW_ROW_LANES_AVX512)
    l.push_back({"avx512", avx512::available(), avx512::mapFloatBlocks<1, false, MapPath::PLAIN>,
	    avx512::mapFloatBlocks<3, false, MapPath::PLAIN>,
	    avx512::mapFloatBlocks<1, false, MapPath::GUARDED>,
	    avx512::mapFloatBlocks<3, false, MapPath::GUARDED>,
	    avx512::mapFloatBlocks<1, true, MapPath::PLAIN>,
	    avx512::mapFloatBlocks<3, true, MapPath::PLAIN>});
#endif
    return l;
}

void timeLanes(size_t n) {
    const std::vector<float> x = sampleRow(n);
    std::vector<unsigned char> out(n);
    float table[GAMMA_TABLE_SIZE];
    buildGammaTable(2.2f, table);
    const SampleMapping p1 = mapping(1, false), p3 = mapping(3, false);
    const SampleMapping g1 = mapping(1, true), g3 = mapping(3, true);
    std::printf("float mapping, ns per sample, %zu samples\n", n);
    std::printf("%-8s %8s %8s %8s %8s %8s %8s\n", "lanes", "plain1", "plain3", "guard1", "guard3",
	    "gamma1", "gamma3");
    for (const Lane &l : lanes()) {
	if (!l.have) {
	    std::printf("%-8s (not on this processor)\n", l.name);
	    continue;
	}
	auto t = [&](Blocks b, const SampleMapping &m, const float *tab) {
	    return nsPerSample([&] { b(x.data(), out.data(), n, m, tab); }, n);
	};
	std::printf("%-8s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", l.name, t(l.plain1, p1, nullptr),
		t(l.plain3, p3, nullptr), t(l.guarded1, g1, nullptr), t(l.guarded3, g3, nullptr),
		t(l.gamma1, p1, table), t(l.gamma3, p3, table));
    }
}

/* A row through the curve table of log (a = 1000) and through the gamma
 * table of 2.2, in the lanes convertCurveRow and convertRow choose, with
 * every set of lanes allowed and with none. */
void timeCurves(size_t n) {
    const std::vector<float> x = sampleRow(n);
    std::vector<unsigned char> out(n);
    std::vector<float> curve(CURVE_TABLE_SIZE);
    buildCurveTable(STRETCH_LOG, 1000.0, 1.0f, curve.data());
    float gamma[GAMMA_TABLE_SIZE];
    buildGammaTable(2.2f, gamma);
    const SampleMapping p1 = mapping(1, false), p3 = mapping(3, false);
    std::printf("\nfloat mapping through a table, ns per sample, %zu samples\n", n);
    std::printf("%-8s %8s %8s %8s %8s\n", "lanes", "log1", "log3", "gamma1", "gamma3");
    for (bool on : {false, true}) {
	allowLanes(on, on, on);
	std::printf("%-8s %8.3f %8.3f %8.3f %8.3f\n", on ? "all" : "none",
		nsPerSample([&] { convertCurveRow<1>(x.data(), out.data(), n, p1, curve.data(), 0); }, n),
		nsPerSample([&] { convertCurveRow<3>(x.data(), out.data(), n, p3, curve.data(), 0); }, n),
		nsPerSample([&] { convertRow<1>(x.data(), out.data(), n, p1, gamma); }, n),
		nsPerSample([&] { convertRow<3>(x.data(), out.data(), n, p3, gamma); }, n));
    }
    allowLanes(true, true, true);
}

/* The extremes of one row, through rowExtremes with each set of lanes allowed. */
void timeExtremes(size_t n) {
    const std::vector<float> x = sampleRow(n);
    float mx[3], mn[3];
    std::printf("\nfloat extremes (rowExtremes), ns per sample, %zu samples\n", n);
    std::printf("%-8s %8s %8s %8s %8s\n", "lanes", "C=1", "C=3", "finite1", "finite3");
    struct Set { /* the extremes have no AVX-512 lanes (extreme_lanes.h) */
	const char *name;
	bool avx2, have;
    } sets[] = {{"16-byte", false, true},
#if defined(VEXRAW_EXTREME_LANES)
	{"avx2", true, avx2::available()},
#endif
    };
    for (const Set &s : sets) {
	if (!s.have) {
	    std::printf("%-8s (not on this processor)\n", s.name);
	    continue;
	}
	allowLanes(true, s.avx2, false);
	std::printf("%-8s %8.3f %8.3f %8.3f %8.3f\n", s.name,
		nsPerSample([&] { rowExtremes<float, 1, false>(x.data(), n, mx, mn); }, n),
		nsPerSample([&] { rowExtremes<float, 3, false>(x.data(), n, mx, mn); }, n),
		nsPerSample([&] { rowExtremes<float, 1, true>(x.data(), n, mx, mn); }, n),
		nsPerSample([&] { rowExtremes<float, 3, true>(x.data(), n, mx, mn); }, n));
    }
    std::vector<uint16_t> shorts(n);
    for (size_t i = 0; i < n; i++) {
	shorts[i] = static_cast<uint16_t>(x[i] * 655.0f);
    }
    uint16_t smx[3], smn[3];
    std::printf("\nshort extremes (rowExtremes), ns per sample, %zu samples\n", n);
    std::printf("%-8s %8s %8s\n", "lanes", "C=1", "C=3");
    for (const Set &s : sets) {
	if (!s.have) {
	    continue;
	}
	allowLanes(true, s.avx2, false);
	std::printf("%-8s %8.3f %8.3f\n", s.name,
		nsPerSample([&] { rowExtremes<uint16_t, 1, false>(shorts.data(), n, smx, smn); }, n),
		nsPerSample([&] { rowExtremes<uint16_t, 3, false>(shorts.data(), n, smx, smn); }, n));
    }
    allowLanes(true, true, true);
}

/*
 * verify --
 *
 *	Every 2^32 bit pattern of a float through convertRow with each set
 *	of lanes allowed and with none (the portable loops), under the unit mapping
 *	(the pattern is the normalised value itself), a reversed one, and
 *	through the gamma tables of 2.2, 0.5, 100 and of a NaN gamma. Returns the
 *	number of mismatches.
 */
long verify() {
    constexpr size_t CHUNK = size_t(1) << 20;
    std::vector<float> x(CHUNK);
    std::vector<unsigned char> want(CHUNK), got(CHUNK);
    float t22[GAMMA_TABLE_SIZE], tNaN[GAMMA_TABLE_SIZE], tHalf[GAMMA_TABLE_SIZE];
    float t100[GAMMA_TABLE_SIZE];
    buildGammaTable(2.2f, t22);
    buildGammaTable(__builtin_nanf(""), tNaN);
    buildGammaTable(0.5f, tHalf);
    buildGammaTable(100.0f, t100);
    SampleMapping unit{}, reversed{};
    setChannelRange(unit, 0, 0.0f, 1.0f, 1.0f);
    choosePath(unit, 1);
    reversed.scale[0] = -1.0f;
    reversed.offset[0] = 1.0f;
    choosePath(reversed, 1);
    struct Case {
	const char *what;
	const SampleMapping *m;
	const float *table;
    } cases[] = {{"plain", &unit, nullptr}, {"guarded", &reversed, nullptr},
	{"gamma 2.2", &unit, t22}, {"gamma 2.2 guarded", &reversed, t22}, {"gamma NaN", &unit, tNaN},
	{"gamma 0.5", &unit, tHalf}, {"gamma 100", &unit, t100}};
    long bad = 0;
    for (const Case &c : cases) {
	for (const Lane &l : lanes()) {
	    if (!l.have) {
		continue;
	    }
	    long mismatches = 0;
	    for (uint64_t base = 0; base < (uint64_t(1) << 32); base += CHUNK) {
		for (size_t j = 0; j < CHUNK; j++) {
		    const uint32_t bits = static_cast<uint32_t>(base + j);
		    std::memcpy(&x[j], &bits, 4);
		}
		allowLanes(false, false, false);
		convertRow<1>(x.data(), want.data(), CHUNK, *c.m, c.table);
		allowLanes(true, std::strcmp(l.name, "sse2") != 0, std::strcmp(l.name, "avx512") == 0);
		convertRow<1>(x.data(), got.data(), CHUNK, *c.m, c.table);
		for (size_t j = 0; j < CHUNK; j++) {
		    if (want[j] != got[j]) {
			if (mismatches < 5) {
			    std::printf("  %s %s: bits %08x gives %d, not %d\n", l.name, c.what,
				    static_cast<unsigned>(base + j), got[j], want[j]);
			}
			mismatches++;
		    }
		}
	    }
	    allowLanes(true, true, true);
	    std::printf("verify %-18s %-7s %ld mismatches\n", c.what, l.name, mismatches);
	    std::fflush(stdout);
	    bad += mismatches;
	}
    }
    return bad;
}

/*
 * verifyCurves --
 *
 *	Every 2^32 bit pattern of a float through convertCurveRow with the
 *	lanes allowed and with none, under the unit mapping (the pattern is
 *	the normalised value itself, so every node edge comes) and a
 *	reversed one, through the tables of log with a gamma of 2.2, of sinh
 *	and of histeq (a table of segments, of samples of a few values and
 *	of many). Returns the number of mismatches.
 */
long verifyCurves() {
    constexpr size_t CHUNK = size_t(1) << 20;
    std::vector<float> x(CHUNK);
    std::vector<unsigned char> want(CHUNK), got(CHUNK);
    std::vector<float> log22(CURVE_TABLE_SIZE), sinh(CURVE_TABLE_SIZE);
    buildCurveTable(STRETCH_LOG, 1000.0, 2.2f, log22.data());
    buildCurveTable(STRETCH_SINH, 1.0 / 3.0, 1.0f, sinh.data());
    std::vector<float> histeq(HISTEQ_TABLE_SIZE);
    HistEqBins bins;
    uint32_t h = 777;
    for (int k = 0; k < 200000; k++) {
	h = h * 1664525u + 1013904223u;
	const float u = static_cast<float>(h >> 8) / 16777216.0f;
	bins.add(k % 2 ? u * u : static_cast<float>(static_cast<int>(u * 30.0f)) / 29.0f);
    }
    buildHistEqTable(bins, 2.2f, histeq.data());
    SampleMapping unit{}, reversed{};
    setChannelRange(unit, 0, 0.0f, 1.0f, 1.0f);
    choosePath(unit, 1);
    reversed.scale[0] = -1.0f;
    reversed.offset[0] = 1.0f;
    choosePath(reversed, 1);
    struct Case {
	const char *what;
	const SampleMapping *m;
	const float *table;
	int shift;
    } cases[] = {{"curve log 2.2", &unit, log22.data(), 0},
	{"curve log 2.2 guarded", &reversed, log22.data(), 0},
	{"curve sinh", &unit, sinh.data(), 0}, {"curve histeq 2.2", &unit, histeq.data(), 1}};
    long bad = 0;
    for (const Case &c : cases) {
	long mismatches = 0;
	for (uint64_t base = 0; base < (uint64_t(1) << 32); base += CHUNK) {
	    for (size_t j = 0; j < CHUNK; j++) {
		const uint32_t bits = static_cast<uint32_t>(base + j);
		std::memcpy(&x[j], &bits, 4);
	    }
	    allowLanes(false, false, false);
	    convertCurveRow<1>(x.data(), want.data(), CHUNK, *c.m, c.table, 0, c.shift);
	    allowLanes(true, true, true);
	    convertCurveRow<1>(x.data(), got.data(), CHUNK, *c.m, c.table, 0, c.shift);
	    for (size_t j = 0; j < CHUNK; j++) {
		if (want[j] != got[j]) {
		    if (mismatches < 5) {
			std::printf("  %s: bits %08x gives %d, not %d\n", c.what,
				static_cast<unsigned>(base + j), got[j], want[j]);
		    }
		    mismatches++;
		}
	    }
	}
	std::printf("verify %-22s lanes   %ld mismatches\n", c.what, mismatches);
	std::fflush(stdout);
	bad += mismatches;
    }
    return bad;
}

} // namespace

int main(int argc, char **argv) {
    bool check = false;
    size_t n = 12288;
    for (int i = 1; i < argc; i++) {
	if (std::strcmp(argv[i], "--verify") == 0) {
	    check = true;
	} else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
	    n = std::stoul(argv[++i]) / MAP_BLOCK * MAP_BLOCK;
	} else {
	    std::fprintf(stderr, "usage: kernel_bench [--samples N] [--verify]\n");
	    return 2;
	}
    }
    timeLanes(n);
    timeCurves(n);
    timeExtremes(n);
    if (check) {
	const long bad = verify() + verifyCurves();
	return bad == 0 ? 0 : 1;
    }
    return 0;
}
