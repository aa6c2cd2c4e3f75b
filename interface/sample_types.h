/*
 * sample_types.h --
 *
 *	The choice of the stored sample type and channel count, made once per
 *	call: a generic callable is instantiated for each pair and called with
 *	tags that name them.
 */

#ifndef VEXRAW_SAMPLE_TYPES_H
#define VEXRAW_SAMPLE_TYPES_H

#include <cstdint>
#include <type_traits>

#include "../description/codes.h"

namespace vexraw {

template <class T> struct SampleTag {
    typedef T type;
};
template <int C> using ChannelTag = std::integral_constant<int, C>;

/* True for the stored types that have NaN and infinities. */
template <class T> constexpr bool isFloating = std::is_floating_point_v<T>;

/*
 * withSampleType --
 *
 *	Calls f(SampleTag<T>{}, ChannelTag<C>{}) for the pixel type's sample
 *	type T and for C of 3 when nChans is 3, else 1. Returns what f does.
 */
template <class F> auto withSampleType(int pixelType, int nChans, F &&f) {
    const bool three = nChans == 3;
    switch (pixelType) {
    case PIXEL_FLOAT:
	return three ? f(SampleTag<float>{}, ChannelTag<3>{}) : f(SampleTag<float>{}, ChannelTag<1>{});
    case PIXEL_SHORT:
	return three ? f(SampleTag<uint16_t>{}, ChannelTag<3>{})
		     : f(SampleTag<uint16_t>{}, ChannelTag<1>{});
    case PIXEL_INT8:
	return three ? f(SampleTag<int8_t>{}, ChannelTag<3>{})
		     : f(SampleTag<int8_t>{}, ChannelTag<1>{});
    case PIXEL_INT16:
	return three ? f(SampleTag<int16_t>{}, ChannelTag<3>{})
		     : f(SampleTag<int16_t>{}, ChannelTag<1>{});
    case PIXEL_INT32:
	return three ? f(SampleTag<int32_t>{}, ChannelTag<3>{})
		     : f(SampleTag<int32_t>{}, ChannelTag<1>{});
    case PIXEL_UINT32:
	return three ? f(SampleTag<uint32_t>{}, ChannelTag<3>{})
		     : f(SampleTag<uint32_t>{}, ChannelTag<1>{});
    case PIXEL_DOUBLE:
	return three ? f(SampleTag<double>{}, ChannelTag<3>{})
		     : f(SampleTag<double>{}, ChannelTag<1>{});
    case PIXEL_INT64:
	return three ? f(SampleTag<int64_t>{}, ChannelTag<3>{})
		     : f(SampleTag<int64_t>{}, ChannelTag<1>{});
    case PIXEL_UINT64:
	return three ? f(SampleTag<uint64_t>{}, ChannelTag<3>{})
		     : f(SampleTag<uint64_t>{}, ChannelTag<1>{});
    default:
	return three ? f(SampleTag<uint8_t>{}, ChannelTag<3>{})
		     : f(SampleTag<uint8_t>{}, ChannelTag<1>{});
    }
}

} // namespace vexraw

#endif
