/*
 * sample_extent.h --
 *
 *	How much of an image a stream of known length holds: the bytes of its
 *	stored rows, and whether the stream ends before the last of them. The
 *	match uses it not to hand Tk the size of an image the data cannot
 *	fill, the read to refuse such data before it takes any buffer.
 */

#ifndef VEXRAW_SAMPLE_EXTENT_H
#define VEXRAW_SAMPLE_EXTENT_H

#include "codes.h"
#include "raw_header.h"

namespace vexraw {

/*
 * The bytes of one stored row of the description: width * channels *
 * sample bytes in 64 bits (at most 2^31 * 2^31 * 4, so never overflowing);
 * 0 when the width or the channel count is not positive.
 */
inline unsigned long long storedRowBytes(const RawDescriptor &desc) {
    if (desc.width <= 0 || desc.nChans <= 0) {
	return 0;
    }
    return static_cast<unsigned long long>(desc.width) * static_cast<unsigned long long>(desc.nChans)
	    * static_cast<unsigned long long>(pixelTypeBytes(desc.pixelType));
}

/*
 * True when length bytes of samples (from the first one) end before the
 * description's last row does. False for a length of -1 (not known) and
 * for a layout of no size, whose refusal is the read's.
 */
inline bool endsBeforeImage(const RawDescriptor &desc, long long length) {
    const unsigned long long rowBytes = storedRowBytes(desc);
    if (length < 0 || rowBytes == 0 || desc.height <= 0) {
	return false;
    }
    return static_cast<unsigned long long>(length) / rowBytes
	    < static_cast<unsigned long long>(desc.height);
}

} // namespace vexraw

#endif
