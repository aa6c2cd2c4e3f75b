/*
 * raw_header_writer.cpp --
 *
 *	This project's own seven-line RAW header before the samples of one
 *	plane, rows top-down, in the host's byte order.
 */

#include "header_writers.h"

namespace vexraw {

/*
 * rawSaveRefusal --
 *	A RAW header names float, short and byte samples, of 1 or 3
 *	channels (4 of bytes), and one plane.
 */
std::string rawSaveRefusal(const SavedImage &img) {
    const int t = img.pixelType;
    if (t != PIXEL_FLOAT && t != PIXEL_SHORT && t != PIXEL_BYTE) {
	return std::string("a RAW header cannot name ") + pixelTypeText(t)
		+ " samples (it names float, short and byte)";
    }
    if (!(img.nchan == 1 || img.nchan == 3 || (img.nchan == 4 && t == PIXEL_BYTE))) {
	return "a RAW header cannot name " + std::to_string(img.nchan)
		+ " channels (it names 1 or 3, or 4 of bytes)";
    }
    if (img.depth > 1) {
	return "a RAW header cannot name " + std::to_string(img.depth)
		+ " planes (it names one: save one with -plane K)";
    }
    return "";
}

/* rawSaveHeader -- The seven lines, as the format's writer words them. */
std::string rawSaveHeader(const SavedImage &img, const std::string &, SampleEncoding *enc) {
    *enc = SampleEncoding();
    enc->bigEndian = hostIsBigEndian();
    std::string h = "Magic=RAW\n";
    h += "Width=" + std::to_string(img.width) + "\n";
    h += "Height=" + std::to_string(img.height) + "\n";
    h += "NumChan=" + std::to_string(img.nchan) + "\n";
    h += std::string("ByteOrder=") + byteOrderText(enc->bigEndian ? ORDER_MOTOROLA : ORDER_INTEL)
	    + "\n";
    h += std::string("ScanOrder=") + scanOrderText(SCAN_TOP_DOWN) + "\n";
    h += std::string("PixelType=") + pixelTypeText(img.pixelType) + "\n";
    return h;
}

} // namespace vexraw
