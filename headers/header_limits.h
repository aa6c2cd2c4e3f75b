/*
 * header_limits.h --
 *
 *	The bounds within which the header parsers work, in one place: a
 *	damaged or hostile header costs at most this much reading and memory
 *	before it is refused.
 */

#ifndef VEXRAW_HEADER_LIMITS_H
#define VEXRAW_HEADER_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace vexraw {

/* Bytes of one text header, or of one FITS HDU's header blocks. */
constexpr uint64_t MAX_HEADER_BYTES = 1u << 20;

/* HDUs of a FITS file walked in search of the one asked for. */
constexpr int MAX_FITS_HDUS = 1000;

/* FITS's own bound on NAXIS. */
constexpr int MAX_FITS_AXES = 999;

/* Axes of a NRRD (Teem's own bound) and of a MetaImage header. */
constexpr int MAX_AXES = 16;

/* Files named by a LIST or a %d pattern. */
constexpr int64_t MAX_SLICE_FILES = 65536;

/* Field width of a %d pattern's conversion. */
constexpr int MAX_PATTERN_WIDTH = 32;

/* Characters of a header value shown in a message; longer ones are cut. */
constexpr size_t MAX_SHOWN_VALUE = 80;

/* Bytes detectHeaderKind looks at. */
constexpr size_t DETECT_BYTES = 512;

/* FITS's record: headers and data are padded to whole ones. */
constexpr uint64_t FITS_BLOCK = 2880;
constexpr size_t FITS_CARD = 80;

} // namespace vexraw

#endif
