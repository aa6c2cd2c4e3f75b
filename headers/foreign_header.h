/*
 * foreign_header.h --
 *
 *	One entry to the parsers of the headers other programs write.
 */

#ifndef VEXRAW_FOREIGN_HEADER_H
#define VEXRAW_FOREIGN_HEADER_H

#include "byte_source.h"
#include "parsed_header.h"

namespace vexraw {

/*
 * Parses the source as a header of the kind: METAIMAGE, ENVI, NRRD or
 * FITS. True with *out filled; false with *error (also for RAW, whose
 * header description/raw_header.cpp reads, and NONE).
 */
bool parseForeignHeader(HeaderKind kind, ByteSource &source, const HeaderRequest &request,
	ParsedHeader *out, HeaderError *error);

} // namespace vexraw

#endif
