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
#include <cstdint>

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

/*
 * The most bytes a file's samples, gaps and skip may span: the largest
 * offset a positional read takes (a Tcl_WideInt) and, where that is less,
 * the largest a memory source can address.
 */
constexpr uint64_t MAX_FILE_BYTES = uint64_t(INT64_MAX) < uint64_t(SIZE_MAX)
	? uint64_t(INT64_MAX) : uint64_t(SIZE_MAX);

/* *out = a * b; false when the product exceeds MAX_FILE_BYTES. */
inline bool checkedFileMul(uint64_t a, uint64_t b, uint64_t *out) {
    return !__builtin_mul_overflow(a, b, out) && *out <= MAX_FILE_BYTES;
}

/* *out = a + b; false when the sum exceeds MAX_FILE_BYTES. */
inline bool checkedFileAdd(uint64_t a, uint64_t b, uint64_t *out) {
    return !__builtin_add_overflow(a, b, out) && *out <= MAX_FILE_BYTES;
}

/* *out = a + b as an int; false when the sum leaves the int range. */
inline bool checkedAdd(int a, int b, int *out) {
    return !__builtin_add_overflow(a, b, out);
}

} // namespace vexraw

#endif
