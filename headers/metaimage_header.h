/*
 * metaimage_header.h --
 *
 *	The MetaImage header of ITK's MetaIO: a .mhd beside its data file,
 *	or a .mha whose samples follow the header.
 */

#ifndef VEXRAW_METAIMAGE_HEADER_H
#define VEXRAW_METAIMAGE_HEADER_H

#include "byte_source.h"
#include "parsed_header.h"

namespace vexraw {

/*
 * Reads the header from the source's start up to ElementDataFile (and the
 * file names of a LIST). True with *out filled; false with *error.
 */
bool parseMetaImageHeader(ByteSource &source, ParsedHeader *out, HeaderError *error);

} // namespace vexraw

#endif
