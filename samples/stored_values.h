/*
 * stored_values.h --
 *
 *	The values of stored samples that no read path takes as they are
 *	stored: FITS's sign-bit inverted integers (unsigned 16-, 32- and
 *	64-bit, signed bytes), values scaled by BZERO and BSCALE, and 64-bit
 *	integers. Each sample is made its value in the host's order: the
 *	inverted integers as their own type, the others as the nearest float
 *	of bzero + bscale * v (sampleToFloat: beyond the float range an
 *	infinity), the header's no-data value as NaN. The stored type is
 *	chosen once for all the samples.
 */

#ifndef VEXRAW_STORED_VALUES_H
#define VEXRAW_STORED_VALUES_H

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

/* Whether decoded samples become floats (and so the header's no-data NaN). */
inline bool becomesFloat(const ImageLayout &l) {
    return l.bzero != 0.0 || l.bscale != 1.0 || l.pixelType == PIXEL_INT64
	    || l.pixelType == PIXEL_UINT64;
}

/*
 * One stored sample as its value: the top bit inverted under
 * flipSignBit, then bzero + bscale * v as the nearest float (NaN for the
 * header's no-data value).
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
    float value(const unsigned char *p) const {
	const S v = stored(p);
	if (blank && v == nodata) {
	    return std::numeric_limits<float>::quiet_NaN();
	}
	return sampleToFloat(scaled ? bzero + bscale * static_cast<double>(v)
		: static_cast<double>(v));
    }
};

/*
 * n samples of type S at in, decoded into out: floats, or S in host
 * order; with blank, a stored value equal to nodata (after the top-bit
 * inversion) becomes NaN among floats.
 */
template <class S> void decodeAs(const ImageLayout &l, const unsigned char *in, size_t n,
	unsigned char *out, bool blank, S nodata) {
    Decoder<S> d;
    d.swap = (l.byteOrder == ORDER_INTEL) != hostIsIntel();
    d.flip = l.flipSignBit;
    d.nodata = nodata;
    d.blank = blank;
    d.bzero = l.bzero;
    d.bscale = l.bscale;
    d.scaled = l.bzero != 0.0 || l.bscale != 1.0;
    if (becomesFloat(l)) {
	float *f = reinterpret_cast<float *>(out);
	for (size_t i = 0; i < n; i++) {
	    f[i] = d.value(in + i * sizeof(S));
	}
    } else {
	S *s = reinterpret_cast<S *>(out);
	for (size_t i = 0; i < n; i++) {
	    s[i] = d.stored(in + i * sizeof(S));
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
