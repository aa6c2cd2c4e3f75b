/*
 * curve_lanes_avx2.h --
 *
 *	The mapping of single-precision float rows through a curve table
 *	(stretch_curve.h) in AVX2 lanes, for processors that have them
 *	(checked at run time, as for the gamma lanes in row_lanes_avx2.h,
 *	whose blend and rounding these lanes share). The steps and their
 *	precisions are those of mapRowCurve over floats normalised in single
 *	precision: the table's two reads of each lane, the bulk of the cost
 *	of a row under a curve, are done by gather instructions instead of
 *	one lane at a time. No fused multiply-add is used.
 */

#ifndef VEXRAW_CURVE_LANES_AVX2_H
#define VEXRAW_CURVE_LANES_AVX2_H

#include "row_lanes_avx2.h"
#include "sample_mapping.h"
#include "stretch_curve.h"

#if defined(VEXRAW_ROW_LANES_AVX2)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define VEXRAW_AVX2 __attribute__((target("avx2")))

namespace vexraw {
namespace avx2 {

/*
 * curveLanes --
 *
 *	keepNonFinite(v, curveLookup(table + base, normaliseFloat(v))) on
 *	eight lanes, 0..255, base each lane's channel's table and its node's
 *	entries at the node's index shifted left by shift. The normalised
 *	value r is clamped below 0, then above 1, and settled (+Inf 1, -Inf
 *	and NaN 0) as normaliseFloat does, whatever the mapping's path; then
 *	placed in the table as curvePosition places it: r of 1 or more and a
 *	NaN at the node at 1 (vblendvps with the comparison r < 1, false for
 *	a NaN), bits below those of 2^-32 in the segment from node 0 with the
 *	fraction r * 2^32, the others by their exponent and upper mantissa
 *	bits. curvePosition's clamp below 0 is left out: r is no longer
 *	negative. The bits of r, a float of 0..1, are positive as 32-bit
 *	integers, so that the signed comparison with 2^-32's bits is
 *	curvePosition's unsigned one. Every table entry lies in 0..1 or is a
 *	NaN (buildCurveTable, buildHistEqTable), as blendLanes asks.
 */
VEXRAW_AVX2 inline __m256i curveLanes(__m256 v, __m256 scale, __m256 offset, __m256i base,
	__m128i shift, const float *table) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 shown = _mm256_cmp_ps(v, _mm256_set1_ps(-__builtin_inff()), _CMP_GT_OQ);
    __m256 r = _mm256_add_ps(_mm256_mul_ps(v, scale), offset);
    r = _mm256_andnot_ps(_mm256_cmp_ps(r, zero, _CMP_LT_OQ), r);
    r = _mm256_blendv_ps(r, one, _mm256_cmp_ps(r, one, _CMP_GT_OQ));
    r = _mm256_blendv_ps(r, one, _mm256_cmp_ps(v, _mm256_set1_ps(__builtin_inff()), _CMP_EQ_OQ));
    r = _mm256_and_ps(r, shown);
    r = _mm256_blendv_ps(one, r, _mm256_cmp_ps(r, one, _CMP_LT_OQ));
    const __m256i bits = _mm256_castps_si256(r);
    const __m256i lowBits = _mm256_set1_epi32(static_cast<int>(CURVE_LOW_BITS));
    const __m256i low = _mm256_cmpgt_epi32(lowBits, bits);
    const __m256i above = _mm256_sub_epi32(bits, lowBits);
    const __m256i node = _mm256_add_epi32(_mm256_srli_epi32(above, CURVE_SHIFT),
	    _mm256_set1_epi32(1));
    const __m256 inSegment = _mm256_mul_ps(
	    _mm256_cvtepi32_ps(_mm256_and_si256(above, _mm256_set1_epi32((1 << CURVE_SHIFT) - 1))),
	    _mm256_set1_ps(1.0f / (1 << CURVE_SHIFT)));
    const __m256 f = _mm256_blendv_ps(inSegment, _mm256_mul_ps(r, _mm256_set1_ps(4294967296.0f)),
	    _mm256_castsi256_ps(low));
    const __m256i index = _mm256_add_epi32(_mm256_sll_epi32(_mm256_andnot_si256(low, node), shift),
	    base);
    return _mm256_and_si256(blendLanes(index, f, table), _mm256_castps_si256(shown));
}

/*
 * mapCurveBlocks --
 *
 *	Maps the whole blocks of a row of n float samples (whole pixels of C
 *	channels, from channel 0) to 8 bits through the curve table, channel
 *	k's at table + k * stride, for a mapping in single precision (PLAIN
 *	or GUARDED: the lanes settle every sample as GUARDED does). Returns
 *	the number of samples done, a multiple of MAP_BLOCK; the caller maps
 *	the rest. Vector m holds lanes 8m to 8m + 7 of the block layout,
 *	which repeats every three vectors.
 */
template <int C> VEXRAW_AVX2 size_t mapCurveBlocks(const float *x, unsigned char *out, size_t n,
	const SampleMapping &mapping, const float *table, int32_t stride, int shift = 0) {
    const __m128i by = _mm_cvtsi32_si128(shift);
    static_assert((3 * 8) % C == 0, "the layout repeats every three vectors");
    const BlockCoefficients<C, 3 * 8> c(mapping.scale, mapping.offset);
    __m256 s[3], o[3];
    __m256i base[3];
    for (int m = 0; m < 3; m++) {
	s[m] = _mm256_loadu_ps(c.s + 8 * m);
	o[m] = _mm256_loadu_ps(c.o + 8 * m);
	int32_t b[8];
	for (int l = 0; l < 8; l++) {
	    b[l] = laneChannel<C>(8 * m + l) * stride;
	}
	base[m] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
    }
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	const float *b = x + i;
	const __m256i v0 = curveLanes(_mm256_loadu_ps(b), s[0], o[0], base[0], by, table);
	const __m256i v1 = curveLanes(_mm256_loadu_ps(b + 8), s[1], o[1], base[1], by, table);
	const __m256i v2 = curveLanes(_mm256_loadu_ps(b + 16), s[2], o[2], base[2], by, table);
	const __m256i v3 = curveLanes(_mm256_loadu_ps(b + 24), s[0], o[0], base[0], by, table);
	const __m256i v4 = curveLanes(_mm256_loadu_ps(b + 32), s[1], o[1], base[1], by, table);
	const __m256i v5 = curveLanes(_mm256_loadu_ps(b + 40), s[2], o[2], base[2], by, table);
	storeBytes(out + i, v0, v1, v2, v3);
	storeBytes(out + i + 32, v4, v5);
    }
    return i;
}

} // namespace avx2
} // namespace vexraw

#undef VEXRAW_AVX2

#endif
#endif
