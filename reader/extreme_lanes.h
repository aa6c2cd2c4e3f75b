/*
 * extreme_lanes.h --
 *
 *	The per-channel extremes of float rows in AVX2 and AVX-512 lanes,
 *	for processors that have them (checked at run time): the blocks of
 *	rowExtremes (sample_kernels.h) at two and four times the width of its
 *	portable vectors. vmaxps(v, max) is v > max ? v : max and vminps(v,
 *	min) is min > v ? v : min, lane by lane, NaNs included (both give
 *	their second operand when either is a NaN, and for equal operands),
 *	so each lane takes the very values of the portable loop; only which
 *	of two equal zeros of opposite sign comes out may differ, which
 *	updateExtremes settles.
 */

#ifndef VEXRAW_EXTREME_LANES_H
#define VEXRAW_EXTREME_LANES_H

#include "row_lanes_avx512.h"

#if defined(VEXRAW_ROW_LANES_AVX512)
#define VEXRAW_EXTREME_LANES 1

#include <immintrin.h>

#include <cstddef>

/* As in row_lanes_avx512.h: the undefined pass-through operands of
 * g++ 12's AVX-512 intrinsics. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace vexraw {

/*
 * foldLanes --
 *
 *	Folds the B vectors of N lanes of running maxima (max) and minima
 *	(min), laid out as lane j of vector m holding channel (m*N + j) % C,
 *	into rowMax and rowMin with the comparisons of the loading pass.
 */
template <int C, int B, int N> inline void foldLanes(const float (&max)[B][N],
	const float (&min)[B][N], float rowMax[C], float rowMin[C]) {
    for (int m = 0; m < B; m++) {
	for (int j = 0; j < N; j++) {
	    const int k = (m * N + j) % C;
	    rowMax[k] = max[m][j] > rowMax[k] ? max[m][j] : rowMax[k];
	    rowMin[k] = rowMin[k] > min[m][j] ? min[m][j] : rowMin[k];
	}
    }
}

namespace avx2 {

/*
 * floatExtremes --
 *
 *	The whole blocks of a row of n float samples (whole pixels of C
 *	channels, from channel 0) folded into the extremes rowMax and rowMin
 *	of rowExtremes, eight lanes a vector, with FINITE leaving the
 *	infinities out (comparable: v + (v - v)). Returns the number of
 *	samples done, a multiple of C; the caller folds the rest.
 */
template <int C, bool FINITE> __attribute__((target("avx2"))) size_t floatExtremes(
	const float *x, size_t n, float rowMax[C], float rowMin[C]) {
    constexpr int B = C == 1 ? 4 : C; /* one-channel: four chains in flight */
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
    float max[B][8], min[B][8];
    for (int m = 0; m < B; m++) {
	_mm256_storeu_ps(max[m], vmax[m]);
	_mm256_storeu_ps(min[m], vmin[m]);
    }
    foldLanes<C>(max, min, rowMax, rowMin);
    return i;
}

} // namespace avx2

namespace avx512 {

/* As avx2::floatExtremes, sixteen lanes a vector. */
template <int C, bool FINITE> __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
size_t floatExtremes(const float *x, size_t n, float rowMax[C], float rowMin[C]) {
    constexpr int B = C == 1 ? 4 : C;
    __m512 vmax[B], vmin[B];
    for (int m = 0; m < B; m++) {
	vmax[m] = _mm512_set1_ps(-__builtin_inff());
	vmin[m] = _mm512_set1_ps(__builtin_inff());
    }
    size_t i = 0;
    for (; i + B * 16 <= n; i += B * 16) {
	for (int m = 0; m < B; m++) {
	    __m512 v = _mm512_loadu_ps(x + i + m * 16);
	    if constexpr (FINITE) {
		v = _mm512_add_ps(v, _mm512_sub_ps(v, v));
	    }
	    vmax[m] = _mm512_max_ps(v, vmax[m]);
	    vmin[m] = _mm512_min_ps(v, vmin[m]);
	}
    }
    float max[B][16], min[B][16];
    for (int m = 0; m < B; m++) {
	_mm512_storeu_ps(max[m], vmax[m]);
	_mm512_storeu_ps(min[m], vmin[m]);
    }
    foldLanes<C>(max, min, rowMax, rowMin);
    return i;
}

} // namespace avx512
} // namespace vexraw

#pragma GCC diagnostic pop

#endif
#endif
