/*
 * fits_header.cpp --
 *
 *	FITS: each HDU's data size from BITPIX, NAXISn, PCOUNT and GCOUNT,
 *	padded to a whole block, gives where the next HDU starts, so that a
 *	walk reads nothing but header blocks. The data are big-endian and
 *	their first row is the bottom of the picture. Offset-binary unsigned
 *	integers (BZERO 32768, 2^31, 2^63) and signed bytes (BZERO -128)
 *	become their own pixel types with the top bit inverted.
 */

#include "fits_header.h"

#include <cstring>

#include "header_limits.h"
#include "header_text.h"

namespace vexraw {

namespace {

constexpr HeaderKind KIND = HeaderKind::FITS;

using Cards = std::vector<std::pair<std::string, std::string>>;

/* What the walk needs of one HDU. */
struct Hdu {
    int index = 0;
    std::string xtension;           /* empty for the primary */
    int64_t bitpix = 0, naxis = 0, pcount = 0, gcount = 1;
    std::vector<int64_t> naxes;
    bool groups = false, zimage = false;
    uint64_t dataStart = 0, dataBytes = 0;
    Cards cards;
};

/*
 *----------------------------------------------------------------------
 * parseCard --
 *	One card's keyword and value: after "= " a quoted string (its ''
 *	standing for ', trailing blanks dropped) or the text before a "/"
 *	comment; a card without "= " (COMMENT, HISTORY, blank) gives the
 *	rest of its text.
 *----------------------------------------------------------------------
 */
std::pair<std::string, std::string> parseCard(const char *card) {
    std::string key(trim(std::string_view(card, 8)));
    std::string_view rest(card + 8, FITS_CARD - 8);
    if (rest.substr(0, 2) != "= ") {
	return {key, std::string(trim(rest))};
    }
    rest.remove_prefix(2);
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') {
	i++;
    }
    if (i < rest.size() && rest[i] == '\'') {
	std::string s;
	for (i++; i < rest.size(); i++) {
	    if (rest[i] == '\'') {
		if (i + 1 < rest.size() && rest[i + 1] == '\'') {
		    s += '\'';
		    i++;
		    continue;
		}
		break;
	    }
	    s += rest[i];
	}
	while (!s.empty() && s.back() == ' ') {
	    s.pop_back();
	}
	return {key, s};
    }
    const size_t slash = rest.find('/', i);
    return {key, std::string(trim(rest.substr(i, slash == std::string_view::npos ? slash : slash - i)))};
}

const std::string *lookup(const Cards &cards, std::string_view key) {
    for (const auto &c : cards) {
	if (c.first == key) {
	    return &c.second;
	}
    }
    return nullptr;
}

/* A number card: an integer or a real, Fortran's D exponent read as E. */
bool realCard(const Cards &cards, const char *key, double *out, bool *present, HeaderError *error) {
    const std::string *v = lookup(cards, key);
    *present = v != nullptr;
    if (!v) {
	return true;
    }
    std::string text = *v;
    for (char &c : text) {
	if (c == 'D' || c == 'd') {
	    c = 'E';
	}
    }
    if (!parseDouble(text, out)) {
	return invalidValue(error, KIND, key, *v, "must be a number");
    }
    return true;
}

bool intCard(const Cards &cards, const std::string &key, bool required, int64_t lo, int64_t hi,
	int64_t *out, HeaderError *error) {
    const std::string *v = lookup(cards, key);
    if (!v) {
	return required ? missingKey(error, KIND, key) : true;
    }
    if (!parseInt64(*v, lo, hi, out)) {
	return invalidValue(error, KIND, key, *v, integerRule(lo, hi));
    }
    return true;
}

bool logicalCard(const Cards &cards, const char *key) {
    const std::string *v = lookup(cards, key);
    return v && *v == "T";
}

enum Read { READ_HDU, READ_NONE, READ_FAILED };

/*
 *----------------------------------------------------------------------
 * readHdu --
 *	Reads the header blocks at offset up to the END card and the values
 *	that give the data's size. READ_NONE when no bytes are left there or
 *	the record is not an HDU (FITS allows other records after the last
 *	one); READ_FAILED with *error for a damaged header.
 *----------------------------------------------------------------------
 */
Read readHdu(ByteSource &source, uint64_t offset, Hdu *hdu, HeaderError *error) {
    char block[FITS_BLOCK];
    uint64_t at = offset;
    bool ended = false;
    while (!ended) {
	if (at - offset + FITS_BLOCK > MAX_HEADER_BYTES) {
	    headerError(error, KIND, "header",
		    "header of HDU " + std::to_string(hdu->index) + " longer than "
			    + std::to_string(MAX_HEADER_BYTES) + " bytes");
	    return READ_FAILED;
	}
	const int64_t got = source.read(at, block, FITS_BLOCK);
	if (got < 0) {
	    lineError(error, KIND, LineReader::READ_ERROR, at);
	    return READ_FAILED;
	}
	if (at == offset) {
	    const char *first = hdu->index == 0 ? "SIMPLE  = " : "XTENSION= ";
	    if (got < 10 || std::memcmp(block, first, 10) != 0) {
		if (hdu->index == 0) {
		    headerError(error, KIND, "SIMPLE", "the file does not start with SIMPLE  = T");
		    return READ_FAILED;
		}
		return READ_NONE;
	    }
	}
	if (static_cast<uint64_t>(got) < FITS_BLOCK) {
	    headerError(error, KIND, "END",
		    "the file ends inside the header of HDU " + std::to_string(hdu->index)
			    + ", before its END card");
	    return READ_FAILED;
	}
	for (size_t c = 0; c < FITS_BLOCK; c += FITS_CARD) {
	    const char *card = block + c;
	    if (std::memcmp(card, "END", 3) == 0
		    && std::string_view(card + 3, FITS_CARD - 3).find_first_not_of(' ')
			    == std::string_view::npos) {
		ended = true;
		break;
	    }
	    hdu->cards.push_back(parseCard(card));
	}
	at += FITS_BLOCK;
    }
    hdu->dataStart = at;

    const Cards &cards = hdu->cards;
    if (hdu->index == 0) {
	if (cards.front().second != "T") {
	    invalidValue(error, KIND, "SIMPLE", cards.front().second, "must be T");
	    return READ_FAILED;
	}
	hdu->groups = logicalCard(cards, "GROUPS");
    } else {
	hdu->xtension = cards.front().second;
	hdu->zimage = logicalCard(cards, "ZIMAGE");
    }
    if (!intCard(cards, "BITPIX", true, INT64_MIN, INT64_MAX, &hdu->bitpix, error)) {
	return READ_FAILED;
    }
    const int64_t b = hdu->bitpix;
    if (b != 8 && b != 16 && b != 32 && b != 64 && b != -32 && b != -64) {
	invalidValue(error, KIND, "BITPIX", *lookup(cards, "BITPIX"),
		"must be 8, 16, 32, 64, -32, or -64");
	return READ_FAILED;
    }
    if (!intCard(cards, "NAXIS", true, 0, MAX_FITS_AXES, &hdu->naxis, error)) {
	return READ_FAILED;
    }
    for (int64_t i = 1; i <= hdu->naxis; i++) {
	int64_t n = 0;
	if (!intCard(cards, "NAXIS" + std::to_string(i), true, 0, MAX_HEADER_SIZE, &n, error)) {
	    return READ_FAILED;
	}
	hdu->naxes.push_back(n);
    }
    const bool counts = hdu->index > 0 || hdu->groups;
    if (!intCard(cards, "PCOUNT", hdu->index > 0, counts ? 0 : INT64_MIN, MAX_HEADER_SIZE,
		&hdu->pcount, error)
	    || !intCard(cards, "GCOUNT", hdu->index > 0, counts ? 0 : INT64_MIN, MAX_HEADER_SIZE,
		    &hdu->gcount, error)) {
	return READ_FAILED;
    }
    if (!counts) {
	hdu->pcount = 0;
	hdu->gcount = 1;
    }

    /* Random groups leave NAXIS1 (0) out of the product. */
    uint64_t product = hdu->naxis > 0 ? 1 : 0;
    bool fits = true;
    for (int64_t i = (hdu->groups && hdu->naxis > 0 && hdu->naxes[0] == 0) ? 1 : 0;
	    i < hdu->naxis && fits; i++) {
	fits = checkedMul64(product, static_cast<uint64_t>(hdu->naxes[i]), &product);
    }
    if (hdu->naxis > 0) {
	fits = fits && checkedAdd64(product, static_cast<uint64_t>(hdu->pcount), &product)
		&& checkedMul64(product, static_cast<uint64_t>(hdu->gcount), &product);
    }
    fits = fits && checkedMul64(product, static_cast<uint64_t>((b < 0 ? -b : b) / 8), &hdu->dataBytes);
    if (!fits) {
	invalidValue(error, KIND, "NAXIS", *lookup(cards, "NAXIS"),
		"the data of HDU " + std::to_string(hdu->index) + " exceed "
			+ std::to_string(MAX_HEADER_SIZE) + " bytes");
	return READ_FAILED;
    }
    return READ_HDU;
}

/* Whether the default choice takes this HDU: data of an image, or a tile-compressed one. */
bool holdsImage(const Hdu &h) {
    if (h.index == 0) {
	return !h.groups && h.dataBytes > 0;
    }
    return (h.xtension == "IMAGE" && h.dataBytes > 0) || (h.xtension == "BINTABLE" && h.zimage);
}

/* Pixel type, unsigned and signed-byte conventions, BZERO, BSCALE and BLANK. */
bool sampleType(const Hdu &h, ImageLayout *l, HeaderError *error) {
    bool hasZero = false, hasScale = false;
    if (!realCard(h.cards, "BZERO", &l->bzero, &hasZero, error)
	    || !realCard(h.cards, "BSCALE", &l->bscale, &hasScale, error)) {
	return false;
    }
    const bool unit = l->bscale == 1.0;
    double offset = 0.0; /* the value the top-bit inversion adds */
    switch (h.bitpix) {
    case 8:
	l->pixelType = PIXEL_BYTE;
	if (unit && l->bzero == -128.0) {
	    l->pixelType = PIXEL_INT8;
	    offset = -128.0;
	}
	break;
    case 16:
	l->pixelType = PIXEL_INT16;
	if (unit && l->bzero == 32768.0) {
	    l->pixelType = PIXEL_SHORT;
	    offset = 32768.0;
	}
	break;
    case 32:
	l->pixelType = PIXEL_INT32;
	if (unit && l->bzero == 2147483648.0) {
	    l->pixelType = PIXEL_UINT32;
	    offset = 2147483648.0;
	}
	break;
    case 64:
	l->pixelType = PIXEL_INT64;
	if (unit && l->bzero == 9223372036854775808.0) {
	    l->pixelType = PIXEL_UINT64;
	    offset = 9223372036854775808.0;
	}
	break;
    case -32:
	l->pixelType = PIXEL_FLOAT;
	break;
    default:
	l->pixelType = PIXEL_DOUBLE;
	break;
    }
    if (offset != 0.0) {
	l->flipSignBit = true;
	l->bzero = 0.0;
    }
    int64_t blank = 0;
    if (h.bitpix > 0 && lookup(h.cards, "BLANK")) {
	if (!intCard(h.cards, "BLANK", true, INT64_MIN, INT64_MAX, &blank, error)) {
	    return false;
	}
	l->hasNodata = true;
	l->nodata = static_cast<double>(blank) + offset;
    }
    return true;
}

/* CDELTn, CRVALn, CRPIXn and CUNITn of the image axes, where all of them are given. */
void geometry(const Hdu &h, int axes, ImageLayout *l) {
    std::vector<double> delta, value, pixel;
    std::vector<std::string> units;
    for (int i = 1; i <= axes; i++) {
	const std::string n = std::to_string(i);
	double d, v, p;
	const std::string *s;
	if ((s = lookup(h.cards, "CDELT" + n)) && parseDouble(*s, &d)) {
	    delta.push_back(d);
	}
	if ((s = lookup(h.cards, "CRVAL" + n)) && parseDouble(*s, &v)) {
	    value.push_back(v);
	}
	if ((s = lookup(h.cards, "CRPIX" + n)) && parseDouble(*s, &p)) {
	    pixel.push_back(p);
	}
	if ((s = lookup(h.cards, "CUNIT" + n))) {
	    units.push_back(*s);
	}
    }
    const size_t n = static_cast<size_t>(axes);
    if (delta.size() == n) {
	l->spacing = delta;
	if (value.size() == n && pixel.size() == n) {
	    /* The world coordinate of the first pixel (FITS counts pixels from 1). */
	    for (size_t i = 0; i < n; i++) {
		l->origin.push_back(value[i] - (pixel[i] - 1.0) * delta[i]);
	    }
	}
    }
    if (units.size() == n) {
	l->units = units;
    }
}

/* The layout of the chosen HDU, or the error that it is not an image read. */
bool layoutOf(const Hdu &h, ParsedHeader *out, HeaderError *error) {
    const std::string name = "HDU " + std::to_string(h.index);
    if (h.index > 0 && h.xtension == "BINTABLE" && h.zimage) {
	return headerError(error, KIND, "ZIMAGE", "tile-compressed images (" + name + ") are not read");
    }
    if (h.index > 0 && h.xtension != "IMAGE") {
	return invalidValue(error, KIND, "XTENSION", h.xtension, name + " is not an image");
    }
    if (h.groups) {
	return headerError(error, KIND, "GROUPS", "random groups (" + name + ") are not read");
    }
    if (h.naxis < 2) {
	return invalidValue(error, KIND, "NAXIS", *lookup(h.cards, "NAXIS"),
		"must be 2 or 3, further axes of size 1 allowed");
    }
    for (int64_t i = 0; i < h.naxis; i++) {
	const std::string key = "NAXIS" + std::to_string(i + 1);
	if (h.naxes[i] < 1) {
	    return invalidValue(error, KIND, key, *lookup(h.cards, key), integerRule(1, MAX_HEADER_SIZE));
	}
	if (i >= 3 && h.naxes[i] != 1) {
	    return invalidValue(error, KIND, key, *lookup(h.cards, key),
		    "axes beyond the third must be of size 1");
	}
    }
    ImageLayout &l = out->layout;
    l.kind = KIND;
    l.width = h.naxes[0];
    l.height = h.naxes[1];
    l.depth = h.naxis >= 3 ? h.naxes[2] : 1;
    l.nchan = 1;
    l.byteOrder = ORDER_MOTOROLA;
    l.scanOrder = SCAN_BOTTOM_UP;
    l.interleave = Interleave::PIXEL;
    if (!sampleType(h, &l, error)) {
	return false;
    }
    geometry(h, h.naxis >= 3 ? 3 : 2, &l);
    l.fields = h.cards;
    out->headerBytes = h.dataStart;
    out->attached = true;
    return true;
}

/* Where the HDU after h starts: after h's data padded to a block; false beyond 64 bits. */
bool nextHdu(const Hdu &h, uint64_t *offset) {
    uint64_t padded = 0;
    return checkedAdd64(h.dataBytes, FITS_BLOCK - 1, &padded)
	    && checkedAdd64(h.dataStart, padded / FITS_BLOCK * FITS_BLOCK, offset);
}

/*
 * The HDUs whose headers read whole after the one read, within the walk's
 * bound: a damaged one ends the count, since the HDU read stands alone.
 */
int countHdusAfter(ByteSource &source, const Hdu &read, int index) {
    const int64_t size = source.size();
    uint64_t offset = 0;
    int count = 0;
    Hdu h;
    h.dataStart = read.dataStart;
    h.dataBytes = read.dataBytes;
    while (index + count + 1 < MAX_FITS_HDUS && nextHdu(h, &offset)
	    && (size < 0 || offset < static_cast<uint64_t>(size))) {
	h = Hdu();
	h.index = index + count + 1;
	HeaderError ignored;
	if (readHdu(source, offset, &h, &ignored) != READ_HDU) {
	    break;
	}
	count++;
    }
    return count;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * parseFitsHeader --
 *	The walk over the HDUs, at most MAX_FITS_HDUS of them, each next one
 *	at the end of the last one's padded data (checked in 64 bits).
 *----------------------------------------------------------------------
 */
bool parseFitsHeader(ByteSource &source, const HeaderRequest &request, ParsedHeader *out,
	HeaderError *error) {
    *out = ParsedHeader();
    const int64_t size = source.size();
    uint64_t offset = 0;
    int index = 0;
    for (; index < MAX_FITS_HDUS; index++) {
	Hdu h;
	h.index = index;
	const Read r = readHdu(source, offset, &h, error);
	if (r == READ_FAILED) {
	    return false;
	}
	if (r == READ_NONE) {
	    break;
	}
	if (request.hdu == index || (request.hdu < 0 && holdsImage(h))) {
	    if (!layoutOf(h, out, error)) {
		return false;
	    }
	    out->hdu = index;
	    out->hdusAfter = countHdusAfter(source, h, index);
	    return true;
	}
	if (!nextHdu(h, &offset)) {
	    return headerError(error, KIND, "NAXIS",
		    "the data of HDU " + std::to_string(index) + " end beyond "
			    + std::to_string(MAX_HEADER_SIZE) + " bytes");
	}
	if (size >= 0 && offset >= static_cast<uint64_t>(size)) {
	    index++;
	    break;
	}
    }
    if (index == MAX_FITS_HDUS) {
	return headerError(error, KIND, "HDU",
		"no image within the first " + std::to_string(MAX_FITS_HDUS) + " HDUs");
    }
    if (request.hdu >= 0) {
	return headerError(error, KIND, "HDU",
		"no HDU " + std::to_string(request.hdu) + ": the file holds "
			+ (index == 1 ? std::string("HDU 0 only")
				      : "HDUs 0 to " + std::to_string(index - 1)));
    }
    return headerError(error, KIND, "HDU", "no HDU holds an image");
}

} // namespace vexraw
