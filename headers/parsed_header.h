/*
 * parsed_header.h --
 *
 *	What a header parser gives back: the layout with the header's length,
 *	or an error record that the caller turns into a message naming the
 *	file and an errorCode "VEXRAW HEADER kind key".
 */

#ifndef VEXRAW_PARSED_HEADER_H
#define VEXRAW_PARSED_HEADER_H

#include <cstdint>
#include <string>

#include "../description/image_layout.h"

namespace vexraw {

struct ParsedHeader {
    ImageLayout layout;
    /*
     * The header's bytes in its stream (for FITS, up to the chosen HDU's
     * data): where attached samples start, lineSkip and dataOffset
     * counting on from there.
     */
    uint64_t headerBytes = 0;
    /*
     * The samples are in the header's own stream (MetaImage LOCAL, an
     * attached NRRD, FITS). When false and layout.dataFile and
     * layout.sliceFiles are empty, the data file is the one beside the
     * header that pairs with it by name (ENVI).
     */
    bool attached = false;
    /*
     * FITS: the HDU read (0: the primary) and how many whole HDU headers
     * follow it, so that the bytes beyond its padded data are told as
     * further HDUs, not as more samples.
     */
    int hdu = 0;
    int hdusAfter = 0;
};

struct HeaderError {
    HeaderKind kind = HeaderKind::NONE;
    std::string key;      /* the key the errorCode names */
    std::string message;  /* names the key and the value, not the file */
};

/* What the caller asks of a header beside the layout. */
struct HeaderRequest {
    int hdu = -1;         /* FITS: the HDU (0 = primary); -1: the first image */
};

} // namespace vexraw

#endif
