/*
 * sample_mapping.h --
 *
 *	How the float and short samples of one image are normalised, settled
 *	once per read: the per-channel coefficients, the precision each
 *	channel is normalised in, the loops the rows go through, and the block
 *	of samples those loops work in, with the layout of the coefficients
 *	over its lanes. The portable loops and both sets of vector lanes take
 *	the block and the layout from here.
 */

#ifndef VEXRAW_SAMPLE_MAPPING_H
#define VEXRAW_SAMPLE_MAPPING_H

#include <cfloat>
#include <cmath>

namespace vexraw {

/* Channels of an image that reaches the photo: one or three. */
constexpr int MAP_CHANNELS = 3;

/*
 * Samples per block of the row loops: whole pixels of one and of three
 * channels, and three stores of 16 bytes.
 */
constexpr int MAP_BLOCK = 48;

/*
 * The loops an image's float rows go through, one choice per image:
 *
 * PLAIN	every channel in single precision with a finite positive scale
 *		and a finite offset. The bare formula then already shows an
 *		infinite sample as the end of the range on its side, and the
 *		lanes only have to make a NaN sample 0.
 * GUARDED	every channel in single precision, some with other
 *		coefficients (a reversed or empty range, a NaN bound, a channel
 *		without a finite sample): the lanes set each non-finite sample
 *		apart.
 * WIDE		some channel normalised in double precision (see
 *		setChannelRange): the lanes compute both precisions and each
 *		keeps its channel's.
 *
 * Short rows take the same lanes under PLAIN and GUARDED, and the
 * portable loops under WIDE.
 */
enum class MapPath { PLAIN, GUARDED, WIDE };

/* The normalisation of one image, channel by channel. */
struct SampleMapping {
    float scale[MAP_CHANNELS], offset[MAP_CHANNELS];
    double wideScale[MAP_CHANNELS], wideOffset[MAP_CHANNELS];
    bool wide[MAP_CHANNELS]; /* the channel goes by wideScale, wideOffset */
    MapPath path;
    bool shortsFit; /* u * scale + offset of every short lies within 32 bits */
};

/*
 * setChannelRange --
 *
 *	Sets the coefficients of channel k for the range min to max, mapped
 *	to 0..span (1 for floats, 65535 for shorts): scale = span / (max -
 *	min) and offset = 0 - min * scale in single precision, and the same
 *	in double precision.
 *
 *	The channel is marked wide when both bounds are finite and differ
 *	but single precision cannot hold its coefficients: the scale is 0
 *	(max - min overflowed) or infinite (max - min lies below span /
 *	FLT_MAX), or the offset is not finite. Single precision then shows
 *	every sample black (or through a NaN), where double precision gives
 *	the rule's value. Every other range keeps the single-precision
 *	coefficients and so its very results: equal bounds (an infinite
 *	scale), a NaN or infinite bound, and a scale below the smallest
 *	normal float (max - min above 1 / FLT_MIN), which keeps at least 21
 *	bits and maps as closely as any other range. Nor is an offset that
 *	underflows a reason: what it loses lies below the rounding of the
 *	single-precision products themselves.
 */
inline void setChannelRange(SampleMapping &m, int k, float min, float max, float span) {
    const float scale = span / (max - min);
    const float offset = 0.0f - min * scale;
    const double wideScale = static_cast<double>(span)
	    / (static_cast<double>(max) - static_cast<double>(min));
    m.scale[k] = scale;
    m.offset[k] = offset;
    m.wideScale[k] = wideScale;
    m.wideOffset[k] = 0.0 - static_cast<double>(min) * wideScale;
    const float size = std::fabs(scale);
    const bool bounded = std::isfinite(min) && std::isfinite(max) && max != min;
    m.wide[k] = bounded && !(size > 0.0f && size <= FLT_MAX && std::isfinite(offset));
}

/*
 * choosePath --
 *
 *	Sets m.path from the first nChans channels, whose coefficients are
 *	set: WIDE when any is wide, PLAIN when every scale is finite and
 *	positive and every offset finite, otherwise GUARDED. Sets
 *	m.shortsFit when every short u of 0..65535 gives u * scale + offset
 *	(single precision) strictly within +-2^31 in every channel; since
 *	that value is monotonic in u, its ends at 0 and 65535 decide.
 */
inline void choosePath(SampleMapping &m, int nChans) {
    bool wide = false, plain = true, shortsFit = true;
    for (int k = 0; k < nChans; k++) {
	wide = wide || m.wide[k];
	plain = plain && m.scale[k] > 0.0f && m.scale[k] <= FLT_MAX && std::isfinite(m.offset[k]);
	const float first = 0.0f * m.scale[k] + m.offset[k];
	const float last = 65535.0f * m.scale[k] + m.offset[k];
	shortsFit = shortsFit && std::fabs(first) < 2147483648.0f && std::fabs(last) < 2147483648.0f;
    }
    m.path = wide ? MapPath::WIDE : plain ? MapPath::PLAIN : MapPath::GUARDED;
    m.shortsFit = shortsFit;
}

/*
 * The layout of a block: lane j holds channel j % C, since a block is a
 * whole number of pixels and starts at channel 0. Every loop that gives
 * each lane its channel's coefficients takes them from here.
 */
template <int C> constexpr int laneChannel(int j) {
    static_assert(C >= 1 && C <= MAP_CHANNELS && MAP_BLOCK % C == 0, "a block holds whole pixels");
    return j % C;
}

/*
 * The single-precision coefficients laid out over the first LANES lanes
 * of a block (all of it by default; the vector lanes take only the lanes
 * after which the layout repeats).
 */
template <int C, int LANES = MAP_BLOCK> struct BlockCoefficients {
    static_assert(LANES % C == 0 && LANES <= MAP_BLOCK, "whole pixels of a block");
    float s[LANES], o[LANES];
    BlockCoefficients(const float *scale, const float *offset) {
	for (int j = 0; j < LANES; j++) {
	    s[j] = scale[laneChannel<C>(j)];
	    o[j] = offset[laneChannel<C>(j)];
	}
    }
};

/* Both sets of coefficients of a mapping laid out likewise, with the
 * choice of each lane. */
template <int C, int LANES = MAP_BLOCK> struct WideBlockCoefficients : BlockCoefficients<C, LANES> {
    double ws[LANES], wo[LANES];
    bool wide[LANES];
    explicit WideBlockCoefficients(const SampleMapping &m)
	    : BlockCoefficients<C, LANES>(m.scale, m.offset) {
	for (int j = 0; j < LANES; j++) {
	    ws[j] = m.wideScale[laneChannel<C>(j)];
	    wo[j] = m.wideOffset[laneChannel<C>(j)];
	    wide[j] = m.wide[laneChannel<C>(j)];
	}
    }
};

} // namespace vexraw

#endif
