/*
 * extreme_lanes.h --
 *
 *	The per-channel extremes of float and short rows in AVX2 lanes, for
 *	processors that have them (checked at run time): the blocks of
 *	rowExtremes (sample_kernels.h) at twice the width of its portable
 *	vectors. (AVX-512 lanes, twice as wide again, measured no faster in
 *	a read: the pass is bound by the reading of the samples by then.)
 *	Shorts compare as unsigned integers (vpmaxuw, vpminuw), exactly.
 *	vmaxps(v, max) is v > max ? v : max and vminps(v, min) is min > v ?
 *	v : min, lane by lane, NaNs included (both give their second operand
 *	when either is a NaN, and for equal operands), so each lane takes the
 *	very values of the portable loop; only which of two equal zeros of
 *	opposite sign comes out may differ, which updateExtremes settles.
 */

#ifndef VEXRAW_EXTREME_LANES_H
#define VEXRAW_EXTREME_LANES_H

#include "row_lanes_avx2.h"

namespace vexraw {

/*
 * foldLanes --
 *
 *	Folds the B vectors of running maxima (max) and minima (min), each
 *	of lanes of T (an array or a vector type), laid out as lane j of
 *	vector m holding channel (m*N + j) % C, into rowMax and rowMin with
 *	the comparisons of the loading pass. The portable blocks of
 *	rowExtremes fold through here as well.
 */
template <int C, int B, class V, class T> inline void foldLanes(const V (&max)[B],
	const V (&min)[B], T rowMax[C], T rowMin[C]) {
    constexpr int N = static_cast<int>(sizeof(V) / sizeof(T));
    for (int m = 0; m < B; m++) {
	for (int j = 0; j < N; j++) {
	    const int k = (m * N + j) % C;
	    const T a = max[m][j], b = min[m][j];
	    rowMax[k] = a > rowMax[k] ? a : rowMax[k];
	    rowMin[k] = rowMin[k] > b ? b : rowMin[k];
	}
    }
}

} // namespace vexraw

#if defined(VEXRAW_ROW_LANES_AVX2)
#define VEXRAW_EXTREME_LANES 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace vexraw {

#define VEXRAW_AVX2 __attribute__((target("avx2")))

/*
 * Before the fold the running extremes narrow to vectors of half the
 * width (four floats, eight shorts), lanes of one channel meeting: for
 * one channel the B vectors become one, then each half meets the other;
 * for three (lane j of vector m holding channel (m*N + j) % 3) the lower
 * half of vector 0 meets the upper half of vector 1, the upper of 0 the
 * lower of 2 and the lower of 1 the upper of 2, which gives the same
 * layout at half the width. No lane holds a NaN, so vmaxps and vminps
 * take the true extreme (of equal zeros, either one).
 */
template <bool MAX> VEXRAW_AVX2 inline __m128 pick(__m128 a, __m128 b) {
    return MAX ? _mm_max_ps(a, b) : _mm_min_ps(a, b);
}
template <bool MAX> VEXRAW_AVX2 inline __m256 pick(__m256 a, __m256 b) {
    return MAX ? _mm256_max_ps(a, b) : _mm256_min_ps(a, b);
}
/* Integer vectors hold shorts, which compare unsigned. */
template <bool MAX> VEXRAW_AVX2 inline __m128i pick(__m128i a, __m128i b) {
    return MAX ? _mm_max_epu16(a, b) : _mm_min_epu16(a, b);
}
template <bool MAX> VEXRAW_AVX2 inline __m256i pick(__m256i a, __m256i b) {
    return MAX ? _mm256_max_epu16(a, b) : _mm256_min_epu16(a, b);
}
VEXRAW_AVX2 inline __m128 lower(__m256 v) {
    return _mm256_castps256_ps128(v);
}
VEXRAW_AVX2 inline __m128 upper(__m256 v) {
    return _mm256_extractf128_ps(v, 1);
}
VEXRAW_AVX2 inline __m128i lower(__m256i v) {
    return _mm256_castsi256_si128(v);
}
VEXRAW_AVX2 inline __m128i upper(__m256i v) {
    return _mm256_extracti128_si256(v, 1);
}
VEXRAW_AVX2 inline void storeHalf(float *to, __m128 v) {
    _mm_storeu_ps(to, v);
}
VEXRAW_AVX2 inline void storeHalf(uint16_t *to, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
}
template <bool MAX, class W> VEXRAW_AVX2 inline auto narrowFour(const W (&v)[4]) {
    const W w = pick<MAX>(pick<MAX>(v[0], v[1]), pick<MAX>(v[2], v[3]));
    return pick<MAX>(lower(w), upper(w));
}
template <bool MAX, class W, class H> VEXRAW_AVX2 inline void narrowThree(const W (&v)[3],
	H (&h)[3]) {
    h[0] = pick<MAX>(lower(v[0]), upper(v[1]));
    h[1] = pick<MAX>(upper(v[0]), lower(v[2]));
    h[2] = pick<MAX>(lower(v[1]), upper(v[2]));
}

/*
 * foldExtremes --
 *
 *	The running extremes of B vectors (of floats or shorts) narrowed and
 *	folded into rowMax and rowMin.
 */
template <int C, int B, class T, class W> VEXRAW_AVX2 inline void foldExtremes(
	const W (&vmax)[B], const W (&vmin)[B], T rowMax[C], T rowMin[C]) {
    using H = decltype(lower(vmax[0]));
    constexpr int Q = C == 1 ? 1 : 3;
    constexpr int N = static_cast<int>(sizeof(H) / sizeof(T));
    H qmax[3], qmin[3];
    if constexpr (C == 1) {
	static_assert(B == 4, "four vectors of one channel");
	qmax[0] = narrowFour<true>(vmax);
	qmin[0] = narrowFour<false>(vmin);
    } else {
	static_assert(C == 3 && B == 3, "three vectors of three channels");
	narrowThree<true>(vmax, qmax);
	narrowThree<false>(vmin, qmin);
    }
    T a[Q][N], b[Q][N];
    for (int m = 0; m < Q; m++) {
	storeHalf(a[m], qmax[m]);
	storeHalf(b[m], qmin[m]);
    }
    foldLanes<C>(a, b, rowMax, rowMin);
}

namespace avx2 {

/*
 * floatExtremes --
 *
 *	The whole blocks of a row of n float samples (whole pixels of C
 *	channels, from channel 0) folded into the extremes rowMax and rowMin
 *	of rowExtremes, eight lanes a vector, with FINITE leaving the
 *	infinities out (comparable: v + (v - v)). Returns the number of
 *	samples done, a multiple of C (0 for a row shorter than a block,
 *	which leaves the extremes as they are); the caller folds the rest.
 */
template <int C, bool FINITE> VEXRAW_AVX2 size_t floatExtremes(const float *x, size_t n,
	float rowMax[C], float rowMin[C]) {
    constexpr int B = C == 1 ? 4 : C; /* one-channel: four chains in flight */
    if (n < B * 8) {
	return 0;
    }
    __m256 vmax[B], vmin[B];
    for (int m = 0; m < B; m++) {
	vmax[m] = _mm256_set1_ps(-__builtin_inff());
	vmin[m] = _mm256_set1_ps(__builtin_inff());
    }
    size_t i = 0;
    for (; i + B * 8 <= n; i += B * 8) {
	for (int m = 0; m < B; m++) {
	    __m256 v = _mm256_loadu_ps(x + i + m * 8);
	    if constexpr (FINITE) {
		v = _mm256_add_ps(v, _mm256_sub_ps(v, v));
	    }
	    vmax[m] = _mm256_max_ps(v, vmax[m]);
	    vmin[m] = _mm256_min_ps(v, vmin[m]);
	}
    }
    foldExtremes<C>(vmax, vmin, rowMax, rowMin);
    return i;
}

/* As floatExtremes for shorts, sixteen lanes a vector (vpmaxuw, vpminuw). */
template <int C> VEXRAW_AVX2 size_t shortExtremes(const uint16_t *x, size_t n,
	uint16_t rowMax[C], uint16_t rowMin[C]) {
    constexpr int B = C == 1 ? 4 : C;
    if (n < B * 16) {
	return 0;
    }
    __m256i vmax[B], vmin[B];
    for (int m = 0; m < B; m++) {
	vmax[m] = _mm256_setzero_si256();
	vmin[m] = _mm256_set1_epi16(-1);
    }
    size_t i = 0;
    for (; i + B * 16 <= n; i += B * 16) {
	for (int m = 0; m < B; m++) {
	    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i + m * 16));
	    vmax[m] = _mm256_max_epu16(v, vmax[m]);
	    vmin[m] = _mm256_min_epu16(v, vmin[m]);
	}
    }
    foldExtremes<C>(vmax, vmin, rowMax, rowMin);
    return i;
}

} // namespace avx2

#undef VEXRAW_AVX2

} // namespace vexraw

#endif
#endif
