/*
 * metaimage_writer.cpp --
 *
 *	The MetaImage header of ITK's MetaIO: a .mha with the samples after
 *	ElementDataFile = LOCAL, or a .mhd naming its data file. Planes are
 *	the third dimension, channels ElementNumberOfChannels, the samples in
 *	the host's byte order as kept.
 */

#include "header_writers.h"
#include "saved_geometry.h"

namespace vexraw {

namespace {

/* MetaIO's element type of a pixel type. */
const char *elementType(int pixelType) {
    switch (pixelType) {
    case PIXEL_INT8: return "MET_CHAR";
    case PIXEL_SHORT: return "MET_USHORT";
    case PIXEL_INT16: return "MET_SHORT";
    case PIXEL_INT32: return "MET_INT";
    case PIXEL_UINT32: return "MET_UINT";
    case PIXEL_INT64: return "MET_LONG_LONG";
    case PIXEL_UINT64: return "MET_ULONG_LONG";
    case PIXEL_FLOAT: return "MET_FLOAT";
    case PIXEL_DOUBLE: return "MET_DOUBLE";
    default: return "MET_UCHAR";
    }
}

} // namespace

/*
 * metaImageHeader --
 *	The header lines, ElementDataFile last as MetaIO requires: LOCAL
 *	without dataName. Samples in the host's order, planes in turn. The
 *	loaded file's Offset and ElementSpacing where it gave them (MetaIO
 *	names no units).
 */
std::string metaImageHeader(const SavedImage &img, const std::string &dataName,
	SampleEncoding *enc) {
    *enc = SampleEncoding();
    enc->bigEndian = hostIsBigEndian();
    const bool volume = img.depth > 1;
    std::string h = "ObjectType = Image\n";
    h += std::string("NDims = ") + (volume ? "3" : "2") + "\n";
    h += "DimSize = " + std::to_string(img.width) + " " + std::to_string(img.height);
    if (volume) {
	h += " " + std::to_string(img.depth);
    }
    h += "\n";
    if (img.nchan > 1) {
	h += "ElementNumberOfChannels = " + std::to_string(img.nchan) + "\n";
    }
    const int axes = savedAxes(img);
    auto line = [&h](const char *key, const std::vector<double> &values) {
	if (!values.empty()) {
	    h += std::string(key) + " =";
	    for (double v : values) {
		h += " " + headerNumber(v);
	    }
	    h += "\n";
	}
    };
    line("Offset", savedOrigin(img, axes, enc->bottomFirst));
    line("ElementSpacing", savedSpacing(img, axes));
    h += std::string("ElementType = ") + elementType(img.pixelType) + "\n";
    h += "BinaryData = True\n";
    h += std::string("BinaryDataByteOrderMSB = ") + (enc->bigEndian ? "True" : "False") + "\n";
    h += "CompressedData = False\n";
    h += "ElementDataFile = " + (dataName.empty() ? std::string("LOCAL") : dataName) + "\n";
    return h;
}

} // namespace vexraw
