/*
 * header_detect.h --
 *
 *	Which kind of header a file starts with, told by its content alone,
 *	never by its name.
 */

#ifndef VEXRAW_HEADER_DETECT_H
#define VEXRAW_HEADER_DETECT_H

#include <cstddef>

#include "../description/image_layout.h"

namespace vexraw {

/*
 * The kind of the header that the first n bytes of a file begin (at most
 * DETECT_BYTES of them are looked at): NRRD's magic NRRD000N, FITS's
 * "SIMPLE  =" card, ENVI's first line "ENVI", a MetaImage key line such
 * as "ObjectType =" or "NDims =", or this project's "Magic=RAW". NONE
 * for anything else.
 */
HeaderKind detectHeaderKind(const unsigned char *bytes, size_t n);

} // namespace vexraw

#endif
