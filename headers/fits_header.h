/*
 * fits_header.h --
 *
 *	The FITS header: 80-character cards in 2880-byte blocks, one header
 *	per HDU (the primary, then the extensions), each HDU's data after
 *	its header.
 */

#ifndef VEXRAW_FITS_HEADER_H
#define VEXRAW_FITS_HEADER_H

#include "byte_source.h"
#include "parsed_header.h"

namespace vexraw {

/*
 * Walks the HDUs, reading their header blocks only, to the one that
 * request.hdu names (0: the primary) or, for -1, the first that holds an
 * image. True with *out filled (every card of that HDU in fields); false
 * with *error.
 */
bool parseFitsHeader(ByteSource &source, const HeaderRequest &request, ParsedHeader *out,
	HeaderError *error);

} // namespace vexraw

#endif
