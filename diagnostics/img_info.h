/*
 * img_info.h --
 *
 *	The ten-line image report written under -verbose.
 */

#ifndef VEXRAW_IMG_INFO_H
#define VEXRAW_IMG_INFO_H

#include "../description/format_opts.h"
#include "../description/image_layout.h"
#include "../description/raw_header.h"

namespace vexraw {

void printImgInfo(const RawDescriptor *desc, const FormatOpts *opts,
	const char *fileName, const char *title);

/*
 * The same ten lines for a file with another program's header: the
 * title line names the kind ("Reading image: scan.mhd (metaimage
 * header)"), the others give the header's stored type and byte order.
 */
void printHeaderInfo(const ImageLayout &layout, const FormatOpts *opts, const char *fileName,
	const char *title);

} // namespace vexraw

#endif
