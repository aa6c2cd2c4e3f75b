/*
 * checked_size.h --
 *
 *	Size arithmetic that cannot overflow unnoticed. Every buffer size and
 *	every coordinate sum that reaches an allocation or Tk goes through
 *	these, so that the limits are checked in one place.
 */

#ifndef VEXRAW_CHECKED_SIZE_H
#define VEXRAW_CHECKED_SIZE_H

#include <climits>
#include <cstddef>

namespace vexraw {

/* Largest block taken (Tcl_AttemptAlloc's size argument is 32 bits). */
constexpr size_t MAX_BUFFER_BYTES = UINT_MAX;

/* *out = a * b; false when a or b is negative or the product overflows. */
inline bool checkedMul(long long a, long long b, size_t *out) {
    if (a < 0 || b < 0) {
	return false;
    }
    unsigned long long p;
    if (__builtin_mul_overflow((unsigned long long)a, (unsigned long long)b, &p)
	    || p > MAX_BUFFER_BYTES) {
	return false;
    }
    *out = (size_t)p;
    return true;
}

/* *out = a * b * c, each step checked as checkedMul does. */
inline bool checkedMul3(long long a, long long b, long long c, size_t *out) {
    size_t ab;
    return checkedMul(a, b, &ab) && checkedMul((long long)ab, c, out);
}

/* *out = a + b as an int; false when the sum leaves the int range. */
inline bool checkedAdd(int a, int b, int *out) {
    return !__builtin_add_overflow(a, b, out);
}

} // namespace vexraw

#endif
