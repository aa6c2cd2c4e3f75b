/*
 * nrrd_writer.cpp --
 *
 *	The NRRD header of Teem: a .nrrd with the samples after the empty
 *	line that ends it, or a .nhdr naming its data file. Channels are a
 *	first axis of kind vector, planes the last axis, the samples raw in
 *	the host's byte order as kept.
 */

#include "header_writers.h"
#include "saved_geometry.h"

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

/* The words of a units field, each in double quotes (a quote in a unit becomes a '). */
std::string quotedWords(const std::vector<std::string> &words) {
    std::string text;
    for (std::string w : words) {
	for (char &c : w) {
	    if (c == '"' || c == '\n' || c == '\r') {
		c = '\'';
	    }
	}
	text += (text.empty() ? "\"" : " \"") + w + "\"";
    }
    return text;
}

/*
 * The geometry fields: with an origin a space of the image axes, its
 * directions along them (none for the channels' axis), the origin and the
 * space's units; without one the per-axis spacings and units (nan and ""
 * for the channels' axis). Rows are stored bottom first or not.
 */
std::string geometryFields(const SavedImage &img, bool bottomFirst) {
    const int axes = savedAxes(img);
    const std::vector<double> spacing = savedSpacing(img, axes);
    const std::vector<double> origin = savedOrigin(img, axes, bottomFirst);
    const std::vector<std::string> units = savedUnits(img, axes);
    const bool vector = img.nchan > 1;
    std::string h;
    if (!spacing.empty() && !origin.empty()) {
	h += "space dimension: " + std::to_string(axes) + "\n";
	h += std::string("space directions:") + (vector ? " none" : "");
	for (int a = 0; a < axes; a++) {
	    h += " (";
	    for (int b = 0; b < axes; b++) {
		h += (b ? "," : "") + headerNumber(a == b ? spacing[static_cast<size_t>(a)] : 0.0);
	    }
	    h += ")";
	}
	h += "\nspace origin: (";
	for (int a = 0; a < axes; a++) {
	    h += (a ? "," : "") + headerNumber(origin[static_cast<size_t>(a)]);
	}
	h += ")\n";
	if (!units.empty()) {
	    h += "space units: " + quotedWords(units) + "\n";
	}
	return h;
    }
    if (!spacing.empty()) {
	h += std::string("spacings:") + (vector ? " nan" : "");
	for (double v : spacing) {
	    h += " " + headerNumber(v);
	}
	h += "\n";
    }
    if (!units.empty()) {
	std::vector<std::string> all = units;
	if (vector) {
	    all.insert(all.begin(), "");
	}
	h += "units: " + quotedWords(all) + "\n";
    }
    return h;
}

} // namespace

/*
 * nrrdHeader --
 *	The header, ending with an empty line when the samples follow it
 *	(no dataName) or with its data file line otherwise. The byte order is
 *	left out for single bytes, which have none. The loaded file's
 *	geometry as geometryFields writes it.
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
    h += geometryFields(img, enc->bottomFirst);
    if (pixelTypeBytes(img.pixelType) > 1) {
	h += std::string("endian: ") + (enc->bigEndian ? "big" : "little") + "\n";
    }
    h += "encoding: raw\n";
    h += dataName.empty() ? std::string("\n") : "data file: " + dataName + "\n";
    return h;
}

} // namespace vexraw
