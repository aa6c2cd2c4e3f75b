/*
 * sample_kernels.h --
 *
 *	The per-sample loops of the reader: swapping the bytes of a row in
 *	place, measuring a row's per-channel extremes and mapping a row to 8
 *	bits (normalisation, then conversion with or without the gamma table,
 *	in one pass over the samples that reach the photo).
 *
 *	Each loop is instantiated for one sample type and one channel count,
 *	chosen once per image, so that no loop switches or calls per sample.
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

#include "row_lanes_avx2.h"
#include "row_lanes_sse2.h"
#include "gamma.h"
#include "sample_math.h"

namespace vexraw {

/* A 16-byte vector of samples of type T, N lanes. */
template <class T> struct Lanes;
template <> struct Lanes<float> {
    typedef float V __attribute__((vector_size(16)));
    static constexpr int N = 4;
};
template <> struct Lanes<uint16_t> {
    typedef uint16_t V __attribute__((vector_size(16)));
    static constexpr int N = 8;
};
template <> struct Lanes<uint8_t> {
    typedef uint8_t V __attribute__((vector_size(16)));
    static constexpr int N = 16;
};
template <> struct Lanes<int16_t> {
    typedef int16_t V __attribute__((vector_size(16)));
    static constexpr int N = 8;
};
template <> struct Lanes<int32_t> {
    typedef int32_t V __attribute__((vector_size(16)));
    static constexpr int N = 4;
};
template <> struct Lanes<uint32_t> {
    typedef uint32_t V __attribute__((vector_size(16)));
    static constexpr int N = 4;
};
template <> struct Lanes<double> {
    typedef double V __attribute__((vector_size(16)));
    static constexpr int N = 2;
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

/* Starting values of a row's extremes: every sample (but a NaN) passes. */
template <class T> constexpr T lowestSample() {
    return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
	    : std::numeric_limits<T>::lowest();
}
template <class T> constexpr T highestSample() {
    return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
	    : std::numeric_limits<T>::max();
}

/*
 * rowExtremes --
 *
 *	The per-channel maximum and minimum of one row of n samples (n a
 *	multiple of C), with the comparisons of the loading pass: v > max and
 *	min > v, so that a NaN never takes part. A channel without any
 *	comparable sample keeps lowestSample/highestSample.
 *
 *	The samples are visited a block of B vectors at a time; since a block
 *	is a whole number of pixels, lane j of vector m always holds channel
 *	(m*N + j) % C. For floats, which of two equal zeros of opposite sign
 *	comes out is not defined here; mergeExtremes settles it.
 */
template <class T, int C> void rowExtremes(const T *x, size_t n, T rowMax[C], T rowMin[C]) {
    typedef typename Lanes<T>::V V;
    constexpr int N = Lanes<T>::N;
    constexpr int B = C == 1 ? 4 : C; /* one-channel: four chains in flight */
    V vmax[B], vmin[B];
    for (int m = 0; m < B; m++) {
	for (int j = 0; j < N; j++) {
	    vmax[m][j] = lowestSample<T>();
	    vmin[m][j] = highestSample<T>();
	}
    }
    size_t i = 0;
    for (; i + B * N <= n; i += B * N) {
	for (int m = 0; m < B; m++) {
	    V v;
	    std::memcpy(&v, x + i + m * N, sizeof v);
	    vmax[m] = v > vmax[m] ? v : vmax[m];
	    vmin[m] = vmin[m] > v ? v : vmin[m];
	}
    }
    for (int k = 0; k < C; k++) {
	rowMax[k] = lowestSample<T>();
	rowMin[k] = highestSample<T>();
    }
    for (int m = 0; m < B; m++) {
	for (int j = 0; j < N; j++) {
	    const int k = (m * N + j) % C;
	    const T a = vmax[m][j], b = vmin[m][j];
	    rowMax[k] = a > rowMax[k] ? a : rowMax[k];
	    rowMin[k] = rowMin[k] > b ? b : rowMin[k];
	}
    }
    for (int k = 0; i < n; i++) {
	const T v = x[i];
	rowMax[k] = v > rowMax[k] ? v : rowMax[k];
	rowMin[k] = rowMin[k] > v ? v : rowMin[k];
	k = k + 1 == C ? 0 : k + 1;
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
 *	by one would: for each sample v of channel k, maxVals[k] = v when
 *	v > maxVals[k], and minVals[k] = v when minVals[k] > v.
 *
 *	The row's extremes are taken first; their fold into the running values
 *	gives the same numbers, and only the sign of a zero may differ: a
 *	one-by-one visit keeps the first of several zeros, so when a running
 *	value becomes zero the row is searched for its first zero.
 */
template <class T, int C> void updateExtremes(const T *x, size_t n, float *maxVals, float *minVals) {
    T rowMax[C], rowMin[C];
    rowExtremes<T, C>(x, n, rowMax, rowMin);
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
 * decides per sample. A normalised short is its low 16 bits, as an
 * in-place normalisation would have stored it.
 */
struct FloatPlain {
    unsigned char operator()(float v) const { return floatToByte(v); }
};
struct ShortPlain {
    unsigned char operator()(uint16_t u) const { return static_cast<unsigned char>(u >> 8); }
};

inline float normaliseSample(float v, float scale, float offset) {
    return normaliseFloat(v, scale, offset);
}
inline uint16_t normaliseSample(uint16_t u, float scale, float offset) {
    return normaliseShort(u, scale, offset);
}

/* The value a normalised sample is looked up with in the gamma table. */
inline float gammaInput(float v) {
    return v;
}
inline float gammaInput(uint16_t u) {
    return static_cast<float>(static_cast<double>(u) / 65535.0);
}

/* Samples per block of the row loops: whole pixels of one and of three
 * channels. */
constexpr int MAP_BLOCK = 48;

/* The per-channel coefficients laid out over a block: lane j takes
 * channel j % C. */
template <int C> struct BlockCoefficients {
    static_assert(MAP_BLOCK % C == 0, "a block holds whole pixels");
    float s[MAP_BLOCK], o[MAP_BLOCK];
    BlockCoefficients(const float *scale, const float *offset) {
	for (int j = 0; j < MAP_BLOCK; j++) {
	    s[j] = scale[j % C];
	    o[j] = offset[j % C];
	}
    }
};

/*
 * mapRow --
 *
 *	Maps n samples (whole pixels of C channels, x at channel 0) to 8 bits
 *	without the gamma table: each sample of channel k normalised with
 *	scale[k] and offset[k], then converted by OUT. Blocks of MAP_BLOCK
 *	samples keep the channel of each lane fixed, so that the loop
 *	vectorises for three channels as for one.
 */
template <class T, int C, class OUT> void mapRow(const T *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, OUT convert) {
    const BlockCoefficients<C> c(scale, offset);
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	for (int j = 0; j < MAP_BLOCK; j++) {
	    out[i + j] = convert(normaliseSample(x[i + j], c.s[j], c.o[j]));
	}
    }
    for (int j = 0; i < n; i++, j++) {
	out[i] = convert(normaliseSample(x[i], c.s[j], c.o[j]));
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
template <class T, int C> void mapRowGamma(const T *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, const float *table) {
    const BlockCoefficients<C> c(scale, offset);
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	T normalised[MAP_BLOCK];
	int32_t index[MAP_BLOCK];
	float frac[MAP_BLOCK], lo[MAP_BLOCK], hi[MAP_BLOCK];
	for (int j = 0; j < MAP_BLOCK; j++) {
	    normalised[j] = normaliseSample(x[i + j], c.s[j], c.o[j]);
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
	out[i] = gammaLookup(table, gammaInput(normaliseSample(x[i], c.s[j], c.o[j])));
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
 * buildShortGammaTable --
 *
 *	Fills out[u], for every short u, with the byte that mapRowGamma gives
 *	for u in a channel of coefficients scale and offset: the table is
 *	made by that very loop, over all values in turn.
 */
inline void buildShortGammaTable(float scale, float offset, const float *gammaTable,
	unsigned char out[SHORT_TABLE_VALUES]) {
    constexpr size_t CHUNK = 4096;
    uint16_t values[CHUNK];
    for (size_t base = 0; base < SHORT_TABLE_VALUES; base += CHUNK) {
	for (size_t j = 0; j < CHUNK; j++) {
	    values[j] = static_cast<uint16_t>(base + j);
	}
	mapRowGamma<uint16_t, 1>(values, out + base, CHUNK, &scale, &offset, gammaTable);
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
 * convertRow --
 *
 *	Maps n samples of a row (whole pixels, from channel 0) into out:
 *	floats and shorts normalised with the per-channel coefficients and
 *	converted through the gamma table when table is not null, bytes
 *	copied unchanged. Float blocks through the table go through the AVX2
 *	lanes where the processor has them; other float blocks, and short
 *	blocks without the table, through the SSE2 lanes; the rest of the row
 *	through the loops above.
 */
template <int C> void convertRow(const float *x, unsigned char *out, size_t n, const float *scale,
	const float *offset, const float *table) {
    size_t done = 0;
#if defined(VEXRAW_ROW_LANES_AVX2)
    if (table && avx2::available()) {
	done = avx2::mapFloatGammaBlocks<C>(x, out, n, scale, offset, table);
    } else
#endif
    {
#if defined(VEXRAW_ROW_LANES_SSE2)
	done = table ? sse2::mapFloatBlocks<C, true>(x, out, n, scale, offset, table)
		     : sse2::mapFloatBlocks<C, false>(x, out, n, scale, offset, table);
#endif
    }
    if (table) {
	mapRowGamma<float, C>(x + done, out + done, n - done, scale, offset, table);
    } else {
	mapRow<float, C>(x + done, out + done, n - done, scale, offset, FloatPlain{});
    }
}
template <int C> void convertRow(const uint16_t *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, const float *table) {
    if (table) {
	mapRowGamma<uint16_t, C>(x, out, n, scale, offset, table);
	return;
    }
    size_t done = 0;
#if defined(VEXRAW_ROW_LANES_SSE2)
    done = sse2::mapShortBlocks<C>(x, out, n, scale, offset);
#endif
    mapRow<uint16_t, C>(x + done, out + done, n - done, scale, offset, ShortPlain{});
}
template <int C> void convertRow(const uint8_t *x, unsigned char *out, size_t n, const float *,
	const float *, const float *) {
    std::memcpy(out, x, n);
}

/*
 * The headerless types beyond the header's three (int16, int32, uint32,
 * double) are mapped by the float rule: each sample as its float
 * (sampleToFloat), converted a block of whole pixels at a time into a
 * buffer on the stack and mapped by the float row above.
 */
template <int C, class T> void convertRowAsFloat(const T *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, const float *table) {
    constexpr size_t BLOCK = 20 * MAP_BLOCK; /* whole pixels of one and of three channels */
    float f[BLOCK];
    for (size_t i = 0; i < n; i += BLOCK) {
	const size_t m = n - i < BLOCK ? n - i : BLOCK;
	for (size_t j = 0; j < m; j++) {
	    f[j] = sampleToFloat(x[i + j]);
	}
	convertRow<C>(f, out + i, m, scale, offset, table);
    }
}
template <int C> void convertRow(const int16_t *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, const float *table) {
    convertRowAsFloat<C>(x, out, n, scale, offset, table);
}
template <int C> void convertRow(const int32_t *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, const float *table) {
    convertRowAsFloat<C>(x, out, n, scale, offset, table);
}
template <int C> void convertRow(const uint32_t *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, const float *table) {
    convertRowAsFloat<C>(x, out, n, scale, offset, table);
}
template <int C> void convertRow(const double *x, unsigned char *out, size_t n,
	const float *scale, const float *offset, const float *table) {
    convertRowAsFloat<C>(x, out, n, scale, offset, table);
}

} // namespace vexraw

#endif
