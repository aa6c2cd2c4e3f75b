/*
 * stored_values.h --
 *
 *	The values of stored samples that no read path takes as they are
 *	stored: FITS's sign-bit inverted integers (unsigned 16-, 32- and
 *	64-bit, signed bytes), values scaled by BZERO and BSCALE, and 64-bit
 *	integers. Each sample is made its value in the host's order: the
 *	inverted integers as their own type; for the format's read the
 *	others as the nearest float of their value (sampleToFloat: beyond
 *	the float range an infinity), the header's no-data value as NaN; for
 *	the interface's kept samples 64-bit integers as they are and scaled
 *	values as bzero + bscale * v, in float32 where every such value is a
 *	float (keptScaledType), else in float64. The stored type is chosen
 *	once for all the samples.
 */

#ifndef VEXRAW_STORED_VALUES_H
#define VEXRAW_STORED_VALUES_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "../description/codes.h"
#include "../description/image_layout.h"
#include "sample_kernels.h"

namespace vexraw {

/* The bytes of one stored sample of the layout's type. */
inline uint64_t sampleBytesOf(const ImageLayout &l) {
    return static_cast<uint64_t>(pixelTypeBytes(l.pixelType));
}

/* Whether the samples are decoded into memory before the read. */
inline bool decodes(const ImageLayout &l) {
    return l.compression != Compression::NONE || l.flipSignBit || l.bzero != 0.0
	    || l.bscale != 1.0 || l.pixelType == PIXEL_INT64 || l.pixelType == PIXEL_UINT64;
}

/* Whether the stored values are scaled by BZERO and BSCALE. */
inline bool isScaled(const ImageLayout &l) {
    return l.bzero != 0.0 || l.bscale != 1.0;
}

/* Whether decoded samples become floats (and so the header's no-data NaN). */
inline bool becomesFloat(const ImageLayout &l) {
    return isScaled(l) || l.pixelType == PIXEL_INT64 || l.pixelType == PIXEL_UINT64;
}

/* The lowest and highest value of an integer pixel type, as doubles. */
inline void integerRange(int pixelType, double *lo, double *hi) {
    switch (pixelType) {
    case PIXEL_BYTE: *lo = 0.0; *hi = 255.0; break;
    case PIXEL_INT8: *lo = -128.0; *hi = 127.0; break;
    case PIXEL_SHORT: *lo = 0.0; *hi = 65535.0; break;
    case PIXEL_INT16: *lo = -32768.0; *hi = 32767.0; break;
    case PIXEL_INT32: *lo = -2147483648.0; *hi = 2147483647.0; break;
    case PIXEL_UINT32: *lo = 0.0; *hi = 4294967295.0; break;
    case PIXEL_INT64: *lo = -0x1p63; *hi = 0x1p63; break;
    default: *lo = 0.0; *hi = 0x1p64; break;   /* uint64 */
    }
}

/* The exponent of the lowest set bit of a finite non-zero double. */
inline int lowestBitExponent(double v) {
    int e;
    const double m = std::frexp(std::fabs(v), &e);   /* m in [0.5, 1), 53 bits */
    uint64_t bits = static_cast<uint64_t>(std::ldexp(m, 53));
    int low = e - 53;
    while ((bits & 1) == 0) {
	bits >>= 1;
	low++;
    }
    return low;
}

/*
 * keptScaledType --
 *
 *	The type the interface keeps the scaled values bzero + bscale * v of
 *	integer samples in: PIXEL_FLOAT when every such value over the
 *	stored type's range is exactly a float, else PIXEL_DOUBLE. Both
 *	BZERO and BSCALE are whole multiples of a power of two 2^q (the
 *	larger of their lowest set bits' powers); every value is then a
 *	multiple of 2^q, and one of at most 2^24 times 2^q in magnitude is a
 *	float (from 2^-149 on, up to FLT_MAX). The values are linear in v,
 *	so the ends of the range decide; v = 0 gives BZERO itself, so no
 *	product or sum on the way exceeds 2^25 times 2^q, which a double
 *	computes exactly. Floating stored samples scaled: PIXEL_DOUBLE.
 */
inline int keptScaledType(const ImageLayout &l) {
    if (l.pixelType == PIXEL_FLOAT || l.pixelType == PIXEL_DOUBLE || !std::isfinite(l.bzero)
	    || !std::isfinite(l.bscale) || l.bscale == 0.0) {
	return PIXEL_DOUBLE;
    }
    int q = lowestBitExponent(l.bscale);
    if (l.bzero != 0.0) {
	const int z = lowestBitExponent(l.bzero);
	q = z < q ? z : q;
    }
    double lo, hi;
    integerRange(l.pixelType, &lo, &hi);
    const double most = std::fmax(std::fabs(l.bzero + l.bscale * lo),
	    std::fabs(l.bzero + l.bscale * hi));
    const bool exact = q >= -149 && most <= static_cast<double>(FLT_MAX)
	    && most <= std::ldexp(1.0, 24 + q);
    return exact ? PIXEL_FLOAT : PIXEL_DOUBLE;
}

/*
 * decodedType --
 *
 *	The pixel type of decoded samples: of the format's read (keep
 *	false) float for every layout that becomesFloat, else the stored
 *	type; of the interface's kept samples (keep true) the stored type
 *	for 64-bit integers, keptScaledType for scaled values.
 */
inline int decodedType(const ImageLayout &l, bool keep) {
    if (isScaled(l)) {
	return keep ? keptScaledType(l) : PIXEL_FLOAT;
    }
    if (!keep && becomesFloat(l)) {
	return PIXEL_FLOAT;
    }
    return l.pixelType;
}

/*
 * One stored sample as its value: the top bit inverted under
 * flipSignBit, then (scaled) bzero + bscale * v in double precision,
 * as the type O: the nearest float, or the double; NaN for the header's
 * no-data value. Unscaled samples go to their nearest float in one
 * rounding (a 64-bit integer through a double would round twice).
 */
template <class S> struct Decoder {
    bool swap, flip, blank, scaled;
    S nodata;
    double bzero, bscale;

    S stored(const unsigned char *p) const {
	S v;
	std::memcpy(&v, p, sizeof v);
	if constexpr (sizeof(S) > 1) {
	    if (swap) {
		unsigned char b[sizeof(S)];
		std::memcpy(b, &v, sizeof v);
		for (size_t i = 0; i < sizeof(S) / 2; i++) {
		    const unsigned char t = b[i];
		    b[i] = b[sizeof(S) - 1 - i];
		    b[sizeof(S) - 1 - i] = t;
		}
		std::memcpy(&v, b, sizeof v);
	    }
	}
	if constexpr (std::is_integral_v<S>) {
	    if (flip) {
		typedef std::make_unsigned_t<S> U;
		v = static_cast<S>(static_cast<U>(v) ^ static_cast<U>(U(1) << (8 * sizeof(S) - 1)));
	    }
	}
	return v;
    }
    template <class O> O value(const unsigned char *p) const {
	const S v = stored(p);
	if (blank && v == nodata) {
	    return std::numeric_limits<O>::quiet_NaN();
	}
	if (!scaled) {
	    return static_cast<O>(sampleToFloat(v));
	}
	const double x = bzero + bscale * static_cast<double>(v);
	if constexpr (std::is_same_v<O, double>) {
	    return x;
	} else {
	    return sampleToFloat(x);
	}
    }
};

/*
 * n samples of type S at in, decoded into out as the type outType
 * (decodedType): floats or doubles of their values, or S in host order;
 * with blank, a stored value equal to nodata (after the top-bit
 * inversion) becomes NaN among floats and doubles.
 */
template <class S> void decodeAs(const ImageLayout &l, const unsigned char *in, size_t n,
	unsigned char *out, bool blank, S nodata, int outType) {
    Decoder<S> d;
    d.swap = (l.byteOrder == ORDER_INTEL) != hostIsIntel();
    d.flip = l.flipSignBit;
    d.nodata = nodata;
    d.blank = blank;
    d.bzero = l.bzero;
    d.bscale = l.bscale;
    d.scaled = isScaled(l);
    if (outType == l.pixelType && !d.scaled) {
	S *s = reinterpret_cast<S *>(out);
	for (size_t i = 0; i < n; i++) {
	    s[i] = d.stored(in + i * sizeof(S));
	}
    } else if (outType == PIXEL_DOUBLE) {
	double *f = reinterpret_cast<double *>(out);
	for (size_t i = 0; i < n; i++) {
	    f[i] = d.template value<double>(in + i * sizeof(S));
	}
    } else {
	float *f = reinterpret_cast<float *>(out);
	for (size_t i = 0; i < n; i++) {
	    f[i] = d.template value<float>(in + i * sizeof(S));
	}
    }
}

/* The stored type of a layout, chosen once for all the samples. */
template <class F> void withStoredType(int pixelType, F f) {
    switch (pixelType) {
    case PIXEL_FLOAT: f(float()); break;
    case PIXEL_SHORT: f(uint16_t()); break;
    case PIXEL_INT8: f(int8_t()); break;
    case PIXEL_INT16: f(int16_t()); break;
    case PIXEL_INT32: f(int32_t()); break;
    case PIXEL_UINT32: f(uint32_t()); break;
    case PIXEL_DOUBLE: f(double()); break;
    case PIXEL_INT64: f(int64_t()); break;
    case PIXEL_UINT64: f(uint64_t()); break;
    default: f(uint8_t()); break;
    }
}

} // namespace vexraw

#endif
