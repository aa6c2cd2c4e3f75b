/*
 * nodata_value.h --
 *
 *	A no-data value, held so that 64-bit integer samples compare with it
 *	exactly: a double holds the integers only up to 2^53, so that a FITS
 *	BLANK of 2^53 + 1 would mark the sample 2^53 and one of 2^63 - 1 none
 *	at all. The one comparison of a no-data value with a sample type.
 */

#ifndef VEXRAW_NODATA_VALUE_H
#define VEXRAW_NODATA_VALUE_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vexraw {

/*
 * The value as a double (its nearest one), and where it is a whole number
 * from -2^63 to 2^64 - 1 that number exactly: bits as an int64_t where
 * negative, else as a uint64_t. Trivial, as the format's options that
 * hold it are; NodataValue() is 0.0, not whole.
 */
struct NodataValue {
    double number;
    bool whole;
    bool negative;
    uint64_t bits;
};

/* A signed integer as a no-data value. */
inline NodataValue nodataOfSigned(int64_t v) {
    return NodataValue{static_cast<double>(v), true, v < 0, static_cast<uint64_t>(v)};
}

/* An unsigned integer as a no-data value. */
inline NodataValue nodataOfUnsigned(uint64_t v) {
    return NodataValue{static_cast<double>(v), true, false, v};
}

/* A double as a no-data value: whole where it is an integer of the 64-bit ranges. */
inline NodataValue nodataOfDouble(double v) {
    if (v >= -0x1p63 && v < 0x1p63 && v == std::floor(v)) {
	return nodataOfSigned(static_cast<int64_t>(v));
    }
    if (v >= 0x1p63 && v < 0x1p64 && v == std::floor(v)) {
	return nodataOfUnsigned(static_cast<uint64_t>(v));
    }
    return NodataValue{v, false, false, 0};
}

/*
 * nodataAs --
 *
 *	The no-data value in the sample type T, into *out: an integer type
 *	holds it only when it is a whole number in the type's range, compared
 *	as integers; a float type as its nearest value unless it lies beyond
 *	the type's finite range (an infinity holds itself). Returns false when
 *	T does not hold it: then no sample is no data.
 */
template <class T> bool nodataAs(const NodataValue &value, T *out) {
    if constexpr (std::is_same_v<T, float>) {
	/* Beyond FLT_MAX by half its last step or more, a value rounds to
	 * infinity: no float holds it (-3.4028235e38 still rounds to -FLT_MAX). */
	const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
	if (std::isfinite(value.number) && std::fabs(value.number) >= limit) {
	    return false;
	}
	*out = static_cast<float>(value.number);
	return true;
    } else if constexpr (std::is_same_v<T, double>) {
	*out = value.number;
	return true;
    } else {
	if (!value.whole) {
	    return false;
	}
	if (value.negative) {
	    const int64_t v = static_cast<int64_t>(value.bits);
	    if constexpr (std::is_unsigned_v<T>) {
		return false;
	    } else {
		if (v < static_cast<int64_t>(std::numeric_limits<T>::lowest())) {
		    return false;
		}
		*out = static_cast<T>(v);
		return true;
	    }
	}
	if (value.bits > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
	    return false;
	}
	*out = static_cast<T>(value.bits);
	return true;
    }
}

} // namespace vexraw

#endif
