/*
 * nrrd_writer.cpp --
 *
 *	The NRRD header of Teem: a .nrrd with the samples after the empty
 *	line that ends it, or a .nhdr naming its data file. Channels are a
 *	first axis of kind vector, planes the last axis, the samples raw in
 *	the host's byte order as kept.
 */

#include "header_writers.h"

namespace vexraw {

namespace {

/* NRRD's type word of a pixel type. */
const char *nrrdType(int pixelType) {
    switch (pixelType) {
    case PIXEL_INT8: return "int8";
    case PIXEL_SHORT: return "uint16";
    case PIXEL_INT16: return "int16";
    case PIXEL_INT32: return "int32";
    case PIXEL_UINT32: return "uint32";
    case PIXEL_INT64: return "int64";
    case PIXEL_UINT64: return "uint64";
    case PIXEL_FLOAT: return "float";
    case PIXEL_DOUBLE: return "double";
    default: return "uint8";
    }
}

} // namespace

/*
 * nrrdHeader --
 *	The header, ending with an empty line when the samples follow it
 *	(no dataName) or with its data file line otherwise. The byte order is
 *	left out for single bytes, which have none.
 */
std::string nrrdHeader(const SavedImage &img, const std::string &dataName, SampleEncoding *enc) {
    *enc = SampleEncoding();
    enc->bigEndian = hostIsBigEndian();
    std::string sizes, kinds;
    auto axis = [&](int64_t size, const char *kind) {
	sizes += (sizes.empty() ? "" : " ") + std::to_string(size);
	kinds += std::string(kinds.empty() ? "" : " ") + kind;
    };
    if (img.nchan > 1) {
	axis(img.nchan, "vector");
    }
    axis(img.width, "domain");
    axis(img.height, "domain");
    if (img.depth > 1) {
	axis(img.depth, "domain");
    }
    const int dimension = 2 + (img.nchan > 1) + (img.depth > 1);
    std::string h = "NRRD0004\n";
    h += std::string("type: ") + nrrdType(img.pixelType) + "\n";
    h += "dimension: " + std::to_string(dimension) + "\n";
    h += "sizes: " + sizes + "\n";
    h += "kinds: " + kinds + "\n";
    if (pixelTypeBytes(img.pixelType) > 1) {
	h += std::string("endian: ") + (enc->bigEndian ? "big" : "little") + "\n";
    }
    h += "encoding: raw\n";
    h += dataName.empty() ? std::string("\n") : "data file: " + dataName + "\n";
    return h;
}

} // namespace vexraw
