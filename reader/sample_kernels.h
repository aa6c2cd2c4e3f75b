/*
 * sample_kernels.h --
 *
 *	The per-sample loops of the reader: copying a row out of the row
 *	buffer (swapping bytes), measuring a row's per-channel extremes,
 *	normalising the whole image in place and converting a row to 8 bits.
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

/*
 * copyRowSwapped --
 *
 *	Copies n samples of BYTES bytes from the row buffer to dst, reversing
 *	the bytes of each sample. The row buffer has no alignment.
 */
template <int BYTES> void copyRowSwapped(const char *src, void *dst, size_t n) {
    typedef std::conditional_t<BYTES == 4, uint32_t, uint16_t> U;
    typedef U V __attribute__((vector_size(16)));
    constexpr size_t N = 16 / BYTES;
    char *out = static_cast<char *>(dst);
    size_t i = 0;
    for (; i + N <= n; i += N) {
	V x;
	std::memcpy(&x, src + i * BYTES, sizeof x);
	x = swapSampleBytes<BYTES>(x);
	std::memcpy(out + i * BYTES, &x, sizeof x);
    }
    for (; i < n; i++) {
	U x;
	std::memcpy(&x, src + i * BYTES, BYTES);
	x = swapSampleBytes<BYTES>(x);
	std::memcpy(out + i * BYTES, &x, BYTES);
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
	const float a = static_cast<float>(rowMax[k]), b = static_cast<float>(rowMin[k]);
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
 * normaliseFloats --
 *
 *	Maps every sample of nPixels pixels in place to v * scale[k] +
 *	offset[k], clamped to 0..1 (a NaN passes both tests unchanged), all in
 *	single precision.
 */
template <int C> void normaliseFloats(float *x, size_t nPixels, const float *scale,
	const float *offset) {
    float s[C], o[C];
    for (int k = 0; k < C; k++) {
	s[k] = scale[k];
	o[k] = offset[k];
    }
    for (size_t p = 0; p < nPixels; p++) {
	for (int k = 0; k < C; k++) {
	    float r = x[p * C + k] * s[k] + o[k];
	    r = r < 0.0f ? 0.0f : r;
	    r = r > 1.0f ? 1.0f : r;
	    x[p * C + k] = r;
	}
    }
}

/*
 * normaliseShorts --
 *
 *	Maps every sample of nPixels pixels in place to u * scale[k] +
 *	offset[k] in single precision, converted to an integer of which the
 *	low 16 bits are kept: no clamping, so results past 0..65535 wrap and a
 *	NaN or out-of-range result gives 0.
 */
template <int C> void normaliseShorts(uint16_t *x, size_t nPixels, const float *scale,
	const float *offset) {
    float s[C], o[C];
    for (int k = 0; k < C; k++) {
	s[k] = scale[k];
	o[k] = offset[k];
    }
    for (size_t p = 0; p < nPixels; p++) {
	for (int k = 0; k < C; k++) {
	    const float r = static_cast<float>(x[p * C + k]) * s[k] + o[k];
	    x[p * C + k] = static_cast<uint16_t>(convertToInt32(r));
	}
    }
}

/*
 * convertRow --
 *
 *	Converts n normalised samples to 8 bits: through the gamma table when
 *	table is not null, otherwise floats as trunc(v * 255 + 0.5) in double
 *	precision, shorts as their upper 8 bits and bytes unchanged.
 */
inline void convertRow(const float *x, unsigned char *out, size_t n, const float *table) {
    if (table) {
	for (size_t i = 0; i < n; i++) {
	    out[i] = gammaLookup(table, x[i]);
	}
    } else {
	for (size_t i = 0; i < n; i++) {
	    out[i] = clampToByte(convertToInt32(static_cast<double>(x[i]) * 255.0 + 0.5));
	}
    }
}
inline void convertRow(const uint16_t *x, unsigned char *out, size_t n, const float *table) {
    if (table) {
	for (size_t i = 0; i < n; i++) {
	    out[i] = gammaLookup(table, static_cast<float>(static_cast<double>(x[i]) / 65535.0));
	}
    } else {
	for (size_t i = 0; i < n; i++) {
	    out[i] = static_cast<unsigned char>(x[i] >> 8);
	}
    }
}
inline void convertRow(const uint8_t *x, unsigned char *out, size_t n, const float *) {
    std::memcpy(out, x, n);
}

} // namespace vexraw

#endif
