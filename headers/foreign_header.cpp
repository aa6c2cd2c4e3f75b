/*
 * foreign_header.cpp --
 *
 *	The choice of parser by header kind.
 */

#include "foreign_header.h"

#include "envi_header.h"
#include "fits_header.h"
#include "header_text.h"
#include "metaimage_header.h"
#include "nrrd_header.h"

namespace vexraw {

// Hands the source to the one parser for the kind and passes its result back unchanged. The
// request goes to the FITS parser alone, which uses it to choose the HDU; kinds with no parser
// here end in an error.
bool parseForeignHeader(HeaderKind kind, ByteSource &source, const HeaderRequest &request,
	ParsedHeader *out, HeaderError *error) {
    switch (kind) {
    case HeaderKind::METAIMAGE:
	return parseMetaImageHeader(source, out, error);
    case HeaderKind::ENVI:
	return parseEnviHeader(source, out, error);
    case HeaderKind::NRRD:
	return parseNrrdHeader(source, out, error);
    case HeaderKind::FITS:
	return parseFitsHeader(source, request, out, error);
    case HeaderKind::RAW:
    // These leave the switch for the error below instead of returning.
    case HeaderKind::NONE:
	break;
    }
    return headerError(error, kind, "header",
	    std::string("no parser here for a header of kind ") + headerKindText(kind));
}

} // namespace vexraw
