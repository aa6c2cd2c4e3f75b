/*
 * img_info.h --
 *
 *	The ten-line image report written under -verbose.
 */

#ifndef VEXRAW_IMG_INFO_H
#define VEXRAW_IMG_INFO_H

#include "../description/format_opts.h"
#include "../description/raw_header.h"

namespace vexraw {

void printImgInfo(const RawDescriptor *desc, const FormatOpts *opts,
	const char *fileName, const char *title);

} // namespace vexraw

#endif
