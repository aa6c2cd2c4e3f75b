/*
 * sample_words.h --
 *
 *	Sample values and figures as the Tcl values the commands answer
 *	with: doubles with the one NaN, integers exactly, whatever their
 *	width (a 64-bit unsigned value beyond the wide integers as the
 *	decimal text Tcl reads as a bignum).
 */

#ifndef VEXRAW_SAMPLE_WORDS_H
#define VEXRAW_SAMPLE_WORDS_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include <tcl.h>

namespace vexraw {

/*
 * doubleObj --
 *	A double as a Tcl value. Every double the commands answer with goes
 *	through here: a NaN, whatever its sign and payload, is the one NaN
 *	that Tcl writes NaN (it writes another with its sign and payload,
 *	such as -NaN or NaN(4000000000000)).
 */
inline Tcl_Obj *doubleObj(double v) {
    return Tcl_NewDoubleObj(std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v);
}

/* An unsigned integer as a Tcl value: a wide integer where one holds it. */
inline Tcl_Obj *unsignedObj(uint64_t v) {
    if (v <= static_cast<uint64_t>(std::numeric_limits<Tcl_WideInt>::max())) {
	return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v));
    }
    const std::string digits = std::to_string(v);
    return Tcl_NewStringObj(digits.c_str(), static_cast<int>(digits.size()));
}

/*
 * numberObj --
 *	A figure as Tcl shows it: a double (NaN, Inf, -Inf by name), or with
 *	integer a whole value as an integer: within the 64-bit range of
 *	either sign exactly the double's value, beyond it a double.
 */
inline Tcl_Obj *numberObj(double v, bool integer) {
    if (integer && std::isfinite(v) && v == std::floor(v)) {
	if (v >= -0x1p63 && v < 0x1p63) {
	    return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v));
	}
	if (v >= 0.0 && v < 0x1p64) {
	    return unsignedObj(static_cast<uint64_t>(v));
	}
    }
    return doubleObj(v);
}

/* A stored sample as Tcl shows it: a float or double as a double, an integer exactly. */
template <class T> Tcl_Obj *sampleObj(T v) {
    if constexpr (std::is_floating_point_v<T>) {
	return doubleObj(static_cast<double>(v));
    } else if constexpr (std::is_unsigned_v<T>) {
	return unsignedObj(static_cast<uint64_t>(v));
    } else {
	return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v));
    }
}

} // namespace vexraw

#endif
