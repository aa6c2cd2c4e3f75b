/*
 * sample_math.h --
 *
 *	The scalar rules of the reader's arithmetic: float-to-integer
 *	conversion, normalisation, clamping to a byte and byte swapping.
 *	Every loop of the reader goes through these, so that each rule
 *	exists exactly once.
 */

#ifndef VEXRAW_SAMPLE_MATH_H
#define VEXRAW_SAMPLE_MATH_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vexraw {

/*
 * selectBits --
 *
 *	cond ? a : b, for floats (and other 4- or 8-byte values), through a mask
 *	of their bits. A plain ?: with a constant arm lets g++ split the loop
 *	around it into branches (each arm then folds on its own), after which
 *	the loop no longer vectorises; the mask keeps it one straight line.
 */
template <class T> inline T selectBits(bool cond, T a, T b) {
    typedef std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t> U;
    static_assert(sizeof(T) == sizeof(U), "floats, doubles and 32-bit integers");
    U ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const U mask = U(0) - static_cast<U>(cond);
    const U u = (ua & mask) | (ub & ~mask);
    T r;
    std::memcpy(&r, &u, sizeof r);
    return r;
}

/*
 * convertToInt32 --
 *
 *	Converts a float or double to a 32-bit integer, truncating toward
 *	zero. A NaN, an infinity or a value whose truncation does not fit a
 *	32-bit signed integer gives INT32_MIN.
 *
 *	A C++ cast of such a value is undefined, so the range is tested first
 *	and only an in-range value is ever cast. Written without a branch
 *	(& rather than &&), so that loops around it still vectorise.
 */
template <class F> inline int32_t convertToInt32(F x) {
    const bool inRange = (x >= F(-2147483648.0)) & (x < F(2147483648.0));
    const int32_t truncated = static_cast<int32_t>(inRange ? x : F(0));
    return inRange ? truncated : INT32_MIN;
}

/* Clamps a converted value to 0..255. */
inline unsigned char clampToByte(int32_t v) {
    v = v < 0 ? 0 : v;
    v = v > 255 ? 255 : v;
    return static_cast<unsigned char>(v);
}

/*
 * settleNonFinite --
 *
 *	The normalised value r of a float sample v, with the rule of the
 *	samples that are not numbers on a scale: +Inf shows as the top of the
 *	range (1), -Inf and NaN as its bottom (0), whatever the coefficients
 *	and the gamma. A finite v keeps r.
 */
inline float settleNonFinite(float v, float r) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    r = selectBits(v == inf, 1.0f, r);
    r = selectBits(v > -inf, r, 0.0f);
    return r;
}

/*
 * normaliseFloat --
 *
 *	A float sample mapped to 0..1: v * scale + offset in single
 *	precision, then below 0 made 0 and after that above 1 made 1, a
 *	non-finite v settled by the rule above. A NaN from a finite v (equal
 *	bounds, a NaN bound) fails both tests and passes unchanged.
 */
inline float normaliseFloat(float v, float scale, float offset) {
    float r = v * scale + offset;
    r = selectBits(r < 0.0f, 0.0f, r);
    r = selectBits(r > 1.0f, 1.0f, r);
    return settleNonFinite(v, r);
}

/*
 * normaliseFloatWide --
 *
 *	As normaliseFloat with the coefficients of a range that single
 *	precision cannot hold: v * scale + offset and the clamps in double
 *	precision, the result narrowed to single.
 */
inline float normaliseFloatWide(float v, double scale, double offset) {
    double r = static_cast<double>(v) * scale + offset;
    r = selectBits(r < 0.0, 0.0, r);
    r = selectBits(r > 1.0, 1.0, r);
    return settleNonFinite(v, static_cast<float>(r));
}

/*
 * normaliseShort --
 *
 *	A short sample mapped to 0..65535: r = u * scale + offset in single
 *	precision, saturated (r below 0, and a NaN, made 0; r above 65535
 *	made 65535), then truncated toward zero.
 */
inline uint16_t normaliseShort(uint16_t u, float scale, float offset) {
    float r = static_cast<float>(u) * scale + offset;
    r = selectBits(r > 0.0f, r, 0.0f);
    r = selectBits(r < 65535.0f, r, 65535.0f);
    return static_cast<uint16_t>(convertToInt32(r));
}

/* As normaliseShort in double precision, for a range that single
 * precision cannot hold. */
inline uint16_t normaliseShortWide(uint16_t u, double scale, double offset) {
    double r = static_cast<double>(u) * scale + offset;
    r = selectBits(r > 0.0, r, 0.0);
    r = selectBits(r < 65535.0, r, 65535.0);
    return static_cast<uint16_t>(convertToInt32(r));
}

/*
 * floatToByte --
 *
 *	The 8 bits of a normalised float without a gamma table:
 *	trunc(v * 255 + 0.5) in double precision, clamped to 0..255 (a NaN
 *	gives 0).
 */
inline unsigned char floatToByte(float v) {
    return clampToByte(convertToInt32(static_cast<double>(v) * 255.0 + 0.5));
}

/*
 * swapSampleBytes --
 *
 *	Reverses the byte order of one sample of BYTES (2, 4 or 8) bytes held in
 *	an unsigned integer. Written with shifts and masks, so that it also
 *	applies lane by lane to the vector types of sample_kernels.h.
 */
template <int BYTES, class U> inline U swapSampleBytes(U x) {
    static_assert(BYTES == 2 || BYTES == 4 || BYTES == 8, "samples are 2, 4 or 8 bytes");
    if constexpr (BYTES == 2) {
	return static_cast<U>((x << 8) | (x >> 8));
    } else if constexpr (BYTES == 4) {
	return (x << 24) | ((x << 8) & 0x00ff0000u) | ((x >> 8) & 0x0000ff00u) | (x >> 24);
    } else {
	x = ((x << 8) & 0xff00ff00ff00ff00ull) | ((x >> 8) & 0x00ff00ff00ff00ffull);
	x = ((x << 16) & 0xffff0000ffff0000ull) | ((x >> 16) & 0x0000ffff0000ffffull);
	return (x << 32) | (x >> 32);
    }
}

/*
 * sampleToFloat --
 *
 *	A stored sample as the float it is mapped and measured as: the
 *	nearest float (ties to even), and for a double beyond the float range
 *	the infinity of its sign (a cast of such a value is undefined in C++;
 *	its nearest float is FLT_MAX or an infinity, taken as the latter).
 */
template <class T> inline float sampleToFloat(T v) {
    return static_cast<float>(v);
}
template <> inline float sampleToFloat<double>(double v) {
    constexpr double most = 3.4028234663852886e38;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const bool inRange = (v >= -most) & (v <= most);
    const float f = static_cast<float>(inRange ? v : 0.0);
    return v > most ? inf : v < -most ? -inf : v != v ? std::numeric_limits<float>::quiet_NaN() : f;
}

} // namespace vexraw

#endif
