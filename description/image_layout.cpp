/*
 * image_layout.cpp --
 *
 *	The words that name a layout's header kind and interleave.
 */

#include "image_layout.h"

namespace vexraw {

const char *headerKindText(HeaderKind kind) {
    switch (kind) {
    case HeaderKind::RAW:
	return "raw";
    case HeaderKind::METAIMAGE:
	return "metaimage";
    case HeaderKind::ENVI:
	return "envi";
    case HeaderKind::NRRD:
	return "nrrd";
    case HeaderKind::FITS:
	return "fits";
    case HeaderKind::NONE:
	break;
    }
    return "none";
}

const char *interleaveText(Interleave interleave) {
    switch (interleave) {
    case Interleave::LINE:
	return "line";
    case Interleave::BAND:
	return "band";
    case Interleave::PIXEL:
	break;
    }
    return "pixel";
}

} // namespace vexraw
