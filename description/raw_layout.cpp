/*
 * raw_layout.cpp --
 *
 *	The ImageLayout of a RAW image. It calls nothing of Tcl, so that it
 *	can be tested without an interpreter.
 */

#include "raw_layout.h"

namespace vexraw {

/*
 *----------------------------------------------------------------------
 * rawLayout --
 *
 *	The layout of the image that CommonMatch described in desc, under
 *	the parsed options. A RAW header (-useheader on) states one plane
 *	of 1 or 3 channels kept together, its samples right after its own
 *	bytes; the options of planes, gaps and interleave are headerless
 *	options and do not change it, as -width does not. Without a header
 *	the options give it all, -skip the bytes before the first plane.
 *	-nodata holds for either.
 *
 * Results:
 *	The layout, of kind RAW or NONE. Its sizes are as given: their
 *	products are the size gate's to check.
 *----------------------------------------------------------------------
 */
ImageLayout rawLayout(const RawDescriptor &desc, const FormatOpts &opts) {
    ImageLayout layout;
    layout.kind = opts.useHeader ? HeaderKind::RAW : HeaderKind::NONE;
    layout.width = desc.width;
    layout.height = desc.height;
    layout.nchan = desc.nChans;
    layout.pixelType = desc.pixelType;
    layout.byteOrder = desc.byteOrder;
    layout.scanOrder = desc.scanOrder;
    /* The header's bytes, or -skip's: from the stream's start either way. */
    layout.dataOffset = static_cast<uint64_t>(desc.headerBytes);
    if (!opts.useHeader) {
	layout.depth = opts.depth;
	layout.planeGap = static_cast<uint64_t>(opts.gap);
	layout.interleave = opts.interleave;
    }
    layout.hasNodata = opts.hasNodata != 0;
    layout.nodata = opts.hasNodata ? opts.nodata : NodataValue();
    return layout;
}

} // namespace vexraw
