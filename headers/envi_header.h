/*
 * envi_header.h --
 *
 *	The ENVI header: name.hdr beside the data file, which it does not
 *	name (the caller pairs the two by name).
 */

#ifndef VEXRAW_ENVI_HEADER_H
#define VEXRAW_ENVI_HEADER_H

#include "byte_source.h"
#include "parsed_header.h"

namespace vexraw {

/* Reads the whole header. True with *out filled; false with *error. */
bool parseEnviHeader(ByteSource &source, ParsedHeader *out, HeaderError *error);

} // namespace vexraw

#endif
