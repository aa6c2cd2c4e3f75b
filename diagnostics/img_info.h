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

/*
 * Writes the report of one image to Tcl's standard output channel and
 * flushes it; does nothing when the interpreter has no such channel.
 */
void printImgInfo(const RawDescriptor *desc, const FormatOpts *opts,
	const char *fileName, const char *title);

} // namespace vexraw

#endif
