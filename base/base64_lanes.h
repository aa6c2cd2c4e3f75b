/*
 * base64_lanes.h --
 *
 *	Straight runs of base64 text decoded in vector lanes, 16 characters
 *	(SSSE3) or 32 (AVX2) at a time, for processors that have them
 *	(checked at run time by base64.cpp: the library itself is built for
 *	plain x86-64). A block is decoded only when every one of its
 *	characters is a sextet; a block with anything else in it (white
 *	space, padding, a character that ends the stream) is left untouched,
 *	nothing stored, for the scalar code to take apart a group at a time.
 *
 *	The method: each character's high and low nibble pick a class mask
 *	from two 16-entry tables (pshufb); the two masks have no bit in
 *	common exactly for the 64 characters of the alphabet. The high nibble
 *	also picks the offset from character to sextet, with "/" moved to an
 *	index of its own since it shares its nibble with "+". pmaddubsw joins
 *	the sextets in pairs to 12 bits, pmaddwd the pairs to the 24 bits of
 *	a group, and a byte shuffle puts the three bytes of each group in
 *	order.
 */

#ifndef VEXBASE_BASE64_LANES_H
#define VEXBASE_BASE64_LANES_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VEX_NO_SIMD)
#define VEXBASE_BASE64_LANES 1

#include <immintrin.h>

#include <stdint.h>
#include <string.h>

#define VEXBASE_SSSE3 __attribute__((target("ssse3")))
#define VEXBASE_AVX2 __attribute__((target("avx2")))

namespace vexbase {
namespace blocks {

/*
 * Class masks. A bit per class of high nibble: 0x01 for 0x2_, 0x02 for
 * 0x3_, 0x04 for 0x4_ and 0x6_, 0x08 for 0x5_ and 0x7_, 0x10 for all
 * others; the low nibble's entry holds the bits of the classes in which
 * that low nibble is not a sextet ("+" and "/" in 0x2_, digits in 0x3_,
 * letters from 0x41 and 0x61, to 0x5A and 0x7A).
 */
#define VEXBASE_B64_LOW_CLASSES \
    0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, \
    0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A
#define VEXBASE_B64_HIGH_CLASSES \
    0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, \
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10
/* Character to sextet, by high nibble; index 1 is "/" (0x2F), moved down
 * one from "+" (0x2B). Entries for characters that are no sextet are never
 * used. */
#define VEXBASE_B64_OFFSETS \
    0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
/* Within each 128-bit lane: the 24 bits of each group, held in a 32-bit
 * little-endian word, as three bytes, first byte first. */
#define VEXBASE_B64_ORDER \
    2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

/*
 *----------------------------------------------------------------------
 * block16 --
 *	Decodes 16 characters at p into 12 bytes at d when all of them are
 *	sextets.
 * Results:
 *	True when decoded; false, with nothing stored, otherwise.
 *----------------------------------------------------------------------
 */
VEXBASE_SSSE3 inline bool block16(const unsigned char *p, unsigned char *d) {
    const __m128i lowClasses = _mm_setr_epi8(VEXBASE_B64_LOW_CLASSES);
    const __m128i highClasses = _mm_setr_epi8(VEXBASE_B64_HIGH_CLASSES);
    const __m128i offsets = _mm_setr_epi8(VEXBASE_B64_OFFSETS);
    const __m128i order = _mm_setr_epi8(VEXBASE_B64_ORDER);
    const __m128i nibble = _mm_set1_epi8(0x0F);

    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    /* The shift is of 32-bit words; the mask drops the bits it brings in. */
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), nibble);
    const __m128i lo = _mm_and_si128(c, nibble);
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(lowClasses, lo),
	    _mm_shuffle_epi8(highClasses, hi));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) {
	return false;
    }
    const __m128i at = _mm_add_epi8(hi, _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    const __m128i six = _mm_add_epi8(c, _mm_shuffle_epi8(offsets, at));
    const __m128i pairs = _mm_maddubs_epi16(six, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(groups, order);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d), bytes);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    memcpy(d + 8, &last, 4);
    return true;
}

/*
 *----------------------------------------------------------------------
 * block32 --
 *	Decodes 32 characters at p into 24 bytes at d when all of them are
 *	sextets; block16 twice over, in the two lanes of a 256-bit vector.
 * Results:
 *	True when decoded; false, with nothing stored, otherwise.
 *----------------------------------------------------------------------
 */
VEXBASE_AVX2 inline bool block32(const unsigned char *p, unsigned char *d) {
    const __m256i lowClasses = _mm256_setr_epi8(VEXBASE_B64_LOW_CLASSES, VEXBASE_B64_LOW_CLASSES);
    const __m256i highClasses = _mm256_setr_epi8(VEXBASE_B64_HIGH_CLASSES, VEXBASE_B64_HIGH_CLASSES);
    const __m256i offsets = _mm256_setr_epi8(VEXBASE_B64_OFFSETS, VEXBASE_B64_OFFSETS);
    const __m256i order = _mm256_setr_epi8(VEXBASE_B64_ORDER, VEXBASE_B64_ORDER);
    const __m256i nibble = _mm256_set1_epi8(0x0F);

    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
    const __m256i lo = _mm256_and_si256(c, nibble);
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(lowClasses, lo),
	    _mm256_shuffle_epi8(highClasses, hi));
    if (!_mm256_testz_si256(bad, bad)) {
	return false;
    }
    const __m256i at = _mm256_add_epi8(hi, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
    const __m256i six = _mm256_add_epi8(c, _mm256_shuffle_epi8(offsets, at));
    const __m256i pairs = _mm256_maddubs_epi16(six, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    /* Twelve bytes at the foot of each lane; the words 0-2 and 4-6 joined. */
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order),
	    _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), _mm256_extracti128_si256(bytes, 1));
    return true;
}

/*
 *----------------------------------------------------------------------
 * ssse3Groups, avx2Groups --
 *	Decode up to `groups` groups of four characters from p to d, a block
 *	at a time, stopping before the first block that holds a character
 *	that is not a sextet, or that would go past `groups`.
 * Results:
 *	The groups decoded (three bytes stored for each).
 *----------------------------------------------------------------------
 */
VEXBASE_SSSE3 __attribute__((noinline)) inline long ssse3Groups(const unsigned char *p,
	unsigned char *d, long groups) {
    long g = 0;
    for (; g + 4 <= groups && block16(p, d); g += 4, p += 16, d += 12) {
    }
    return g;
}

VEXBASE_AVX2 __attribute__((noinline)) inline long avx2Groups(const unsigned char *p,
	unsigned char *d, long groups) {
    long g = 0;
    for (; g + 8 <= groups && block32(p, d); g += 8, p += 32, d += 24) {
    }
    /* The half block before a break or at the end of what is wanted. */
    if (g + 4 <= groups && block16(p, d)) {
	g += 4;
    }
    return g;
}

#undef VEXBASE_B64_LOW_CLASSES
#undef VEXBASE_B64_HIGH_CLASSES
#undef VEXBASE_B64_OFFSETS
#undef VEXBASE_B64_ORDER

} // namespace blocks
} // namespace vexbase

#endif
#endif
