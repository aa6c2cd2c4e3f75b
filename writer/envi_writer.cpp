/*
 * envi_writer.cpp --
 *
 *	The ENVI header: name.hdr beside its data file, band-interleaved by
 *	pixel (bip) so that a pixel's channels stay together as kept. The
 *	planes of a stack become bands too: each pixel holds its channels of
 *	plane 0, then of plane 1, and so on.
 */

#include "header_writers.h"
#include "saved_geometry.h"

#include <cmath>

namespace vexraw {

namespace {

/* ENVI's data type code of a pixel type; 0 for int8, which ENVI lacks. */
int enviDataType(int pixelType) {
    switch (pixelType) {
    case PIXEL_BYTE: return 1;
    case PIXEL_INT16: return 2;
    case PIXEL_INT32: return 3;
    case PIXEL_FLOAT: return 4;
    case PIXEL_DOUBLE: return 5;
    case PIXEL_SHORT: return 12;
    case PIXEL_UINT32: return 13;
    case PIXEL_INT64: return 14;
    case PIXEL_UINT64: return 15;
    default: return 0;
    }
}

/*
 * A band name inside ENVI's braces: a comma or a closing brace would end
 * it early, so they become a space.
 */
std::string bandName(std::string name) {
    for (char &c : name) {
	if (c == ',' || c == '}' || c == '{' || c == '\n' || c == '\r') {
	    c = ' ';
	}
    }
    return name;
}

} // namespace

/* enviRefusal -- ENVI names no signed bytes. */
std::string enviRefusal(const SavedImage &img) {
    if (enviDataType(img.pixelType) == 0) {
	return std::string("an ENVI header cannot name ") + pixelTypeText(img.pixelType)
		+ " samples";
    }
    return "";
}

/*
 * enviHeader --
 *	The header; dataName is not in it (ENVI pairs the files by name).
 *	depth x nchan bands; the band names and wavelengths only for one
 *	plane; the no-data value as data ignore value. ENVI's geometry is
 *	its map info, of a map projection: no spacing or origin is saved.
 */
std::string enviHeader(const SavedImage &img, const std::string &, SampleEncoding *enc) {
    *enc = SampleEncoding();
    enc->bigEndian = hostIsBigEndian();
    enc->order = DataOrder::ACROSS_PLANES;
    std::string h = "ENVI\n";
    h += "description = {vex::raw samples}\n";
    h += "samples = " + std::to_string(img.width) + "\n";
    h += "lines = " + std::to_string(img.height) + "\n";
    h += "bands = " + std::to_string(img.depth * img.nchan) + "\n";
    h += "header offset = 0\n";
    h += "file type = ENVI Standard\n";
    h += "data type = " + std::to_string(enviDataType(img.pixelType)) + "\n";
    h += "interleave = bip\n";
    h += std::string("byte order = ") + (enc->bigEndian ? "1" : "0") + "\n";
    if (img.hasNodata) {
	h += "data ignore value = " + headerNumber(img.nodata) + "\n";
    }
    if (savesBandNames(img)) {
	h += "band names = {";
	for (size_t i = 0; i < img.meta.bandNames.size(); i++) {
	    h += (i ? ", " : "") + bandName(img.meta.bandNames[i]);
	}
	h += "}\n";
    }
    if (savesWavelengths(img)) {
	h += "wavelength = {";
	for (size_t i = 0; i < img.meta.wavelengths.size(); i++) {
	    h += (i ? ", " : "") + headerNumber(img.meta.wavelengths[i]);
	}
	h += "}\n";
    }
    if (!img.meta.wavelengthUnits.empty()) {
	h += "wavelength units = " + bandName(img.meta.wavelengthUnits) + "\n";
    }
    return h;
}

} // namespace vexraw
