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
    // Serves NONE and also a value outside the enumeration, so the result is never null.
    return "none";
}

namespace {
// The order matters: storeChoice takes the first word the option's text is a prefix of, so an
// empty -interleave means pixel.
const CodeWord interleaveList[] = {
    {"pixel", static_cast<int32_t>(Interleave::PIXEL)},
    {"line", static_cast<int32_t>(Interleave::LINE)},
    {"band", static_cast<int32_t>(Interleave::BAND)},
};
} // namespace

// The count must match interleaveList; storePlanesAndBands also indexes words 0 to 2 directly.
const CodeWords interleaveWords = {interleaveList, 3};

const char *interleaveText(Interleave interleave) {
    for (const CodeWord &word : interleaveList) {
	if (word.code == static_cast<int32_t>(interleave)) {
	    return word.text;
	}
    }
    // A code not in the list reads as pixel.
    return interleaveList[0].text;
}

} // namespace vexraw
