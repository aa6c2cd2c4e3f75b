/*
 * row_lanes_sse2.h --
 *
 *	The float and short rows of the reader's mapping to 8 bits in SSE2
 *	lanes (part of every x86-64 processor): normalisation, then the plain
 *	conversion or (floats) the gamma lookup, for the whole blocks of a
 *	row. g++ vectorises the portable loops of sample_kernels.h only into
 *	long chains of element moves around the widening to double; these
 *	are the same steps, lane by lane, in the precision that each one is
 *	specified in.
 *
 *	A few instructions carry the rules themselves. cvttps2dq and
 *	cvttpd2dq truncate toward zero and give 0x80000000 (INT32_MIN) for a
 *	NaN, an infinity or a value out of the 32-bit range: the conversion
 *	rule. The packing of 32-bit lanes to bytes with signed and then
 *	unsigned saturation clamps every 32-bit value to 0..255: clampToByte.
 *	minps and maxps give their second operand when either is a NaN, which
 *	decides where a NaN goes in each clamp below.
 */

#ifndef VEXRAW_ROW_LANES_SSE2_H
#define VEXRAW_ROW_LANES_SSE2_H

#if defined(__SSE2__) && !defined(VEX_NO_SIMD)
#define VEXRAW_ROW_LANES_SSE2 1

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "sample_mapping.h"

namespace vexraw {
namespace sse2 {

/* A block is twelve vectors of four lanes, written out below. */
static_assert(MAP_BLOCK == 12 * 4, "the lanes below are written for twelve vectors");

/*
 * settleLanes --
 *
 *	settleNonFinite on four lanes of normalised y from samples v: lanes
 *	of +Inf made ifPlusInf, lanes of -Inf and NaN made 0, the rest
 *	kept.
 */
inline __m128 settleLanes(__m128 v, __m128 y, __m128 ifPlusInf) {
    const __m128 plusInf = _mm_cmpeq_ps(v, _mm_set1_ps(__builtin_inff()));
    y = _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-__builtin_inff())), y);
    return _mm_or_ps(_mm_andnot_ps(plusInf, y), _mm_and_ps(plusInf, ifPlusInf));
}

/*
 * The coefficients of a block as four-lane vectors: vector m holds lanes
 * 4m to 4m + 3 of the block layout, which repeats every three vectors.
 * Under WIDE also the double-precision ones, lanes 4m, 4m + 1 in vector
 * 2m and 4m + 2, 4m + 3 in vector 2m + 1, and the choice of each lane as
 * a mask.
 */
struct VectorCoefficients {
    __m128 s[3], o[3];
    __m128 wide[3];
    __m128d ws[6], wo[6];
};
template <int C, MapPath PATH> inline void laneCoefficients(const SampleMapping &m,
	VectorCoefficients &v) {
    static_assert((3 * 4) % C == 0, "the layout repeats every three vectors");
    if constexpr (PATH == MapPath::WIDE) {
	const WideBlockCoefficients<C, 3 * 4> c(m);
	for (int k = 0; k < 3; k++) {
	    v.s[k] = _mm_loadu_ps(c.s + 4 * k);
	    v.o[k] = _mm_loadu_ps(c.o + 4 * k);
	    const int j = 4 * k;
	    v.wide[k] = _mm_castsi128_ps(_mm_setr_epi32(-c.wide[j], -c.wide[j + 1],
		    -c.wide[j + 2], -c.wide[j + 3]));
	    v.ws[2 * k] = _mm_loadu_pd(c.ws + j);
	    v.ws[2 * k + 1] = _mm_loadu_pd(c.ws + j + 2);
	    v.wo[2 * k] = _mm_loadu_pd(c.wo + j);
	    v.wo[2 * k + 1] = _mm_loadu_pd(c.wo + j + 2);
	}
    } else {
	const BlockCoefficients<C, 3 * 4> c(m.scale, m.offset);
	for (int k = 0; k < 3; k++) {
	    v.s[k] = _mm_loadu_ps(c.s + 4 * k);
	    v.o[k] = _mm_loadu_ps(c.o + 4 * k);
	}
    }
}

/*
 * plainNormalised --
 *
 *	normaliseFloat(v) on four lanes as plainBytes takes it: y = v *
 *	scale + offset; y above 1 made 1 (minps keeps a NaN of its second
 *	operand); under GUARD the non-finite samples settled. The clamp of y
 *	below 0 to 0 is left out: such a y gives a result of 0 or less
 *	(INT32_MIN for -inf), which the clamp to 0..255 makes 0, as 0 itself
 *	gives. Without GUARD (a PLAIN mapping) nothing needs settling: a
 *	positive finite scale and a finite offset take +Inf to +inf, -Inf to
 *	-inf and a NaN to a NaN, which show as 255, 0 and 0 already.
 */
template <bool GUARD> inline __m128 plainNormalised(__m128 v, __m128 scale, __m128 offset) {
    const __m128 y = _mm_min_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_mul_ps(v, scale), offset));
    return GUARD ? settleLanes(v, y, _mm_set1_ps(1.0f)) : y;
}

/*
 * plainBytes --
 *
 *	floatToByte of four normalised lanes, before the clamp of storeBytes:
 *	convertToInt32(y * 255 + 0.5) in double precision from the widened
 *	y. A NaN gives INT32_MIN and so 0.
 */
inline __m128i plainBytes(__m128 y) {
    const __m128d k255 = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(y), k255), half);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(y, y)), k255), half);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
}

/* clampToByte of sixteen 32-bit lanes, stored in order at out. */
inline void storeBytes(unsigned char *out, __m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
}

/* Entries i and i + 1 of the table in the low two lanes. */
inline __m128 tablePair(const float *table, int i) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + i)));
}

/*
 * gammaNormalised --
 *
 *	normaliseFloat(v) on four lanes as gammaBytes takes it: y = v *
 *	scale + offset with y below 0 made 0; the clamp above 1 is left out
 *	(see gammaBytes). Under GUARD, y below 0 is made 0 by a mask that
 *	keeps a NaN (of a finite sample under equal bounds, which shows as
 *	255), and the non-finite samples are settled: +Inf to a NaN, which
 *	takes position 255 as r = 1 does. Without GUARD (a PLAIN mapping)
 *	only a NaN sample gives a NaN y, and maxps makes it 0 along with the
 *	y below 0.
 */
template <bool GUARD> inline __m128 gammaNormalised(__m128 v, __m128 scale, __m128 offset) {
    const __m128 y = _mm_add_ps(_mm_mul_ps(v, scale), offset);
    if constexpr (GUARD) {
	return settleLanes(v, _mm_andnot_ps(_mm_cmplt_ps(y, _mm_setzero_ps()), y),
		_mm_castsi128_ps(_mm_set1_epi32(-1)));
    } else {
	return _mm_max_ps(y, _mm_setzero_ps());
    }
}

/*
 * gammaBytes --
 *
 *	gammaLookup of four normalised lanes, before the clamp of
 *	storeBytes. The table position t = min(y * 255, 255) is 255 for every
 *	y of 1 or more, and for a NaN (minps keeps its second operand), as
 *	for r = 1; for r below 1, y * 255 rounds below 255. Then i =
 *	trunc(t), f = t - i, the two neighbouring entries, the interpolation
 *	(first product and sum in double, second product in single, the sum
 *	narrowed to single) and convertToInt32(s * 255 + 0.5) in double.
 */
inline __m128i gammaBytes(__m128 y, const float *table) {
    const __m128 t = _mm_min_ps(_mm_mul_ps(y, _mm_set1_ps(255.0f)), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvttps_epi32(t); /* 0..255 */
    const __m128 f = _mm_sub_ps(t, _mm_cvtepi32_ps(i));
    /* Pairs (entry, next entry) of lanes 0 and 1, then of 2 and 3. */
    const __m128 p01 = _mm_movelh_ps(tablePair(table, _mm_extract_epi16(i, 0)),
	    tablePair(table, _mm_extract_epi16(i, 2)));
    const __m128 p23 = _mm_movelh_ps(tablePair(table, _mm_extract_epi16(i, 4)),
	    tablePair(table, _mm_extract_epi16(i, 6)));
    const __m128 lo = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 hi = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 second = _mm_mul_ps(f, hi);
    const __m128d unit = _mm_set1_pd(1.0);
    const __m128d sLo = _mm_add_pd(
	    _mm_mul_pd(_mm_cvtps_pd(lo), _mm_sub_pd(unit, _mm_cvtps_pd(f))), _mm_cvtps_pd(second));
    const __m128d sHi = _mm_add_pd(
	    _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(lo, lo)),
		    _mm_sub_pd(unit, _mm_cvtps_pd(_mm_movehl_ps(f, f)))),
	    _mm_cvtps_pd(_mm_movehl_ps(second, second)));
    const __m128d k255 = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
    const __m128d dLo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(sLo)), k255), half);
    const __m128d dHi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(sHi)), k255), half);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(dLo), _mm_cvttpd_epi32(dHi));
}

/*
 * wideNormalised --
 *
 *	normaliseFloatWide(v) on four lanes: v * scale + offset in double
 *	precision (lanes 0, 1 with the coefficients sLo, oLo, lanes 2, 3 with
 *	sHi, oHi), below 0 made 0 and then above 1 made 1, narrowed to
 *	single, the non-finite samples settled. The result lies in 0..1 and
 *	suits plainBytes and gammaBytes alike. (A wide channel has finite
 *	coefficients, so only a NaN sample gives a NaN here, and maxpd makes
 *	it 0 before it is settled to 0 anyway.)
 */
inline __m128 wideNormalised(__m128 v, __m128d sLo, __m128d sHi, __m128d oLo, __m128d oHi) {
    const __m128d zero = _mm_setzero_pd(), unit = _mm_set1_pd(1.0);
    __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), sLo), oLo);
    __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), sHi), oHi);
    lo = _mm_min_pd(_mm_max_pd(lo, zero), unit);
    hi = _mm_min_pd(_mm_max_pd(hi, zero), unit);
    const __m128 y = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    return settleLanes(v, y, _mm_set1_ps(1.0f));
}

/*
 * mapVector --
 *
 *	Vector M of a block (lanes 4M to 4M + 3), normalised by the path and
 *	mapped to 32-bit lanes of 0..255 or of values that storeBytes clamps.
 *	Under WIDE both precisions are computed, the single one guarded, and
 *	each lane keeps the one of its channel.
 */
template <bool GAMMA, MapPath PATH, int M> inline __m128i mapVector(const float *x,
	const VectorCoefficients &c, const float *table) {
    constexpr int K = M % 3;
    constexpr bool GUARD = PATH != MapPath::PLAIN;
    const __m128 v = _mm_loadu_ps(x + 4 * M);
    __m128 y = GAMMA ? gammaNormalised<GUARD>(v, c.s[K], c.o[K])
		     : plainNormalised<GUARD>(v, c.s[K], c.o[K]);
    if constexpr (PATH == MapPath::WIDE) {
	const __m128 wide = wideNormalised(v, c.ws[2 * K], c.ws[2 * K + 1], c.wo[2 * K],
		c.wo[2 * K + 1]);
	y = _mm_or_ps(_mm_and_ps(c.wide[K], wide), _mm_andnot_ps(c.wide[K], y));
    }
    return GAMMA ? gammaBytes(y, table) : plainBytes(y);
}

/*
 * mapFloatBlocks --
 *
 *	Maps the whole blocks of a row of n float samples (whole pixels of C
 *	channels, from channel 0) to 8 bits by the mapping m, whose path is
 *	PATH, through the table with GAMMA set. Returns the number of
 *	samples done, a multiple of MAP_BLOCK; the caller maps the rest.
 *	Three vectors of coefficients serve the block; the twelve vectors are
 *	written out, so that each picks its coefficients without arithmetic.
 */
template <int C, bool GAMMA, MapPath PATH> size_t mapFloatBlocks(const float *x,
	unsigned char *out, size_t n, const SampleMapping &m, const float *table) {
    VectorCoefficients c;
    laneCoefficients<C, PATH>(m, c);
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	const float *b = x + i;
	storeBytes(out + i, mapVector<GAMMA, PATH, 0>(b, c, table),
		mapVector<GAMMA, PATH, 1>(b, c, table), mapVector<GAMMA, PATH, 2>(b, c, table),
		mapVector<GAMMA, PATH, 3>(b, c, table));
	storeBytes(out + i + 16, mapVector<GAMMA, PATH, 4>(b, c, table),
		mapVector<GAMMA, PATH, 5>(b, c, table), mapVector<GAMMA, PATH, 6>(b, c, table),
		mapVector<GAMMA, PATH, 7>(b, c, table));
	storeBytes(out + i + 32, mapVector<GAMMA, PATH, 8>(b, c, table),
		mapVector<GAMMA, PATH, 9>(b, c, table), mapVector<GAMMA, PATH, 10>(b, c, table),
		mapVector<GAMMA, PATH, 11>(b, c, table));
    }
    return i;
}

/*
 * shortLanes --
 *
 *	normaliseShort(u) >> 8 on four lanes of 32-bit u, before the clamp
 *	of the packing: r = u * scale + offset in single precision; with
 *	CLAMP, above 65535 made 65535 (minps keeps a NaN of its second
 *	operand); truncated (cvttps2dq: a NaN or a value beyond the 32-bit
 *	range gives INT32_MIN), then shifted right by 8 with the sign. The
 *	packing saturates: a lane below 0 stays below 0 through the signed
 *	packing to 16 bits and the unsigned packing to bytes makes it 0, as
 *	normaliseShort does for r below 0 and for a NaN; a lane above 255
 *	becomes 255. Without CLAMP every r must lie within 32 bits (a
 *	mapping with shortsFit), since 2^31 and beyond would truncate to
 *	INT32_MIN and show 0.
 */
template <bool CLAMP> inline __m128i shortLanes(__m128i u, __m128 scale, __m128 offset) {
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(u), scale), offset);
    if constexpr (CLAMP) {
	r = _mm_min_ps(_mm_set1_ps(65535.0f), r);
    }
    return _mm_srai_epi32(_mm_cvttps_epi32(r), 8);
}

/* Lanes 8K to 8K + 7 of a block of shorts, mapped, as 16-bit lanes of
 * values that the unsigned packing to bytes saturates. */
template <bool CLAMP, int K> inline __m128i mapShortVector(const uint16_t *x,
	const __m128 *scale, const __m128 *offset) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + 8 * K));
    const __m128i zero = _mm_setzero_si128();
    return _mm_packs_epi32(shortLanes<CLAMP>(_mm_unpacklo_epi16(u, zero), scale[(2 * K) % 3],
				   offset[(2 * K) % 3]),
	    shortLanes<CLAMP>(_mm_unpackhi_epi16(u, zero), scale[(2 * K + 1) % 3],
		    offset[(2 * K + 1) % 3]));
}

/*
 * mapShortBlocks --
 *
 *	As mapFloatBlocks for shorts without the gamma table, for a mapping
 *	in single precision: the upper 8 bits of each normalised sample,
 *	saturated. CLAMP is needed unless the mapping has shortsFit. Lanes
 *	8K to 8K + 7 widen to the four-lane vectors 2K and 2K + 1 of the
 *	layout.
 */
template <int C, bool CLAMP> size_t mapShortBlocks(const uint16_t *x, unsigned char *out,
	size_t n, const SampleMapping &m) {
    VectorCoefficients c;
    laneCoefficients<C, MapPath::PLAIN>(m, c);
    const __m128 *s = c.s, *o = c.o;
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	const uint16_t *b = x + i;
	const __m128i v0 = mapShortVector<CLAMP, 0>(b, s, o), v1 = mapShortVector<CLAMP, 1>(b, s, o);
	const __m128i v2 = mapShortVector<CLAMP, 2>(b, s, o), v3 = mapShortVector<CLAMP, 3>(b, s, o);
	const __m128i v4 = mapShortVector<CLAMP, 4>(b, s, o), v5 = mapShortVector<CLAMP, 5>(b, s, o);
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(v0, v1));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), _mm_packus_epi16(v2, v3));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 32), _mm_packus_epi16(v4, v5));
    }
    return i;
}

} // namespace sse2
} // namespace vexraw

#endif
#endif
