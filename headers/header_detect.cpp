/*
 * header_detect.cpp --
 *
 *	The content test of the header kinds.
 */

#include "header_detect.h"

#include <cstring>
#include <string_view>

#include "header_limits.h"
#include "header_text.h"

namespace vexraw {

namespace {

/* The keys ITK writes first, or a hand-written header may start with. */
const char *const metaImageKeys[] = {"ObjectType", "ObjectSubType", "NDims", "DimSize",
    "ElementType", "ElementSpacing", "ElementSize", "ElementNumberOfChannels",
    "ElementDataFile", "BinaryData", "BinaryDataByteOrderMSB", "ElementByteOrderMSB",
    "CompressedData", "HeaderSize", "TransformType"};

bool startsWith(std::string_view text, const char *prefix) {
    return text.substr(0, std::strlen(prefix)) == prefix;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * detectHeaderKind --
 *	Looks at the first line of the bytes (the first card for FITS).
 *	MetaImage's key is compared as its parser compares keys.
 *----------------------------------------------------------------------
 */
HeaderKind detectHeaderKind(const unsigned char *bytes, size_t n) {
    const std::string_view text(reinterpret_cast<const char *>(bytes), n < DETECT_BYTES ? n : DETECT_BYTES);
    if (text.size() >= 8 && startsWith(text, "NRRD000") && text[7] >= '1' && text[7] <= '9') {
	return HeaderKind::NRRD;
    }
    if (startsWith(text, "SIMPLE  =")) {
	return HeaderKind::FITS;
    }
    if (startsWith(text, "Magic=RAW")) {
	return HeaderKind::RAW;
    }
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos && text.size() == DETECT_BYTES) {
	return HeaderKind::NONE; /* no first line within the bytes looked at */
    }
    const std::string_view first = text.substr(0, nl);
    if (trim(first) == "ENVI") {
	return HeaderKind::ENVI;
    }
    const size_t eq = first.find('=');
    if (eq != std::string_view::npos) {
	for (const char *key : metaImageKeys) {
	    if (sameKey(first.substr(0, eq), key)) {
		return HeaderKind::METAIMAGE;
	    }
	}
    }
    return HeaderKind::NONE;
}

} // namespace vexraw
