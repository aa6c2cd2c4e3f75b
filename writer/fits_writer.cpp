/*
 * fits_writer.cpp --
 *
 *	The primary header of a FITS file: 80-character cards in 2880-byte
 *	blocks, big-endian samples after it, padded with zeros to a whole
 *	block. Unsigned 16-, 32- and 64-bit samples are stored signed with
 *	BZERO 2^15, 2^31, 2^63 and signed bytes unsigned with BZERO -128, each
 *	the inversion of the top bit. The channels of each plane, then the
 *	planes, are NAXIS3, as astropy's cubes (planes x rows x columns) give
 *	them; rows go bottom first, as FITS shows its first row at the
 *	bottom.
 */

#include "header_writers.h"
#include "saved_geometry.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>

namespace vexraw {

namespace {

/* The bytes of a FITS block, of its header and its data alike. */
constexpr size_t FITS_BLOCK = 2880;
constexpr size_t CARD = 80;

/* A card whose value is right-justified in columns 11 to 30, as fixed format asks. */
std::string card(const char *key, const std::string &value) {
    char text[CARD + 1];
    std::snprintf(text, sizeof text, "%-8.8s= %20s", key, value.c_str());
    std::string c(text);
    c.resize(CARD, ' ');
    return c;
}

/* A card of a string value, quoted from column 11, at least 8 characters, ' doubled. */
std::string stringCard(const std::string &key, const std::string &value) {
    std::string quoted;
    for (char c : value) {
	if (c < ' ' || c > '~') {
	    c = ' ';
	}
	quoted += c == '\'' ? "''" : std::string(1, c);
    }
    quoted.resize(std::min<size_t>(quoted.size(), 66));
    if (quoted.size() < 8) {
	quoted.resize(8, ' ');
    }
    std::string c = key;
    c.resize(8, ' ');
    c += "= '" + quoted + "'";
    c.resize(CARD, ' ');
    return c;
}

/* A real as FITS writes it: its exponent an upper-case E. */
std::string fitsNumber(double v) {
    std::string text = headerNumber(v);
    for (char &c : text) {
	if (c == 'e') {
	    c = 'E';
	}
    }
    return text;
}

/*
 * The world coordinates of the image axes: CDELTn of the spacing, CRVALn
 * of the origin at CRPIXn 1 (FITS counts pixels from 1), CUNITn of the
 * units, of rows stored bottom first or not. The third axis only where it holds the planes of one channel:
 * of channels it has no spacing.
 */
std::string worldCards(const SavedImage &img, bool bottomFirst) {
    const int axes = img.nchan == 1 ? savedAxes(img) : 2;
    const std::vector<double> spacing = savedSpacing(img, axes);
    const std::vector<double> origin = spacing.empty() ? std::vector<double>()
	    : savedOrigin(img, axes, bottomFirst);
    const std::vector<std::string> units = savedUnits(img, axes);
    std::string h;
    for (int a = 0; a < axes; a++) {
	const std::string n = std::to_string(a + 1);
	const size_t i = static_cast<size_t>(a);
	if (!origin.empty()) {
	    h += card(("CRPIX" + n).c_str(), "1");
	    h += card(("CRVAL" + n).c_str(), fitsNumber(origin[i]));
	}
	if (!spacing.empty()) {
	    h += card(("CDELT" + n).c_str(), fitsNumber(spacing[i]));
	}
	if (!units.empty()) {
	    h += stringCard("CUNIT" + n, units[i]);
	}
    }
    return h;
}

struct Bitpix {
    int bitpix;
    const char *bzero;   /* the offset the top-bit inversion stands for, or null */
};

Bitpix bitpixOf(int pixelType) {
    switch (pixelType) {
    case PIXEL_INT8: return {8, "-128"};
    case PIXEL_SHORT: return {16, "32768"};
    case PIXEL_INT16: return {16, nullptr};
    case PIXEL_INT32: return {32, nullptr};
    case PIXEL_UINT32: return {32, "2147483648"};
    case PIXEL_INT64: return {64, nullptr};
    case PIXEL_UINT64: return {64, "9223372036854775808"};
    case PIXEL_FLOAT: return {-32, nullptr};
    case PIXEL_DOUBLE: return {-64, nullptr};
    default: return {8, nullptr};
    }
}

/*
 * The BLANK of a no-data value of an integer type: the stored integer,
 * its top bit inverted where BZERO stands for the inversion.
 */
long long storedBlank(int pixelType, double nodata) {
    switch (pixelType) {
    case PIXEL_SHORT: return static_cast<long long>(nodata) - 32768;
    case PIXEL_UINT32: return static_cast<long long>(nodata) - 2147483648LL;
    case PIXEL_UINT64:
	return static_cast<long long>(static_cast<uint64_t>(nodata) ^ (1ULL << 63));
    default: return static_cast<long long>(nodata);
    }
}

} // namespace

/*
 * fitsHeader --
 *	The primary HDU's header, padded to its block. NAXIS is 3 where there
 *	is more than one plane or channel. BLANK gives the no-data value of
 *	integer samples (FITS has none for floats, whose NaN is their own),
 *	but not of signed bytes: astropy fails to read BLANK under BZERO -128
 *	(it would put NaN into the integers it makes of them). Then the
 *	world coordinates of worldCards.
 */
std::string fitsHeader(const SavedImage &img, const std::string &, SampleEncoding *enc) {
    *enc = SampleEncoding();
    const Bitpix b = bitpixOf(img.pixelType);
    enc->order = DataOrder::PLANES_BAND;
    enc->bigEndian = true;
    enc->bottomFirst = true;
    enc->flipSignBit = b.bzero != nullptr;
    enc->blockBytes = FITS_BLOCK;
    const int64_t images = img.depth * img.nchan;
    std::string h = card("SIMPLE", "T");
    h += card("BITPIX", std::to_string(b.bitpix));
    h += card("NAXIS", images > 1 ? "3" : "2");
    h += card("NAXIS1", std::to_string(img.width));
    h += card("NAXIS2", std::to_string(img.height));
    if (images > 1) {
	h += card("NAXIS3", std::to_string(images));
    }
    h += card("EXTEND", "T");
    if (b.bzero) {
	h += card("BSCALE", "1");
	h += card("BZERO", b.bzero);
    }
    if (img.hasNodata && b.bitpix > 0 && img.pixelType != PIXEL_INT8) {
	h += card("BLANK", std::to_string(storedBlank(img.pixelType, img.nodata)));
    }
    h += worldCards(img, enc->bottomFirst);
    std::string end = "END";
    end.resize(CARD, ' ');
    h += end;
    h.resize((h.size() + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK, ' ');
    return h;
}

} // namespace vexraw
