/*
 * raw_layout.h --
 *
 *	The layout of a RAW image in the one description every header kind
 *	fills: from the RAW header, or from the headerless options.
 */

#ifndef VEXRAW_RAW_LAYOUT_H
#define VEXRAW_RAW_LAYOUT_H

#include "format_opts.h"
#include "image_layout.h"
#include "raw_header.h"

namespace vexraw {

ImageLayout rawLayout(const RawDescriptor &desc, const FormatOpts &opts);

} // namespace vexraw

#endif
