/*
 * curve_lanes_avx512.h --
 *
 *	The mapping of single-precision float rows through a curve table in
 *	AVX-512 lanes, for processors that have AVX-512F, BW and VL (checked
 *	at run time): the steps of the AVX2 lanes (curve_lanes_avx2.h, whose
 *	comments say why each is mapRowCurve's), sixteen lanes a vector, the
 *	non-finite samples settled by mask registers, and the blend of the
 *	AVX-512 gamma lanes (row_lanes_avx512.h). No fused multiply-add is
 *	used.
 */

#ifndef VEXRAW_CURVE_LANES_AVX512_H
#define VEXRAW_CURVE_LANES_AVX512_H

#include "row_lanes_avx512.h"
#include "sample_mapping.h"
#include "stretch_curve.h"

#if defined(VEXRAW_ROW_LANES_AVX512)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define VEXRAW_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

/* See row_lanes_avx512.h: the pass-through operands of unmasked forms. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace vexraw {
namespace avx512 {

/* avx2::curveLanes on sixteen lanes. */
VEXRAW_AVX512 inline __m512i curveLanes(__m512 v, __m512 scale, __m512 offset, __m512i base,
	__m128i shift, const float *table) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __mmask16 shown = _mm512_cmp_ps_mask(v, _mm512_set1_ps(-__builtin_inff()), _CMP_GT_OQ);
    __m512 r = _mm512_add_ps(_mm512_mul_ps(v, scale), offset);
    r = _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(r, zero, _CMP_LT_OQ), zero);
    r = _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(r, one, _CMP_GT_OQ), one);
    r = _mm512_mask_mov_ps(r, _mm512_cmp_ps_mask(v, _mm512_set1_ps(__builtin_inff()), _CMP_EQ_OQ),
	    one);
    r = _mm512_maskz_mov_ps(shown, r);
    r = _mm512_mask_mov_ps(one, _mm512_cmp_ps_mask(r, one, _CMP_LT_OQ), r);
    const __m512i bits = _mm512_castps_si512(r);
    const __m512i lowBits = _mm512_set1_epi32(static_cast<int>(CURVE_LOW_BITS));
    const __mmask16 low = _mm512_cmpgt_epi32_mask(lowBits, bits);
    const __m512i above = _mm512_sub_epi32(bits, lowBits);
    const __m512i node = _mm512_add_epi32(_mm512_srli_epi32(above, CURVE_SHIFT),
	    _mm512_set1_epi32(1));
    const __m512 inSegment = _mm512_mul_ps(
	    _mm512_cvtepi32_ps(_mm512_and_si512(above, _mm512_set1_epi32((1 << CURVE_SHIFT) - 1))),
	    _mm512_set1_ps(1.0f / (1 << CURVE_SHIFT)));
    const __m512 f = _mm512_mask_mov_ps(inSegment, low,
	    _mm512_mul_ps(r, _mm512_set1_ps(4294967296.0f)));
    const __m512i index = _mm512_add_epi32(_mm512_sll_epi32(
	    _mm512_maskz_mov_epi32(static_cast<__mmask16>(~low), node), shift), base);
    return _mm512_maskz_mov_epi32(shown, blendLanes(index, f, table));
}

/*
 * mapCurveBlocks --
 *
 *	As avx2::mapCurveBlocks, sixteen lanes a vector: maps a row of n
 *	float samples (whole pixels of C channels, from channel 0) through
 *	the curve table, channel k's at table + k * stride, for a mapping in
 *	single precision. The samples after the last whole block go through
 *	the same lanes under a mask (the lanes left out load 0, which reads
 *	the table at node 0, and store nothing). Returns n.
 */
template <int C> VEXRAW_AVX512 size_t mapCurveBlocks(const float *x, unsigned char *out, size_t n,
	const SampleMapping &mapping, const float *table, int32_t stride, int shift = 0) {
    const __m128i by = _mm_cvtsi32_si128(shift);
    const BlockCoefficients<C, MAP_BLOCK> c(mapping.scale, mapping.offset);
    __m512 s[3], o[3];
    __m512i base[3];
    for (int m = 0; m < 3; m++) {
	s[m] = _mm512_loadu_ps(c.s + 16 * m);
	o[m] = _mm512_loadu_ps(c.o + 16 * m);
	int32_t b[16];
	for (int l = 0; l < 16; l++) {
	    b[l] = laneChannel<C>(16 * m + l) * stride;
	}
	base[m] = _mm512_loadu_si512(b);
    }
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	const float *b = x + i;
	const __m512i v0 = curveLanes(_mm512_loadu_ps(b), s[0], o[0], base[0], by, table);
	const __m512i v1 = curveLanes(_mm512_loadu_ps(b + 16), s[1], o[1], base[1], by, table);
	const __m512i v2 = curveLanes(_mm512_loadu_ps(b + 32), s[2], o[2], base[2], by, table);
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm512_cvtusepi32_epi8(v0));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), _mm512_cvtusepi32_epi8(v1));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 32), _mm512_cvtusepi32_epi8(v2));
    }
    /* The rest starts a block, so that lane j still holds channel j % C. */
    for (int m = 0; m < 3 && i < n; m++, i += 16) {
	const size_t left = n - i;
	const __mmask16 k = left >= 16 ? static_cast<__mmask16>(0xFFFF)
		: static_cast<__mmask16>((1u << left) - 1);
	const __m512i v = curveLanes(_mm512_maskz_loadu_ps(k, x + i), s[m], o[m], base[m], by,
		table);
	_mm_mask_storeu_epi8(out + i, k, _mm512_cvtusepi32_epi8(v));
    }
    return i < n ? i : n;
}

} // namespace avx512
} // namespace vexraw

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#undef VEXRAW_AVX512

#endif
#endif
