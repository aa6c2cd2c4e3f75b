/*
 * row_lanes_avx2.h --
 *
 *	The mapping of single-precision float rows in AVX2 lanes, with the
 *	gamma lookup and without, for processors that have them (checked at
 *	run time: the library itself is built for plain x86-64). The steps
 *	and their precisions are those of the SSE2 lanes in row_lanes_sse2.h,
 *	eight lanes at a time; the two table reads of each gamma lane are
 *	done by gather instructions instead of one lane at a time (those
 *	reads were the bulk of the cost of a gamma-corrected row), and the
 *	plain lanes take half the instructions of the SSE2 ones for the
 *	mapping, much of a small read's own time.
 *
 *	The instructions used keep the rules of the SSE2 lanes: vcvttps2dq
 *	and vcvttpd2dq give INT32_MIN for a NaN, an infinity or a value out
 *	of range, vminps and vmaxps give their second operand for a NaN, and
 *	vcvtpd2ps rounds to nearest as cvtpd2ps does. No fused multiply-add
 *	is used.
 */

#ifndef VEXRAW_ROW_LANES_AVX2_H
#define VEXRAW_ROW_LANES_AVX2_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VEX_NO_SIMD)
#define VEXRAW_ROW_LANES_AVX2 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "sample_mapping.h"

#define VEXRAW_AVX2 __attribute__((target("avx2")))

namespace vexraw {
namespace avx2 {

/* A block is six vectors of eight lanes, written out below. */
static_assert(MAP_BLOCK == 6 * 8, "the lanes below are written for six vectors");

/* True when the processor runs AVX2 instructions. */
inline bool available() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

/*
 * gammaLanes --
 *
 *	gammaLookup(normaliseFloat(v)) on eight lanes, before the clamp to
 *	0..255: the steps of the SSE2 gammaNormalised and gammaBytes (which
 *	say what GUARD settles and why the clamp of the normalised value
 *	above 1 may be left out), with both neighbouring entries of each lane
 *	gathered from the table.
 */
template <bool GUARD> VEXRAW_AVX2 inline __m256i gammaLanes(__m256 v, __m256 scale,
	__m256 offset, const float *table) {
    const __m256 k255f = _mm256_set1_ps(255.0f);
    __m256 y = _mm256_add_ps(_mm256_mul_ps(v, scale), offset);
    if constexpr (GUARD) {
	y = _mm256_andnot_ps(_mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_LT_OQ), y);
	const __m256 plusInf = _mm256_cmp_ps(v, _mm256_set1_ps(__builtin_inff()), _CMP_EQ_OQ);
	y = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-__builtin_inff()), _CMP_GT_OQ), y);
	y = _mm256_or_ps(y, plusInf); /* a NaN: position 255 */
    } else {
	y = _mm256_max_ps(y, _mm256_setzero_ps());
    }
    const __m256 t = _mm256_min_ps(_mm256_mul_ps(y, k255f), k255f);
    const __m256i i = _mm256_cvttps_epi32(t); /* 0..255 */
    const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
    const __m256 lo = _mm256_i32gather_ps(table, i, 4);
    const __m256 hi = _mm256_i32gather_ps(table + 1, i, 4);
    const __m256 second = _mm256_mul_ps(f, hi);
    const __m256d unit = _mm256_set1_pd(1.0), k255 = _mm256_set1_pd(255.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d s0 = _mm256_add_pd(
	    _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(lo)),
		    _mm256_sub_pd(unit, _mm256_cvtps_pd(_mm256_castps256_ps128(f)))),
	    _mm256_cvtps_pd(_mm256_castps256_ps128(second)));
    const __m256d s1 = _mm256_add_pd(
	    _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(lo, 1)),
		    _mm256_sub_pd(unit, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)))),
	    _mm256_cvtps_pd(_mm256_extractf128_ps(second, 1)));
    const __m256d d0 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(s0)), k255), half);
    const __m256d d1 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(s1)), k255), half);
    return _mm256_setr_m128i(_mm256_cvttpd_epi32(d0), _mm256_cvttpd_epi32(d1));
}

/*
 * plainLanes --
 *
 *	floatToByte(normaliseFloat(v)) on eight lanes, before the clamp to
 *	0..255: the steps of the SSE2 plainNormalised and plainBytes (which
 *	say why the clamp of y below 0 may be left out and what GUARD
 *	settles), in their order and precisions.
 */
template <bool GUARD> VEXRAW_AVX2 inline __m256i plainLanes(__m256 v, __m256 scale,
	__m256 offset) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 y = _mm256_min_ps(one, _mm256_add_ps(_mm256_mul_ps(v, scale), offset));
    if constexpr (GUARD) {
	const __m256 plusInf = _mm256_cmp_ps(v, _mm256_set1_ps(__builtin_inff()), _CMP_EQ_OQ);
	y = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-__builtin_inff()), _CMP_GT_OQ), y);
	y = _mm256_or_ps(_mm256_andnot_ps(plusInf, y), _mm256_and_ps(plusInf, one));
    }
    const __m256d k255 = _mm256_set1_pd(255.0), half = _mm256_set1_pd(0.5);
    const __m256d d0 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(y)), k255),
	    half);
    const __m256d d1 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(y, 1)),
	    k255), half);
    return _mm256_setr_m128i(_mm256_cvttpd_epi32(d0), _mm256_cvttpd_epi32(d1));
}

/* clampToByte of two vectors of eight 32-bit lanes, stored in order. */
VEXRAW_AVX2 inline void storeBytes(unsigned char *out, __m256i a, __m256i b) {
    const __m128i ab = _mm_packus_epi16(
	    _mm_packs_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)),
	    _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), ab);
}

/* The eight lanes of one vector, through the gamma table or without it. */
template <bool GAMMA, bool GUARD> VEXRAW_AVX2 inline __m256i floatLanes(__m256 v, __m256 scale,
	__m256 offset, const float *table) {
    if constexpr (GAMMA) {
	return gammaLanes<GUARD>(v, scale, offset, table);
    } else {
	return plainLanes<GUARD>(v, scale, offset);
    }
}

/*
 * mapFloatBlocks --
 *
 *	Maps the whole blocks of a row of n float samples (whole pixels of C
 *	channels, from channel 0) to 8 bits, through the gamma table when
 *	GAMMA is set (table is not used otherwise), by the mapping in single
 *	precision, whose path is PATH (PLAIN or GUARDED). Returns the number
 *	of samples done, a multiple of MAP_BLOCK; the caller maps the rest.
 *	Vector m holds lanes 8m to 8m + 7 of the block layout, which repeats
 *	every three vectors.
 */
template <int C, MapPath PATH, bool GAMMA> VEXRAW_AVX2 size_t mapFloatBlocks(const float *x,
	unsigned char *out, size_t n, const SampleMapping &mapping, const float *table) {
    static_assert((3 * 8) % C == 0, "the layout repeats every three vectors");
    static_assert(PATH != MapPath::WIDE, "single precision only");
    constexpr bool GUARD = PATH == MapPath::GUARDED;
    const BlockCoefficients<C, 3 * 8> c(mapping.scale, mapping.offset);
    __m256 s[3], o[3];
    for (int m = 0; m < 3; m++) {
	s[m] = _mm256_loadu_ps(c.s + 8 * m);
	o[m] = _mm256_loadu_ps(c.o + 8 * m);
    }
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	const float *b = x + i;
	const __m256i v0 = floatLanes<GAMMA, GUARD>(_mm256_loadu_ps(b), s[0], o[0], table);
	const __m256i v1 = floatLanes<GAMMA, GUARD>(_mm256_loadu_ps(b + 8), s[1], o[1], table);
	const __m256i v2 = floatLanes<GAMMA, GUARD>(_mm256_loadu_ps(b + 16), s[2], o[2], table);
	const __m256i v3 = floatLanes<GAMMA, GUARD>(_mm256_loadu_ps(b + 24), s[0], o[0], table);
	const __m256i v4 = floatLanes<GAMMA, GUARD>(_mm256_loadu_ps(b + 32), s[1], o[1], table);
	const __m256i v5 = floatLanes<GAMMA, GUARD>(_mm256_loadu_ps(b + 40), s[2], o[2], table);
	storeBytes(out + i, v0, v1);
	storeBytes(out + i + 16, v2, v3);
	storeBytes(out + i + 32, v4, v5);
    }
    return i;
}

/* The two kinds of block, by name (the tests take their addresses). */
template <int C, MapPath PATH> VEXRAW_AVX2 size_t mapFloatGammaBlocks(const float *x,
	unsigned char *out, size_t n, const SampleMapping &mapping, const float *table) {
    return mapFloatBlocks<C, PATH, true>(x, out, n, mapping, table);
}
template <int C, MapPath PATH> VEXRAW_AVX2 size_t mapFloatPlainBlocks(const float *x,
	unsigned char *out, size_t n, const SampleMapping &mapping, const float *table) {
    return mapFloatBlocks<C, PATH, false>(x, out, n, mapping, table);
}

} // namespace avx2
} // namespace vexraw

#undef VEXRAW_AVX2

#endif
#endif
