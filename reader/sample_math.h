/*
 * sample_math.h --
 *
 *	The scalar rules of the reader's arithmetic: float-to-integer
 *	conversion, clamping to a byte and byte swapping. Every loop of the
 *	reader goes through these, so that each rule exists exactly once.
 */

#ifndef VEXRAW_SAMPLE_MATH_H
#define VEXRAW_SAMPLE_MATH_H

#include <cstdint>

namespace vexraw {

/*
 * convertToInt32 --
 *
 *	Converts a float or double to a 32-bit integer, truncating toward
 *	zero. A NaN, an infinity or a value whose truncation does not fit a
 *	32-bit signed integer gives INT32_MIN.
 *
 *	A C++ cast of such a value is undefined, so the range is tested first
 *	and only an in-range value is ever cast. Written without a branch, so
 *	that loops around it still vectorise.
 */
template <class F> inline int32_t convertToInt32(F x) {
    const bool inRange = x >= F(-2147483648.0) && x < F(2147483648.0);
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
 * swapSampleBytes --
 *
 *	Reverses the byte order of one sample of BYTES (2 or 4) bytes held in
 *	an unsigned integer. Written with shifts and masks, so that it also
 *	applies lane by lane to the vector types of sample_kernels.h.
 */
template <int BYTES, class U> inline U swapSampleBytes(U x) {
    static_assert(BYTES == 2 || BYTES == 4, "samples are 2 or 4 bytes");
    if constexpr (BYTES == 2) {
	return static_cast<U>((x << 8) | (x >> 8));
    } else {
	return (x << 24) | ((x << 8) & 0x00ff0000u) | ((x >> 8) & 0x0000ff00u) | (x >> 24);
    }
}

} // namespace vexraw

#endif
