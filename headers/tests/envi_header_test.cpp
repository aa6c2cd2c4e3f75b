// The ENVI header: every data type, the interleaves, both byte orders,
// values in braces over several lines, the display and no-data keys, and
// each damaged-header class with its exact error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../header_limits.h"
#include "header_fixture.h"

using namespace vexraw;
using headertest::BadCase;
using headertest::parse;

namespace {

// A valid header of 7 x 5 samples and 4 bands, little more than the required keys. Lines in extra
// come last, so they can add a key or override one of these.
std::string envi(const std::string &type, const std::string &extra = "") {
    return "ENVI\nsamples = 7\nlines = 5\nbands = 4\ndata type = " + type + "\n" + extra;
}

// One header with mixed line ends, key case and spacing, so that the tolerance for each is tested
// together with the values.
TEST(EnviHeader, ReadsAHyperspectralHeaderWithBracedValuesOverSeveralLines) {
    const std::string header =
	"ENVI\r\n"
	"description = {\r\n  A cube written by a camera,\r\n  on two lines}\r\n"
	"samples = 640\nlines    = 480\nBANDS = 3\nheader offset = 1024\nfile type = ENVI Standard\n"
	"data type = 12\ninterleave = BIL\nbyte order = 1\n"
	"; a comment line\n"
	"default bands = {3, 2,\n 1}\n"
	"data ignore value = -9999\n"
	"band names = {\n red band, green band,\n blue band }\n"
	"wavelength units = Nanometers\n"
	"wavelength = { 650.5, 550,\n 450.25 }\n"
	"map info = {UTM, 1.000, 1.000, 500000.0, 4000000.0, 30.0, 15.0, 33, North, WGS-84, units=Meters}\n";
    const auto r = parse(HeaderKind::ENVI, header);
    ASSERT_TRUE(r.ok) << r.error.message;
    const ImageLayout &l = r.layout();
    EXPECT_EQ(l.kind, HeaderKind::ENVI);
    EXPECT_EQ(l.width, 640);
    EXPECT_EQ(l.height, 480);
    EXPECT_EQ(l.nchan, 3);
    EXPECT_EQ(l.depth, 1);
    EXPECT_EQ(l.pixelType, PIXEL_SHORT);
    EXPECT_EQ(l.interleave, Interleave::LINE);
    EXPECT_EQ(l.byteOrder, ORDER_MOTOROLA);
    EXPECT_EQ(l.dataOffset, 1024u);
    // The header counts bands from 1 and the layout from 0: {3, 2, 1} becomes {2, 1, 0}.
    EXPECT_EQ(l.defaultBands, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(l.hasNodata);
    EXPECT_EQ(l.nodata.number, -9999.0);
    EXPECT_EQ(l.bandNames, (std::vector<std::string>{"red band", "green band", "blue band"}));
    EXPECT_EQ(l.wavelengths, (std::vector<double>{650.5, 550, 450.25}));
    EXPECT_EQ(l.wavelengthUnits, "Nanometers");
    // The sixth and seventh items of "map info" are the pixel sizes, here 30 and 15; they differ
    // so that a swap of x and y would show.
    EXPECT_EQ(l.spacing, (std::vector<double>{30.0, 15.0}));
    // The single "units=Meters" item applies to both axes.
    EXPECT_EQ(l.units, (std::vector<std::string>{"Meters", "Meters"}));
    // Not attached and without a file name means that the caller pairs the data file with the
    // header by name.
    EXPECT_FALSE(r.parsed.attached);
    EXPECT_TRUE(l.dataFile.empty());
    // Fifteen "key = value" entries: the ENVI line and the ';' comment are not fields, and a value
    // over several lines is one field.
    ASSERT_EQ(l.fields.size(), 15u);
    EXPECT_EQ(l.fields[0].first, "description");
    // The raw field keeps its braces and line breaks, but loses the carriage returns and the
    // blanks that indent each line.
    EXPECT_EQ(l.fields[0].second, "{\nA cube written by a camera,\non two lines}");
    EXPECT_EQ(l.fields[2], (std::pair<std::string, std::string>{"lines", "480"}));
    // The whole text is consumed, with the carriage returns counted, unlike in the field values.
    EXPECT_EQ(r.parsed.headerBytes, header.size());
}

// Codes 6 and 9 are left out here because they are complex; the damaged headers below expect them
// to be refused.
TEST(EnviHeader, ReadsEveryDataTypeNotComplex) {
    struct Case { const char *code; int pixelType; };
    const Case cases[] = {
	{"1", PIXEL_BYTE}, {"2", PIXEL_INT16}, {"3", PIXEL_INT32}, {"4", PIXEL_FLOAT},
	{"5", PIXEL_DOUBLE}, {"12", PIXEL_SHORT}, {"13", PIXEL_UINT32}, {"14", PIXEL_INT64},
	{"15", PIXEL_UINT64},
    };
    for (const Case &c : cases) {
	const auto r = parse(HeaderKind::ENVI, envi(c.code));
	ASSERT_TRUE(r.ok) << c.code << ": " << r.error.message;
	EXPECT_EQ(r.layout().pixelType, c.pixelType) << c.code;
    }
}

// The first row gives neither key and so fixes the defaults: band sequential and little-endian.
// The fourth gives only the interleave, and BIP in capitals checks that case is ignored.
TEST(EnviHeader, ReadsEachInterleaveAndByteOrderWithTheirDefaults) {
    struct Case { const char *lines; Interleave interleave; int order; };
    const Case cases[] = {
	{"", Interleave::BAND, ORDER_INTEL},
	{"interleave = bsq\nbyte order = 0\n", Interleave::BAND, ORDER_INTEL},
	{"interleave = bil\nbyte order = 1\n", Interleave::LINE, ORDER_MOTOROLA},
	{"interleave = bip\n", Interleave::PIXEL, ORDER_INTEL},
	{"interleave = BIP\nbyte order = 1\n", Interleave::PIXEL, ORDER_MOTOROLA},
    };
    for (const Case &c : cases) {
	const auto r = parse(HeaderKind::ENVI, envi("4", c.lines));
	ASSERT_TRUE(r.ok) << c.lines << r.error.message;
	EXPECT_EQ(r.layout().interleave, c.interleave) << c.lines;
	EXPECT_EQ(r.layout().byteOrder, c.order) << c.lines;
	// Without their keys, the no-data flag and the default bands must stay unset, so a reader can
	// tell "absent" from a value.
	EXPECT_FALSE(r.layout().hasNodata);
	EXPECT_TRUE(r.layout().defaultBands.empty());
    }
}

// envi() already wrote samples = 7, so the 9 is the second one and must win. This is the opposite
// of the NRRD parser, where the first value counts.
TEST(EnviHeader, TakesTheLastOfAKeyGivenTwice) {
    const auto r = parse(HeaderKind::ENVI, envi("1", "samples = 9\ndefault bands = {4}\n"));
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().width, 9);
    EXPECT_EQ(r.layout().defaultBands, (std::vector<int>{3}));
}

// INT64_MAX, the upper bound quoted in the range messages.
const std::string big = "9223372036854775807";
// Each row has a label, the header text, the key the error must name and the exact message, so
// changing the wording of an error means changing it here. The fuzz row gives its length of 73
// because the text holds zero bytes, at which a plain C string would end; its literal is split
// before the "6" because the \x17 escape would otherwise take that digit in. In the overflow row,
// 2^32 x 2^32 x 2 is 2^65 bytes, though each size by itself is in range.
const BadCase damaged[] = {
    {"not ENVI", "ENVY\nsamples = 1\n", "header", "the first line is \"ENVY\", not ENVI"},
    {"empty", "", "header", "the header is empty, not ENVI"},
    {"missing samples", "ENVI\nlines = 5\nbands = 1\ndata type = 1\n", "samples",
	"missing required key \"samples\""},
    {"missing lines", "ENVI\nsamples = 5\nbands = 1\ndata type = 1\n", "lines",
	"missing required key \"lines\""},
    {"missing bands", "ENVI\nsamples = 5\nlines = 1\ndata type = 1\n", "bands",
	"missing required key \"bands\""},
    {"missing data type", "ENVI\nsamples = 5\nlines = 1\nbands = 1\n", "data type",
	"missing required key \"data type\""},
    {"samples zero", "ENVI\nsamples = 0\nlines = 5\nbands = 1\ndata type = 1\n", "samples",
	"invalid samples \"0\": must be an integer from 1 to " + big},
    {"lines not a number", "ENVI\nsamples = 5\nlines = five\nbands = 1\ndata type = 1\n", "lines",
	"invalid lines \"five\": must be an integer from 1 to " + big},
    {"complex float", envi("6"), "data type", "invalid data type \"6\": complex samples are not read"},
    {"complex double", envi("9"), "data type", "invalid data type \"9\": complex samples are not read"},
    {"unknown data type", envi("7"), "data type",
	"invalid data type \"7\": must be 1, 2, 3, 4, 5, 12, 13, 14, or 15"},
    {"unknown interleave", envi("1", "interleave = bsp\n"), "interleave",
	"invalid interleave \"bsp\": must be bsq, bil, or bip"},
    {"byte order 2", envi("2", "byte order = 2\n"), "byte order", "invalid byte order \"2\": must be 0 or 1"},
    {"negative header offset", envi("2", "header offset = -4\n"), "header offset",
	"invalid header offset \"-4\": must be an integer from 0 to " + big},
    {"default band 0", envi("1", "default bands = {0}\n"), "default bands",
	"invalid default bands \"{0}\": must be 1 or 3 band numbers from 1 to 4"},
    {"default band beyond bands", envi("1", "default bands = {1, 2, 5}\n"), "default bands",
	"invalid default bands \"{1, 2, 5}\": must be 1 or 3 band numbers from 1 to 4"},
    {"two default bands", envi("1", "default bands = {1, 2}\n"), "default bands",
	"invalid default bands \"{1, 2}\": must be 1 or 3 band numbers from 1 to 4"},
    {"ignore value not a number", envi("1", "data ignore value = none\n"), "data ignore value",
	"invalid data ignore value \"none\": must be a number"},
    {"wavelength not numbers", envi("1", "wavelength = {400, blue}\n"), "wavelength",
	"invalid wavelength \"{400, blue}\": must be a list of numbers"},
    {"unterminated braces", envi("1", "band names = {a,\nb,\n"), "band names",
	"unterminated value of \"band names\": no \"}\" before the end of the header"},
    {"line without =", envi("1", "just words\n"), "header",
	"invalid line \"just words\": must be key = value"},
    {"line without a key", envi("1", "= {3, 4\n"), "header",
	"invalid line \"= {3, 4\": must be key = value"},
    // The input fuzz_headers found: an unterminated value under an empty key.
    {"fuzz empty key of an unterminated value",
	std::string("ENVI\ndescription = {\n a cube}\nsamp$le\x94s = 2\nlines\0\0\x7f\xfeqf\x17" "6 = 2\n= {3= {40A,",
		73), "header", "invalid line \"= {3= {40A,\": must be key = value"},
    {"sizes overflow", "ENVI\nsamples = 4294967296\nlines = 4294967296\nbands = 2\ndata type = 1\n",
	"samples", "invalid samples \"4294967296\": samples x lines x bands x 1 bytes with the header "
	"offset exceed " + big},
    {"header too long", envi("1", "description = {" + std::string(MAX_HEADER_BYTES, 'd') + "}\n"),
	"header", "header longer than 1048576 bytes"},
};
// Runs the table against the ENVI parser under its own suite name.
DAMAGED_HEADERS(EnviDamaged, HeaderKind::ENVI, damaged);

} // namespace
