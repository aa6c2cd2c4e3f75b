/*
 * row_lanes_avx512.h --
 *
 *	The mapping of single-precision float rows in AVX-512 lanes, with the
 *	gamma lookup and without, for processors that have AVX-512F, BW and
 *	VL (checked at run time, as for the AVX2 lanes). A block is three
 *	vectors of sixteen lanes, after which the layout of one and of three
 *	channels repeats. The steps and precisions are those of the AVX2
 *	lanes (row_lanes_avx2.h), whose comments say why each is exact; the
 *	settling of the non-finite samples goes by mask registers, and the
 *	narrowing of the 32-bit lanes to bytes by vpmovusdb (unsigned
 *	saturation, as the packing of the AVX2 lanes).
 *
 *	vminps and vmaxps give their second operand for a NaN at this width
 *	as well. No fused multiply-add is used.
 */

#ifndef VEXRAW_ROW_LANES_AVX512_H
#define VEXRAW_ROW_LANES_AVX512_H

#include "row_lanes_avx2.h"

#if defined(VEXRAW_ROW_LANES_AVX2)
#define VEXRAW_ROW_LANES_AVX512 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "sample_mapping.h"

#define VEXRAW_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

/* g++ 12 takes the undefined pass-through operand inside several AVX-512
 * intrinsics (the unmasked forms of masked builtins) for a value used
 * uninitialised. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace vexraw {
namespace avx512 {

static_assert(MAP_BLOCK == 3 * 16, "the lanes below are written for three vectors");

/* True when the processor runs the AVX-512 instructions used here. */
inline bool available() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
	    && __builtin_cpu_supports("avx512vl");
    return has;
}

/* avx2::roundToByte on sixteen lanes, under the same bounds of y. */
VEXRAW_AVX512 inline __m512i roundToByte(__m512 y) {
    const __m512i b = _mm512_castps_si512(y);
    /* (b & 0x7FFFFF) | 0x800000 */
    const __m512i m = _mm512_ternarylogic_epi32(b, _mm512_set1_epi32(0x7FFFFF),
	    _mm512_set1_epi32(0x800000), 0xEA);
    const __m512i shift = _mm512_sub_epi32(_mm512_set1_epi32(149), _mm512_srli_epi32(b, 23));
    const __m512i q = _mm512_srlv_epi32(_mm512_sub_epi32(_mm512_slli_epi32(m, 8), m), shift);
    return _mm512_srli_epi32(_mm512_add_epi32(q, _mm512_set1_epi32(1)), 1);
}

/* Lanes of -Inf and NaN samples v made 0, lanes of +Inf made ifPlusInf. */
VEXRAW_AVX512 inline __m512 settleLanes(__m512 v, __m512 y, __m512 ifPlusInf) {
    const __mmask16 plusInf = _mm512_cmp_ps_mask(v, _mm512_set1_ps(__builtin_inff()), _CMP_EQ_OQ);
    const __mmask16 above = _mm512_cmp_ps_mask(v, _mm512_set1_ps(-__builtin_inff()), _CMP_GT_OQ);
    return _mm512_mask_mov_ps(_mm512_maskz_mov_ps(above, y), plusInf, ifPlusInf);
}

/*
 * plainLanes --
 *
 *	floatToByte(normaliseFloat(v)) on sixteen lanes, 0..255: as
 *	avx2::plainLanes.
 */
template <bool GUARD> VEXRAW_AVX512 inline __m512i plainLanes(__m512 v, __m512 scale,
	__m512 offset) {
    const __m512 one = _mm512_set1_ps(1.0f);
    __m512 y = _mm512_min_ps(one, _mm512_add_ps(_mm512_mul_ps(v, scale), offset));
    if constexpr (GUARD) {
	y = settleLanes(v, y, one);
    }
    return roundToByte(y);
}

/*
 * blendHalf --
 *
 *	The interpolated sums s of eight lanes in single precision: lo * (1 -
 *	f) + second in double, narrowed (the steps of gammaBlend).
 */
VEXRAW_AVX512 inline __m256 blendHalf(__m256 lo, __m256 f, __m256 second) {
    const __m512d s = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(lo),
					    _mm512_sub_pd(_mm512_set1_pd(1.0), _mm512_cvtps_pd(f))),
	    _mm512_cvtps_pd(second));
    return _mm512_cvtpd_ps(s);
}

/*
 * blendLanes --
 *
 *	gammaBlend(table[i], table[i + 1], f) on sixteen lanes, 0..255, for
 *	entries in 0..1 or NaN and f in 0..1: as avx2::blendLanes (the blend
 *	in single precision first, its byte where r's fraction says it is
 *	sure, the double steps only where that leaves the byte open), the
 *	pairs of entries i and i + 1 gathered as 64-bit elements, eight lanes
 *	a gather, and split into the entries and the next ones by two
 *	permutes.
 */
VEXRAW_AVX512 inline __m512i blendLanes(__m512i i, __m512 f, const float *table) {
    const __m512 k255f = _mm512_set1_ps(255.0f);
    const double *pairs = reinterpret_cast<const double *>(table);
    const __m512 p0 = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_castsi512_si256(i), pairs, 4));
    const __m512 p1 = _mm512_castpd_ps(
	    _mm512_i32gather_pd(_mm512_extracti64x4_epi64(i, 1), pairs, 4));
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
	    28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    const __m512 lo = _mm512_permutex2var_ps(p0, evens, p1);
    const __m512 second = _mm512_mul_ps(f, _mm512_permutex2var_ps(p0, odds, p1));
    /* The sum in single precision first, and its byte where it is sure
     * to be the exact one (see avx2::blendLanes). */
    const __m512 quick = _mm512_add_ps(_mm512_mul_ps(lo, _mm512_sub_ps(_mm512_set1_ps(1.0f), f)),
	    second);
    const __m512 r = _mm512_add_ps(_mm512_mul_ps(quick, k255f), _mm512_set1_ps(0.5f));
    const __m512i bytes = _mm512_cvttps_epi32(r);
    const __m512 d = _mm512_sub_ps(r, _mm512_cvtepi32_ps(bytes));
    const __mmask16 sure = _mm512_cmp_ps_mask(d, _mm512_set1_ps(0x1p-11f), _CMP_GE_OQ)
	    & _mm512_cmp_ps_mask(d, _mm512_set1_ps(1.0f - 0x1p-11f), _CMP_LE_OQ);
    if (__builtin_expect(sure == 0xFFFF, 1)) {
	return bytes;
    }
    const __mmask16 nan = _mm512_cmp_ps_mask(quick, quick, _CMP_UNORD_Q);
    if ((sure | nan) == 0xFFFF) {
	return _mm512_maskz_mov_epi32(sure, bytes);
    }
    const __m256 s0 = blendHalf(_mm512_castps512_ps256(lo), _mm512_castps512_ps256(f),
	    _mm512_castps512_ps256(second));
    const __m256 s1 = blendHalf(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(lo), 1)),
	    _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(f), 1)),
	    _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(second), 1)));
    return roundToByte(_mm512_castpd_ps(_mm512_insertf64x4(
	    _mm512_castps_pd(_mm512_castps256_ps512(s0)), _mm256_castps_pd(s1), 1)));
}

/*
 * gammaLanes --
 *
 *	gammaLookup(normaliseFloat(v)) on sixteen lanes, 0..255: the
 *	position in the table as avx2::gammaLanes finds it, then blendLanes.
 */
template <bool GUARD> VEXRAW_AVX512 inline __m512i gammaLanes(__m512 v, __m512 scale,
	__m512 offset, const float *table) {
    const __m512 k255f = _mm512_set1_ps(255.0f);
    __m512 y = _mm512_add_ps(_mm512_mul_ps(v, scale), offset);
    if constexpr (GUARD) {
	const __mmask16 below = _mm512_cmp_ps_mask(y, _mm512_setzero_ps(), _CMP_LT_OQ);
	y = _mm512_mask_mov_ps(y, below, _mm512_setzero_ps());
	y = settleLanes(v, y, _mm512_castsi512_ps(_mm512_set1_epi32(-1))); /* a NaN: position 255 */
    } else {
	y = _mm512_max_ps(y, _mm512_setzero_ps());
    }
    const __m512 t = _mm512_min_ps(_mm512_mul_ps(y, k255f), k255f);
    const __m512i i = _mm512_cvttps_epi32(t); /* 0..255 */
    const __m512 f = _mm512_sub_ps(t, _mm512_cvtepi32_ps(i));
    return blendLanes(i, f, table);
}

/* The sixteen lanes of one vector, through the gamma table or without it. */
template <bool GAMMA, bool GUARD> VEXRAW_AVX512 inline __m512i floatLanes(__m512 v, __m512 scale,
	__m512 offset, const float *table) {
    if constexpr (GAMMA) {
	return gammaLanes<GUARD>(v, scale, offset, table);
    } else {
	return plainLanes<GUARD>(v, scale, offset);
    }
}

/*
 * mapFloatBlocks --
 *
 *	As avx2::mapFloatBlocks, sixteen lanes a vector: maps a row of n
 *	float samples (whole pixels of C channels, from channel 0) to 8 bits,
 *	through the table when GAMMA is set, for a mapping in single
 *	precision whose path is PATH. The samples after the last whole block
 *	go through the same lanes under a mask (the lanes left out load 0 and
 *	store nothing): rows of a narrow region, such as 256 samples, would
 *	otherwise leave a sixth of their samples to the portable loop.
 *	Returns n, the number of samples done.
 */
template <int C, bool GAMMA, MapPath PATH> VEXRAW_AVX512 size_t mapFloatBlocks(const float *x,
	unsigned char *out, size_t n, const SampleMapping &mapping, const float *table) {
    static_assert(PATH != MapPath::WIDE, "single precision only");
    constexpr bool GUARD = PATH == MapPath::GUARDED;
    const BlockCoefficients<C, MAP_BLOCK> c(mapping.scale, mapping.offset);
    __m512 s[3], o[3];
    for (int m = 0; m < 3; m++) {
	s[m] = _mm512_loadu_ps(c.s + 16 * m);
	o[m] = _mm512_loadu_ps(c.o + 16 * m);
    }
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	const float *b = x + i;
	const __m512i v0 = floatLanes<GAMMA, GUARD>(_mm512_loadu_ps(b), s[0], o[0], table);
	const __m512i v1 = floatLanes<GAMMA, GUARD>(_mm512_loadu_ps(b + 16), s[1], o[1], table);
	const __m512i v2 = floatLanes<GAMMA, GUARD>(_mm512_loadu_ps(b + 32), s[2], o[2], table);
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm512_cvtusepi32_epi8(v0));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), _mm512_cvtusepi32_epi8(v1));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 32), _mm512_cvtusepi32_epi8(v2));
    }
    /* The rest starts a block, so that lane j still holds channel j % C. */
    for (int m = 0; m < 3 && i < n; m++, i += 16) {
	const size_t left = n - i;
	const __mmask16 k = left >= 16 ? static_cast<__mmask16>(0xFFFF)
		: static_cast<__mmask16>((1u << left) - 1);
	const __m512i v = floatLanes<GAMMA, GUARD>(_mm512_maskz_loadu_ps(k, x + i), s[m], o[m],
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
