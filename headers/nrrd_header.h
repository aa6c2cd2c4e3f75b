/*
 * nrrd_header.h --
 *
 *	The NRRD header of Teem: a .nrrd whose data follow the header's
 *	first empty line, or a .nhdr naming its data file(s).
 */

#ifndef VEXRAW_NRRD_HEADER_H
#define VEXRAW_NRRD_HEADER_H

#include "byte_source.h"
#include "parsed_header.h"

namespace vexraw {

/*
 * Reads the header from the source's start to its first empty line or
 * its end. True with *out filled; false with *error.
 */
bool parseNrrdHeader(ByteSource &source, ParsedHeader *out, HeaderError *error);

} // namespace vexraw

#endif
