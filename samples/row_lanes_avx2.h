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
 *	The instructions used keep the rules of the SSE2 lanes: vminps and
 *	vmaxps give their second operand for a NaN, and vcvtpd2ps rounds to
 *	nearest as cvtpd2ps does. The final trunc(y * 255 + 0.5) in double
 *	is done in 32-bit integers (roundToByte), exact for the values it is
 *	given. No fused multiply-add is used.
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

/* g++ 12 takes the undefined pass-through operand inside the gather
 * intrinsics for a value used uninitialised. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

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
 * roundToByte --
 *
 *	floatToByte of eight lanes y of at most 1 (or NaN), in 32-bit
 *	integers: trunc((double)y * 255 + 0.5) is floor(255y + 0.5) for y > 0
 *	and 0 for the rest, which the mantissa M (the hidden bit set) and the
 *	biased exponent e of y give exactly as ((255M >> (149 - e)) + 1) >> 1.
 *	255M stays below 2^32; a shift of 32 or more (vpsrlvd gives 0)
 *	covers y below 2^-9 (whose byte is 0), zeros, subnormals, negatives
 *	(the sign bit lands in e) and NaNs. The result lies in 0..255 for y
 *	up to 1 and saturates in the packing for y up to 2^22; beyond that it
 *	would be wrong, so callers bound y. Checked against the double steps
 *	over all 2^32 bit patterns of y (bench/kernels.sh --verify).
 */
VEXRAW_AVX2 inline __m256i roundToByte(__m256 y) {
    const __m256i b = _mm256_castps_si256(y);
    const __m256i m = _mm256_or_si256(_mm256_and_si256(b, _mm256_set1_epi32(0x7FFFFF)),
	    _mm256_set1_epi32(0x800000));
    const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(149), _mm256_srli_epi32(b, 23));
    const __m256i q = _mm256_srlv_epi32(_mm256_sub_epi32(_mm256_slli_epi32(m, 8), m), shift);
    return _mm256_srli_epi32(_mm256_add_epi32(q, _mm256_set1_epi32(1)), 1);
}

/*
 * blendLanes --
 *
 *	gammaBlend(table[i], table[i + 1], f) on eight lanes, 0..255, for
 *	tables whose entries lie in 0..1 or are NaN and fractions f in 0..1.
 *	Both neighbouring entries of a lane come in one 64-bit gather of
 *	entries i and i + 1, four lanes a gather.
 *
 *	The last step, trunc(s * 255 + 0.5) in double, is roundToByte: for
 *	such entries s lies in 0..1 or is a NaN. With f in 0..1, lo * (1 - f)
 *	rounds to at most 1 - f (exact in double), f * hi to at most f, and
 *	their sum to at most 1: every rounding is monotonic and the bounds
 *	are representable.
 *
 *	Most vectors skip the double steps. The sum q = lo * (1 - f) +
 *	second taken in single precision lies within 2^-22 of s: against the
 *	real x = lo * (1 - f) + second (every term at most 1), q's three
 *	roundings add up to at most 2^-25 + 2^-25 + 2^-24, and s's (the
 *	narrowing, 2^-25, and the double steps, below 2^-51) to less than
 *	2^-24. The byte is the truncation of R = s * 255 + 0.5 (exact in
 *	double). r = q * 255 + 0.5 in single precision lies within 255 *
 *	2^-22 of R but for its two roundings, each at most 2^-17 since r
 *	stays below 256: within 2^-13 in all. So where r's fraction d (r
 *	less its truncation, exact) lies in 2^-11 .. 1 - 2^-11, R lies
 *	strictly between the same two integers as r, and r's truncation is
 *	the byte. A NaN q comes with a NaN s, whose byte is 0. Only a vector
 *	with a lane within about 2^-11 / 255 of a byte's boundary (about one
 *	vector of eight lanes in 130) takes the double steps. This costs
 *	fewer steps than bracketing q at both ends by roundToByte: 0.66
 *	against 0.89 ns a sample here, 0.40 against 0.50 in the AVX-512
 *	lanes (bench/kernels.sh).
 */
VEXRAW_AVX2 inline __m256i blendLanes(__m256i i, __m256 f, const float *table) {
    const __m256 k255f = _mm256_set1_ps(255.0f);
    const double *pairs = reinterpret_cast<const double *>(table);
    /* Pairs (entry, next) of lanes 0..3 and 4..7, each reordered to the
     * four entries and then the four next ones. */
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 p0 = _mm256_permutevar8x32_ps(_mm256_castpd_ps(
	    _mm256_i32gather_pd(pairs, _mm256_castsi256_si128(i), 4)), order);
    const __m256 p1 = _mm256_permutevar8x32_ps(_mm256_castpd_ps(
	    _mm256_i32gather_pd(pairs, _mm256_extracti128_si256(i, 1), 4)), order);
    const __m128 f0 = _mm256_castps256_ps128(f), f1 = _mm256_extractf128_ps(f, 1);
    const __m128 second0 = _mm_mul_ps(f0, _mm256_extractf128_ps(p0, 1));
    const __m128 second1 = _mm_mul_ps(f1, _mm256_extractf128_ps(p1, 1));
    const __m256 quick = _mm256_add_ps(_mm256_mul_ps(_mm256_setr_m128(
						  _mm256_castps256_ps128(p0), _mm256_castps256_ps128(p1)),
					  _mm256_sub_ps(_mm256_set1_ps(1.0f), f)),
	    _mm256_setr_m128(second0, second1));
    const __m256 r = _mm256_add_ps(_mm256_mul_ps(quick, k255f), _mm256_set1_ps(0.5f));
    const __m256i bytes = _mm256_cvttps_epi32(r);
    const __m256 d = _mm256_sub_ps(r, _mm256_cvtepi32_ps(bytes));
    const __m256 sure = _mm256_and_ps(_mm256_cmp_ps(d, _mm256_set1_ps(0x1p-11f), _CMP_GE_OQ),
	    _mm256_cmp_ps(d, _mm256_set1_ps(1.0f - 0x1p-11f), _CMP_LE_OQ));
    const int sureLanes = _mm256_movemask_ps(sure);
    if (__builtin_expect(sureLanes == 0xFF, 1)) {
	return bytes;
    }
    if ((sureLanes | _mm256_movemask_ps(_mm256_cmp_ps(quick, quick, _CMP_UNORD_Q))) == 0xFF) {
	return _mm256_and_si256(_mm256_castps_si256(sure), bytes);
    }
    const __m256d unit = _mm256_set1_pd(1.0);
    const __m256d s0 = _mm256_add_pd(
	    _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p0)),
		    _mm256_sub_pd(unit, _mm256_cvtps_pd(f0))),
	    _mm256_cvtps_pd(second0));
    const __m256d s1 = _mm256_add_pd(
	    _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p1)),
		    _mm256_sub_pd(unit, _mm256_cvtps_pd(f1))),
	    _mm256_cvtps_pd(second1));
    return roundToByte(_mm256_setr_m128(_mm256_cvtpd_ps(s0), _mm256_cvtpd_ps(s1)));
}

/*
 * gammaLanes --
 *
 *	gammaLookup(normaliseFloat(v)) on eight lanes, 0..255: the steps of
 *	the SSE2 gammaNormalised and gammaBytes (which say what GUARD settles
 *	and why the clamp of the normalised value above 1 may be left out),
 *	then blendLanes: the table's entries (buildGammaTable) lie in 0..1
 *	or are NaN.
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
    return blendLanes(i, f, table);
}

/*
 * plainLanes --
 *
 *	floatToByte(normaliseFloat(v)) on eight lanes, 0..255: the steps of
 *	the SSE2 plainNormalised (which says why the clamp of y below 0 may
 *	be left out and what GUARD settles), then roundToByte, since y is at
 *	most 1 or a NaN (vminps keeps a NaN of its second operand).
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
    return roundToByte(y);
}

/* Four vectors of eight lanes of 0..255, stored in order as 32 bytes. */
VEXRAW_AVX2 inline void storeBytes(unsigned char *out, __m256i a, __m256i b, __m256i c,
	__m256i d) {
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b),
	    _mm256_packus_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
	    _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

/* Two vectors of eight lanes of 0..255, stored in order as 16 bytes. */
VEXRAW_AVX2 inline void storeBytes(unsigned char *out, __m256i a, __m256i b) {
    const __m256i ab = _mm256_packus_epi32(a, b);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, ab),
	    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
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
template <int C, bool GAMMA, MapPath PATH> VEXRAW_AVX2 size_t mapFloatBlocks(const float *x,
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
	storeBytes(out + i, v0, v1, v2, v3);
	storeBytes(out + i + 32, v4, v5);
    }
    return i;
}

} // namespace avx2
} // namespace vexraw

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#undef VEXRAW_AVX2

#endif
#endif
