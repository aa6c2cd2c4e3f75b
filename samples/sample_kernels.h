/*
 * sample_kernels.h --
 *
 *	The per-sample loops of the reader: swapping the bytes of a row in
 *	place, measuring a row's per-channel extremes and mapping a row to 8
 *	bits (normalisation, then conversion with or without the gamma table,
 *	in one pass over the samples that reach the photo).
 *
 *	Each loop is instantiated for one sample type, one channel count and
 *	one path of the mapping (sample_mapping.h), chosen once per image, so
 *	that no loop switches or calls per sample.
 *	Where g++ does not vectorise a plain loop by itself (reductions, byte
 *	swapping), the loop is written with 16-byte vector types, whose lane
 *	operations have the very semantics of the scalar rules.
 */

#ifndef VEXRAW_SAMPLE_KERNELS_H
#define VEXRAW_SAMPLE_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "extreme_lanes.h"
#include "gamma.h"
#include "lane_switch.h"
#include "row_lanes_avx2.h"
#include "row_lanes_avx512.h"
#include "row_lanes_sse2.h"
#include "sample_mapping.h"
#include "sample_math.h"

namespace vexraw {

/* A 16-byte vector of samples of type T, N lanes. */
template <class T> struct Lanes {
    typedef T V __attribute__((vector_size(16)));
    static constexpr int N = 16 / sizeof(T);
};

/*
 * swapRowInPlace --
 *
 *	Reverses the bytes of each of the n samples of BYTES bytes at row,
 *	where the stream's bytes were read.
 */
template <int BYTES> void swapRowInPlace(void *row, size_t n) {
    typedef std::conditional_t<BYTES == 8, uint64_t,
	    std::conditional_t<BYTES == 4, uint32_t, uint16_t>> U;
    typedef U V __attribute__((vector_size(16)));
    constexpr size_t N = 16 / BYTES;
    char *p = static_cast<char *>(row);
    size_t i = 0;
    for (; i + N <= n; i += N) {
	V x;
	std::memcpy(&x, p + i * BYTES, sizeof x);
	x = swapSampleBytes<BYTES>(x);
	std::memcpy(p + i * BYTES, &x, sizeof x);
    }
    for (; i < n; i++) {
	U x;
	std::memcpy(&x, p + i * BYTES, BYTES);
	x = swapSampleBytes<BYTES>(x);
	std::memcpy(p + i * BYTES, &x, BYTES);
    }
}

/* Starting values of a row's extremes: every finite sample passes. */
template <class T> constexpr T lowestSample() {
    return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
	    : std::numeric_limits<T>::lowest();
}
template <class T> constexpr T highestSample() {
    return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
	    : std::numeric_limits<T>::max();
}

/* The largest double whose float is finite: sampleToFloat makes every
 * double beyond it an infinity. */
constexpr double FLOAT_RANGE = 3.4028234663852886e38;

/*
 * comparable --
 *
 *	Sample v as the extremes compare it when the samples whose floats
 *	are infinite are left out: a float infinity becomes a NaN (v - v is
 *	0 for a finite v and a NaN for an infinity), and so does a double
 *	beyond the float range, which no comparison lets in; any other v
 *	stays, only a float zero may change its sign, which updateExtremes
 *	settles. Lane by lane on vectors as well.
 */
template <class T, bool FINITE, class V> inline V comparable(V v) {
    if constexpr (FINITE && std::is_same_v<T, double>) {
	const V none = (v - v) + std::numeric_limits<double>::quiet_NaN();
	const auto inRange = (v <= FLOAT_RANGE) & (v >= -FLOAT_RANGE);
	return inRange ? v : none;
    } else if constexpr (FINITE && std::numeric_limits<T>::has_infinity) {
	return v + (v - v);
    } else {
	return v;
    }
}

/*
 * rowExtremes --
 *
 *	The per-channel maximum and minimum of one row of n samples (n a
 *	multiple of C), with the comparisons of the loading pass: v > max and
 *	min > v, so that a NaN never takes part; with FINITE, the samples
 *	whose floats are infinite (infinities, doubles beyond the float
 *	range) take no part either. A channel without any such sample keeps
 *	lowestSample/highestSample.
 *
 *	The samples are visited a block of B vectors at a time; since a block
 *	is a whole number of pixels, lane j of vector m always holds channel
 *	(m*N + j) % C. Floats and shorts go through the AVX2 lanes where the
 *	processor has them and they are on (extreme_lanes.h), and what those
 *	leave (whole pixels) through the 16-byte vectors. For floats, which
 *	of two equal zeros of opposite sign comes out is not defined here;
 *	updateExtremes settles it.
 */
template <class T, int C, bool FINITE> void rowExtremes(const T *x, size_t n, T rowMax[C],
	T rowMin[C]) {
    for (int k = 0; k < C; k++) {
	rowMax[k] = lowestSample<T>();
	rowMin[k] = highestSample<T>();
    }
    size_t i = 0;
#if defined(VEXRAW_EXTREME_LANES)
    if constexpr (std::is_same_v<T, float>) {
	if (lanesOn(LANES_AVX2) && avx2::available()) {
	    i = avx2::floatExtremes<C, FINITE>(x, n, rowMax, rowMin);
	}
    } else if constexpr (std::is_same_v<T, uint16_t>) {
	if (lanesOn(LANES_AVX2) && avx2::available()) {
	    i = avx2::shortExtremes<C>(x, n, rowMax, rowMin);
	}
    }
#endif
    typedef typename Lanes<T>::V V;
    constexpr int N = Lanes<T>::N;
    constexpr int B = C == 1 ? 4 : C; /* one-channel: four chains in flight */
    if (i + B * N <= n) {
	V vmax[B], vmin[B];
	for (int m = 0; m < B; m++) {
	    for (int j = 0; j < N; j++) {
		vmax[m][j] = lowestSample<T>();
		vmin[m][j] = highestSample<T>();
	    }
	}
	for (; i + B * N <= n; i += B * N) {
	    for (int m = 0; m < B; m++) {
		V v;
		std::memcpy(&v, x + i + m * N, sizeof v);
		v = comparable<T, FINITE>(v);
		vmax[m] = v > vmax[m] ? v : vmax[m];
		vmin[m] = vmin[m] > v ? v : vmin[m];
	    }
	}
	foldLanes<C>(vmax, vmin, rowMax, rowMin);
    }
    for (int k = 0; i < n; i++) {
	const T v = comparable<T, FINITE>(x[i]);
	rowMax[k] = v > rowMax[k] ? v : rowMax[k];
	rowMin[k] = rowMin[k] > v ? v : rowMin[k];
	k = k + 1 == C ? 0 : k + 1;
    }
}

/*
 * finiteRowExtremes --
 *
 *	rowExtremes without the samples whose floats are infinite: the plain
 *	comparisons first (one maxps and one minps a vector), and only a row
 *	in which some channel comes out infinite (for doubles: beyond the
 *	float range) is visited again with them left out.
 */
template <class T, int C> void finiteRowExtremes(const T *x, size_t n, T rowMax[C], T rowMin[C]) {
    rowExtremes<T, C, false>(x, n, rowMax, rowMin);
    if constexpr (std::numeric_limits<T>::has_infinity) {
	bool infinite = false;
	for (int k = 0; k < C; k++) {
	    if constexpr (std::is_same_v<T, double>) {
		infinite = infinite || rowMax[k] > FLOAT_RANGE || rowMin[k] < -FLOAT_RANGE;
	    } else {
		infinite = infinite || rowMax[k] == highestSample<T>()
			|| rowMin[k] == lowestSample<T>();
	    }
	}
	if (infinite) {
	    rowExtremes<T, C, true>(x, n, rowMax, rowMin);
	}
    }
}

/* The first sample of channel k in a row that compares equal to zero. */
template <int C> float firstZero(const float *x, size_t n, int k) {
    for (size_t i = k; i < n; i += C) {
	if (x[i] == 0.0f) {
	    return x[i];
	}
    }
    return 0.0f; /* not reached: the caller saw a zero in the row */
}

/*
 * updateExtremes --
 *
 *	Folds one row of n samples into the running per-channel extremes
 *	maxVals/minVals (single precision) exactly as visiting the samples one
 *	by one would: for each sample of channel k whose float v
 *	(sampleToFloat, as the mapping takes it) is finite, maxVals[k] = v
 *	when v > maxVals[k], and minVals[k] = v when minVals[k] > v.
 *
 *	The row's extremes are taken first, in the stored type, without the
 *	samples whose floats are infinite; since the nearest float never
 *	reverses an order, the floats of those extremes are the extremes of
 *	the floats. Their fold into the running values gives the same
 *	numbers, and only the sign of a zero may differ: a one-by-one visit
 *	keeps the first of several zeros, so when a running value becomes
 *	zero the row is searched for its first zero.
 */
template <class T, int C> void updateExtremes(const T *x, size_t n, float *maxVals, float *minVals) {
    T rowMax[C], rowMin[C];
    finiteRowExtremes<T, C>(x, n, rowMax, rowMin);
    for (int k = 0; k < C; k++) {
	const float a = sampleToFloat(rowMax[k]), b = sampleToFloat(rowMin[k]);
	if (a > maxVals[k]) {
	    maxVals[k] = a;
	    if constexpr (std::is_same_v<T, float>) {
		if (a == 0.0f) {
		    maxVals[k] = firstZero<C>(x, n, k);
		}
	    }
	}
	if (minVals[k] > b) {
	    minVals[k] = b;
	    if constexpr (std::is_same_v<T, float>) {
		if (b == 0.0f) {
		    minVals[k] = firstZero<C>(x, n, k);
		}
	    }
	}
    }
}

/*
 * The conversions of one normalised sample to 8 bits without the table,
 * one type each, so that mapRow is instantiated once per choice and never
 * decides per sample. A normalised short shows its upper 8 bits.
 */
struct FloatPlain {
    unsigned char operator()(float v) const { return floatToByte(v); }
};
struct ShortPlain {
    unsigned char operator()(uint16_t u) const { return static_cast<unsigned char>(u >> 8); }
};

/*
 * normaliseLane --
 *
 *	Sample v of lane j of a block normalised with the lane's
 *	coefficients; under WIDE, in double precision when the lane's
 *	channel is wide (both are computed, one is kept: the choice is the
 *	lane's, not the sample's).
 */
template <bool WIDE, class B> inline float normaliseLane(float v, const B &c, int j) {
    const float r = normaliseFloat(v, c.s[j], c.o[j]);
    if constexpr (WIDE) {
	return selectBits(c.wide[j], normaliseFloatWide(v, c.ws[j], c.wo[j]), r);
    } else {
	return r;
    }
}
template <bool WIDE, class B> inline uint16_t normaliseLane(uint16_t u, const B &c, int j) {
    const uint16_t r = normaliseShort(u, c.s[j], c.o[j]);
    if constexpr (WIDE) {
	return c.wide[j] ? normaliseShortWide(u, c.ws[j], c.wo[j]) : r;
    } else {
	return r;
    }
}

/* The lane coefficients a portable loop needs: both sets under WIDE. */
template <int C, bool WIDE> using LaneCoefficients =
	std::conditional_t<WIDE, WideBlockCoefficients<C>, BlockCoefficients<C>>;
template <int C, bool WIDE> LaneCoefficients<C, WIDE> layOut(const SampleMapping &m) {
    if constexpr (WIDE) {
	return WideBlockCoefficients<C>(m);
    } else {
	return BlockCoefficients<C>(m.scale, m.offset);
    }
}

/* The value a normalised sample is looked up with in the gamma table. */
inline float gammaInput(float v) {
    return v;
}
inline float gammaInput(uint16_t u) {
    return static_cast<float>(static_cast<double>(u) / 65535.0);
}

/*
 * mapRow --
 *
 *	Maps n samples (whole pixels of C channels, x at channel 0) to 8 bits
 *	without the gamma table: each sample normalised with its channel's
 *	coefficients of m (under WIDE, in the channel's precision), then
 *	converted by OUT. Blocks of MAP_BLOCK samples keep the channel of each
 *	lane fixed, so that the loop vectorises for three channels as for one.
 */
template <class T, int C, bool WIDE, class OUT> void mapRow(const T *x, unsigned char *out,
	size_t n, const SampleMapping &m, OUT convert) {
    const LaneCoefficients<C, WIDE> c = layOut<C, WIDE>(m);
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	for (int j = 0; j < MAP_BLOCK; j++) {
	    out[i + j] = convert(normaliseLane<WIDE>(x[i + j], c, j));
	}
    }
    for (int j = 0; i < n; i++, j++) {
	out[i] = convert(normaliseLane<WIDE>(x[i], c, j));
    }
}

/*
 * mapRowGamma --
 *
 *	As mapRow, through the gamma table. Each block goes in passes:
 *	normalisation, table positions, the table reads (two per sample, the
 *	only step without vector lanes) and the interpolation. Separate
 *	passes vectorise where one loop would not: g++ splits a loop into
 *	branches where a constant (such as the 0 of a NaN short) would fold
 *	through the steps after it.
 */
template <class T, int C, bool WIDE> void mapRowGamma(const T *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    const LaneCoefficients<C, WIDE> c = layOut<C, WIDE>(m);
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	T normalised[MAP_BLOCK];
	int32_t index[MAP_BLOCK];
	float frac[MAP_BLOCK], lo[MAP_BLOCK], hi[MAP_BLOCK];
	for (int j = 0; j < MAP_BLOCK; j++) {
	    normalised[j] = normaliseLane<WIDE>(x[i + j], c, j);
	}
	for (int j = 0; j < MAP_BLOCK; j++) {
	    gammaPosition(gammaInput(normalised[j]), &index[j], &frac[j]);
	}
	for (int j = 0; j < MAP_BLOCK; j++) {
	    lo[j] = table[index[j]];
	    hi[j] = table[index[j] + 1];
	}
	for (int j = 0; j < MAP_BLOCK; j++) {
	    out[i + j] = gammaBlend(lo[j], hi[j], frac[j]);
	}
    }
    for (int j = 0; i < n; i++, j++) {
	out[i] = gammaLookup(table, gammaInput(normaliseLane<WIDE>(x[i], c, j)));
    }
}

/*
 * Shorts through a gamma table: the 8-bit value of a short sample is a
 * function of the sample alone within a channel, so a large read maps each
 * of the 65536 values once into a byte table per channel and then looks
 * its samples up. The table pays from this many requested samples per
 * channel on; smaller reads map each sample.
 */
constexpr size_t SHORT_TABLE_VALUES = 65536;
constexpr size_t SHORT_TABLE_MIN_SAMPLES = 4 * SHORT_TABLE_VALUES;

/*
 * oneChannel --
 *
 *	Channel k of a mapping as the mapping of a one-channel image.
 */
inline SampleMapping oneChannel(const SampleMapping &m, int k) {
    SampleMapping one = m;
    one.scale[0] = m.scale[k];
    one.offset[0] = m.offset[k];
    one.wideScale[0] = m.wideScale[k];
    one.wideOffset[0] = m.wideOffset[k];
    one.wide[0] = m.wide[k];
    choosePath(one, 1);
    return one;
}

/*
 * shortGammaCurve --
 *
 *	The byte that the gamma table gives each normalised short n (0 to
 *	65535), as mapRowGamma takes it: gammaLookup(table, gammaInput(n)).
 *	It depends on the table alone, which is told by its bits; the curve
 *	of the last table a thread asked for is kept (one per thread, since
 *	reads of several interpreters' threads may run at once), so that a
 *	series of reads at one gamma makes it once. Returns the thread's
 *	65536 bytes, valid until its next call.
 */
inline const unsigned char *shortGammaCurve(const float *gammaTable) {
    struct Curve {
	bool filled;
	float table[GAMMA_TABLE_SIZE];
	unsigned char bytes[SHORT_TABLE_VALUES];
    };
    thread_local Curve last = {};
    if (!last.filled || std::memcmp(last.table, gammaTable, sizeof last.table) != 0) {
	for (size_t n = 0; n < SHORT_TABLE_VALUES; n++) {
	    last.bytes[n] = gammaLookup(gammaTable, gammaInput(static_cast<uint16_t>(n)));
	}
	std::memcpy(last.table, gammaTable, sizeof last.table);
	last.filled = true;
    }
    return last.bytes;
}

/* Shorts first .. first + count - 1 normalised into normalised, as
 * mapRowGamma normalises the samples of a one-channel image; a counter
 * of 32 bits, so that the loop vectorises. */
template <bool WIDE, class B> inline void normaliseShortRun(uint32_t first, uint32_t count,
	const B &c, uint16_t *normalised) {
    for (uint32_t j = 0; j < count; j++) {
	normalised[j] = normaliseLane<WIDE>(static_cast<uint16_t>(first + j), c, 0);
    }
}

#if defined(VEXRAW_ROW_LANES_AVX2)
/* The same loop vectorised at the width of AVX2 (the inlined body is
 * the portable one: only the instructions differ, not the steps). */
template <bool WIDE, class B> __attribute__((target("avx2"))) void normaliseShortRunAvx2(
	uint32_t first, uint32_t count, const B &c, uint16_t *normalised) {
    normaliseShortRun<WIDE>(first, count, c, normalised);
}
#endif

/* out[u] = curve[n] for every short u normalised to n as mapRowGamma
 * normalises the samples of a one-channel image of mapping m. The
 * normalisation goes a chunk at a time in a pass of its own, which
 * vectorises (at the width of AVX2 where the processor has it: half the
 * time of the table at 512 x 512); the lookups do not. */
template <bool WIDE> void lookUpShortCurve(const SampleMapping &m, const unsigned char *curve,
	unsigned char out[SHORT_TABLE_VALUES]) {
    const LaneCoefficients<1, WIDE> c = layOut<1, WIDE>(m);
    constexpr uint32_t CHUNK = 4096;
    uint16_t normalised[CHUNK];
#if defined(VEXRAW_ROW_LANES_AVX2)
    const bool avx2Lanes = lanesOn(LANES_AVX2) && avx2::available();
#endif
    for (uint32_t base = 0; base < SHORT_TABLE_VALUES; base += CHUNK) {
#if defined(VEXRAW_ROW_LANES_AVX2)
	if (avx2Lanes) {
	    normaliseShortRunAvx2<WIDE>(base, CHUNK, c, normalised);
	} else
#endif
	{
	    normaliseShortRun<WIDE>(base, CHUNK, c, normalised);
	}
	for (uint32_t j = 0; j < CHUNK; j++) {
	    out[base + j] = curve[normalised[j]];
	}
    }
}

/*
 * buildShortGammaTable --
 *
 *	Fills out[u], for every short u, with the byte that convertRow gives
 *	for u in a one-channel image of mapping m: the short normalised by
 *	the steps of that loop (mapRowGamma, in the precision of the
 *	mapping's path) and looked up in the curve of the gamma table, which
 *	is what that loop computes of the normalised value.
 */
inline void buildShortGammaTable(const SampleMapping &m, const float *gammaTable,
	unsigned char out[SHORT_TABLE_VALUES]) {
    const unsigned char *curve = shortGammaCurve(gammaTable);
    if (m.path == MapPath::WIDE) {
	lookUpShortCurve<true>(m, curve, out);
    } else {
	lookUpShortCurve<false>(m, curve, out);
    }
}

/*
 * lookupShortRow --
 *
 *	Maps n short samples (whole pixels of C channels, from channel 0)
 *	through the byte tables built above, table k (of SHORT_TABLE_VALUES
 *	bytes, one after the other from tables) for channel k.
 */
template <int C> void lookupShortRow(const uint16_t *x, unsigned char *out, size_t n,
	const unsigned char *tables) {
    for (size_t i = 0; i + C <= n; i += C) {
	for (int k = 0; k < C; k++) {
	    out[i + k] = tables[k * SHORT_TABLE_VALUES + x[i + k]];
	}
    }
}

/*
 * floatLanes --
 *
 *	The whole blocks of a float row in vector lanes, for a mapping whose
 *	path is PATH: for a mapping in single precision through the AVX-512
 *	lanes, else the AVX2 lanes, when the processor has them; otherwise
 *	the SSE2 lanes; none while the lanes are off (lane_switch.h). Returns
 *	the number of samples done.
 */
template <int C, MapPath PATH> size_t floatLanes(const float *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
#if defined(VEXRAW_ROW_LANES_AVX512)
    if constexpr (PATH != MapPath::WIDE) {
	if (lanesOn(LANES_AVX512) && avx512::available()) {
	    return table ? avx512::mapFloatBlocks<C, true, PATH>(x, out, n, m, table)
			 : avx512::mapFloatBlocks<C, false, PATH>(x, out, n, m, nullptr);
	}
    }
#endif
#if defined(VEXRAW_ROW_LANES_AVX2)
    if constexpr (PATH != MapPath::WIDE) {
	if (lanesOn(LANES_AVX2) && avx2::available()) {
	    return table ? avx2::mapFloatBlocks<C, true, PATH>(x, out, n, m, table)
			 : avx2::mapFloatBlocks<C, false, PATH>(x, out, n, m, nullptr);
	}
    }
#endif
#if defined(VEXRAW_ROW_LANES_SSE2)
    if (!lanesOn(LANES_SSE2)) {
	return 0;
    }
    return table ? sse2::mapFloatBlocks<C, true, PATH>(x, out, n, m, table)
		 : sse2::mapFloatBlocks<C, false, PATH>(x, out, n, m, table);
#else
    (void)x, (void)out, (void)n, (void)m, (void)table;
    return 0;
#endif
}

/* The rest of a row after its lanes, by the portable loops. */
template <class T, int C, bool WIDE, class OUT> void mapRest(const T *x, unsigned char *out,
	size_t n, const SampleMapping &m, const float *table, OUT convert) {
    if (n == 0) {
	return;
    }
    if (table) {
	mapRowGamma<T, C, WIDE>(x, out, n, m, table);
    } else {
	mapRow<T, C, WIDE>(x, out, n, m, convert);
    }
}

/*
 * convertRow --
 *
 *	Maps n samples of a row (whole pixels, from channel 0) into out:
 *	floats and shorts normalised by the mapping m and converted through
 *	the gamma table when table is not null, bytes copied unchanged. The
 *	whole blocks go through the vector lanes of the mapping's path
 *	(floats always, shorts in single precision without the table), the
 *	rest of the row through the portable loops.
 */
template <int C> void convertRow(const float *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    size_t done;
    switch (m.path) {
    case MapPath::PLAIN:
	done = floatLanes<C, MapPath::PLAIN>(x, out, n, m, table);
	break;
    case MapPath::GUARDED:
	done = floatLanes<C, MapPath::GUARDED>(x, out, n, m, table);
	break;
    default:
	done = floatLanes<C, MapPath::WIDE>(x, out, n, m, table);
	mapRest<float, C, true>(x + done, out + done, n - done, m, table, FloatPlain{});
	return;
    }
    mapRest<float, C, false>(x + done, out + done, n - done, m, table, FloatPlain{});
}
template <int C> void convertRow(const uint16_t *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    if (m.path == MapPath::WIDE) {
	mapRest<uint16_t, C, true>(x, out, n, m, table, ShortPlain{});
	return;
    }
    size_t done = 0;
#if defined(VEXRAW_ROW_LANES_SSE2)
    if (!table && lanesOn(LANES_SSE2)) {
	done = m.shortsFit ? sse2::mapShortBlocks<C, false>(x, out, n, m)
			   : sse2::mapShortBlocks<C, true>(x, out, n, m);
    }
#endif
    mapRest<uint16_t, C, false>(x + done, out + done, n - done, m, table, ShortPlain{});
}
template <int C> void convertRow(const uint8_t *x, unsigned char *out, size_t n,
	const SampleMapping &, const float *) {
    std::memcpy(out, x, n);
}

/*
 * The headerless types beyond the header's three (int8, int16, int32,
 * uint32, double) and the 64-bit integers of kept images are mapped by
 * the float rule: each sample as its float
 * (sampleToFloat), converted a block of whole pixels at a time into a
 * buffer on the stack and mapped by the float row above.
 */
template <int C, class T> void convertRowAsFloat(const T *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    constexpr size_t BLOCK = 20 * MAP_BLOCK; /* whole pixels of one and of three channels */
    float f[BLOCK];
    for (size_t i = 0; i < n; i += BLOCK) {
	const size_t count = n - i < BLOCK ? n - i : BLOCK;
	for (size_t j = 0; j < count; j++) {
	    f[j] = sampleToFloat(x[i + j]);
	}
	convertRow<C>(f, out + i, count, m, table);
    }
}
template <int C> void convertRow(const int8_t *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    convertRowAsFloat<C>(x, out, n, m, table);
}
template <int C> void convertRow(const int16_t *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    convertRowAsFloat<C>(x, out, n, m, table);
}
template <int C> void convertRow(const int32_t *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    convertRowAsFloat<C>(x, out, n, m, table);
}
template <int C> void convertRow(const uint32_t *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    convertRowAsFloat<C>(x, out, n, m, table);
}
template <int C> void convertRow(const double *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    convertRowAsFloat<C>(x, out, n, m, table);
}
template <int C> void convertRow(const int64_t *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    convertRowAsFloat<C>(x, out, n, m, table);
}
template <int C> void convertRow(const uint64_t *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table) {
    convertRowAsFloat<C>(x, out, n, m, table);
}

} // namespace vexraw

#endif
