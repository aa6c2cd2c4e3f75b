// The FITS header: every BITPIX, the unsigned and signed-byte BZERO
// conventions, BLANK, cubes, extensions and the HDU walk and choice, the
// cards as fields, and each damaged-header class with its exact error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../header_limits.h"
#include "header_fixture.h"

using namespace vexraw;
using headertest::BadCase;
using headertest::parse;

namespace {

// A card "KEY     = value" of 80 characters, the value right-aligned to column 30.
std::string card(const std::string &key, const std::string &value, const std::string &comment = "") {
    // The key must be at most 8 characters, as the padding is 8 minus its length. With "= " the
    // value then starts at column 11.
    std::string c = key + std::string(8 - key.size(), ' ') + "= ";
    // Strings, known by their opening quote, are padded on the right, and numbers and logicals on
    // the left. Both fill 20 columns; a longer value is left as it is.
    const std::string v = value[0] == '\'' ? value + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ')
					   : std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    c += v;
    if (!comment.empty()) {
	c += " / " + comment;
    }
    // Fills up a short card and cuts a long one. Cards have no separator, so a wrong length would
    // shift every card after it.
    c.resize(80, ' ');
    return c;
}

// A card without "= ", such as COMMENT, HISTORY or END.
std::string text(const std::string &t) {
    std::string c = t;
    c.resize(80, ' ');
    return c;
}

// An HDU: the cards, END, blanks to a whole block; the data, zeros to a whole block.
std::string hdu(const std::vector<std::string> &cards, const std::string &data = "") {
    std::string s;
    for (const auto &c : cards) {
	s += c;
    }
    s += text("END");
    // Rounds up to blocks of 2880 bytes, which hold 36 cards of 80: 80 bytes become 2880, 2880
    // stay as they are and 2960 become 5760.
    s.resize((s.size() + 2879) / 2880 * 2880, ' ');
    std::string d = data;
    // Empty data stay empty, so an HDU without data is its header blocks alone.
    d.resize((d.size() + 2879) / 2880 * 2880, '\0');
    return s + d;
}

// The required cards in the order the standard wants them, then the extra ones. Empty axes give
// NAXIS = 0, a primary HDU without an image.
std::vector<std::string> primary(int bitpix, std::vector<int> axes, std::vector<std::string> more = {}) {
    std::vector<std::string> c = {card("SIMPLE", "T"), card("BITPIX", std::to_string(bitpix)),
	card("NAXIS", std::to_string(axes.size()))};
    for (size_t i = 0; i < axes.size(); i++) {
	c.push_back(card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
    }
    c.insert(c.end(), more.begin(), more.end());
    return c;
}

// Like primary(), but started by XTENSION and with the PCOUNT and GCOUNT that an extension must
// have. pcount is the number of bytes beyond the array, such as a table's heap, and counts towards
// the size of the data.
std::vector<std::string> extension(const std::string &type, int bitpix, std::vector<int> axes,
	std::vector<std::string> more = {}, int pcount = 0) {
    std::vector<std::string> c = {card("XTENSION", "'" + type + "'"), card("BITPIX", std::to_string(bitpix)),
	card("NAXIS", std::to_string(axes.size()))};
    for (size_t i = 0; i < axes.size(); i++) {
	c.push_back(card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
    }
    c.push_back(card("PCOUNT", std::to_string(pcount)));
    c.push_back(card("GCOUNT", "1"));
    c.insert(c.end(), more.begin(), more.end());
    return c;
}

// 5 x 4 floats are 80 bytes of data. The origin is the position of the first pixel, which FITS
// numbers 1: CRVAL + (1 - CRPIX) x CDELT, so 10 + (1 - 3) x 0.5 = 9 for x, and 20 for y, whose
// reference pixel is the first.
TEST(FitsHeader, ReadsAPrimaryImageWithEveryCardAsAField) {
    const std::string file = hdu(primary(-32, {5, 4}, {card("OBJECT", "'M31 ''core'''", "the target"),
	text("COMMENT   written by a test"), card("CDELT1", "0.5"), card("CDELT2", "-2.0E-1"),
	card("CRVAL1", "10"), card("CRVAL2", "20"), card("CRPIX1", "3"), card("CRPIX2", "1"),
	card("CUNIT1", "'deg'"), card("CUNIT2", "'deg'")}), std::string(80, '\0'));
    const auto r = parse(HeaderKind::FITS, file);
    ASSERT_TRUE(r.ok) << r.error.message;
    const ImageLayout &l = r.layout();
    EXPECT_EQ(l.kind, HeaderKind::FITS);
    EXPECT_EQ(l.width, 5);
    EXPECT_EQ(l.height, 4);
    EXPECT_EQ(l.depth, 1);
    EXPECT_EQ(l.nchan, 1);
    EXPECT_EQ(l.pixelType, PIXEL_FLOAT);
    EXPECT_EQ(l.byteOrder, ORDER_MOTOROLA);
    // Byte order and direction are not in any card; the format fixes them as big-endian with the
    // first row at the bottom.
    EXPECT_EQ(l.scanOrder, SCAN_BOTTOM_UP);
    EXPECT_FALSE(l.flipSignBit);
    EXPECT_TRUE(r.parsed.attached);
    EXPECT_EQ(r.parsed.headerBytes, 2880u);
    EXPECT_EQ(l.dataOffset, 0u);
    EXPECT_EQ(l.spacing, (std::vector<double>{0.5, -0.2}));
    EXPECT_EQ(l.origin, (std::vector<double>{9.0, 20.0}));
    EXPECT_EQ(l.units, (std::vector<std::string>{"deg", "deg"}));
    // Five required cards and ten extra ones; END is not a field.
    ASSERT_EQ(l.fields.size(), 15u);
    EXPECT_EQ(l.fields[0], (std::pair<std::string, std::string>{"SIMPLE", "T"}));
    // The quotes around a string are removed, and a doubled quote inside it stands for one.
    EXPECT_EQ(l.fields[5], (std::pair<std::string, std::string>{"OBJECT", "M31 'core'"}));
    EXPECT_EQ(l.fields[6], (std::pair<std::string, std::string>{"COMMENT", "written by a test"}));
}

// An offset of half the type's range with scale 1 is how FITS stores the other signedness: 32768
// on 16 bits means unsigned samples, -128 on 8 bits signed ones. These change the pixel type and
// flip the sign bit. With another scale or offset, as 32768 with scale 2, the stored type stays
// and both numbers are kept.
TEST(FitsHeader, ReadsEveryBitpixWithTheOffsetConventionsOfBzero) {
    struct Case { int bitpix; const char *bzero, *bscale; int pixelType; bool flip; double zero, scale; };
    const Case cases[] = {
	{8, nullptr, nullptr, PIXEL_BYTE, false, 0, 1},
	{8, "-128", nullptr, PIXEL_INT8, true, 0, 1},
	{16, nullptr, nullptr, PIXEL_INT16, false, 0, 1},
	{16, "32768", "1", PIXEL_SHORT, true, 0, 1},
	{16, "3.2768D4", "1.0", PIXEL_SHORT, true, 0, 1},
	{16, "32768", "2", PIXEL_INT16, false, 32768, 2},
	{16, "100.5", nullptr, PIXEL_INT16, false, 100.5, 1},
	{32, nullptr, nullptr, PIXEL_INT32, false, 0, 1},
	{32, "2147483648", nullptr, PIXEL_UINT32, true, 0, 1},
	{64, nullptr, nullptr, PIXEL_INT64, false, 0, 1},
	{64, "9223372036854775808", "1", PIXEL_UINT64, true, 0, 1},
	{-32, nullptr, "0.5", PIXEL_FLOAT, false, 0, 0.5},
	{-64, "1.5", nullptr, PIXEL_DOUBLE, false, 1.5, 1},
    };
    for (const Case &c : cases) {
	std::vector<std::string> more;
	if (c.bzero) {
	    more.push_back(card("BZERO", c.bzero));
	}
	if (c.bscale) {
	    more.push_back(card("BSCALE", c.bscale));
	}
	const auto r = parse(HeaderKind::FITS, hdu(primary(c.bitpix, {3, 2}, more)));
	const std::string what = std::to_string(c.bitpix) + " " + (c.bzero ? c.bzero : "-");
	ASSERT_TRUE(r.ok) << what << ": " << r.error.message;
	EXPECT_EQ(r.layout().pixelType, c.pixelType) << what;
	EXPECT_EQ(r.layout().flipSignBit, c.flip) << what;
	// Where the sign bit is flipped, bzero is expected to be 0: the flip already does the work of
	// the offset, and keeping both would apply it twice.
	EXPECT_EQ(r.layout().bzero, c.zero) << what;
	EXPECT_EQ(r.layout().bscale, c.scale) << what;
    }
}

// BLANK is given in stored integers, so the offset has to be added before it can be compared with
// samples as read: 255 - 128 = 127 for signed bytes, and -1 + 2147483648 = 2147483647 for unsigned
// 32-bit ones.
TEST(FitsHeader, BlankIsTheNodataValueOfTheSamplesAsRead) {
    struct Case { int bitpix; const char *bzero; const char *blank; bool has; double nodata; };
    const Case cases[] = {
	{16, nullptr, "-32768", true, -32768},
	{16, "32768", "-32768", true, 0},        // stored -32768 is unsigned 0
	{8, "-128", "255", true, 127},
	{32, "2147483648", "-1", true, 2147483647.0},
	{-32, nullptr, "5", false, 0},           // float data mark blanks with NaN
    };
    for (const Case &c : cases) {
	std::vector<std::string> more = {card("BLANK", c.blank)};
	if (c.bzero) {
	    more.push_back(card("BZERO", c.bzero));
	}
	const auto r = parse(HeaderKind::FITS, hdu(primary(c.bitpix, {3, 2}, more)));
	ASSERT_TRUE(r.ok) << c.blank << ": " << r.error.message;
	EXPECT_EQ(r.layout().hasNodata, c.has) << c.bitpix << " " << c.blank;
	EXPECT_EQ(r.layout().nodata.number, c.nodata) << c.bitpix << " " << c.blank;
    }
}

// 64-bit BLANKs exactly, of the stored integers and of unsigned ones under
// BZERO 2^63; a BLANK the type cannot hold after the offset marks nothing.
TEST(FitsHeader, BlankOf64BitIntegersIsExact) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a detour
    // through double would show. Under the offset 2^63 the largest stored value becomes
    // UINT64_MAX, and -9223372036854775807 becomes 1. In the last two rows the BLANK lies far
    // outside the 16-bit and 8-bit types and is expected back without the offset.
    struct Case { int bitpix; const char *bzero; const char *blank; NodataValue nodata; int type; };
    const Case cases[] = {
	{64, nullptr, "9223372036854775807", nodataOfSigned(INT64_MAX), PIXEL_INT64},
	{64, nullptr, "9007199254740993", nodataOfSigned((int64_t(1) << 53) + 1), PIXEL_INT64},
	{64, nullptr, "-9223372036854775808", nodataOfSigned(INT64_MIN), PIXEL_INT64},
	{64, "9223372036854775808", "9223372036854775807", nodataOfUnsigned(UINT64_MAX),
		PIXEL_UINT64},
	{64, "9223372036854775808", "-9223372036854775807", nodataOfUnsigned(1), PIXEL_UINT64},
	{16, "32768", "9223372036854775807", nodataOfSigned(INT64_MAX), PIXEL_SHORT},
	{8, "-128", "-9223372036854775808", nodataOfSigned(INT64_MIN), PIXEL_INT8},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(std::string(c.blank));
	std::vector<std::string> more = {card("BLANK", c.blank)};
	if (c.bzero) {
	    more.push_back(card("BZERO", c.bzero));
	}
	const auto r = parse(HeaderKind::FITS, hdu(primary(c.bitpix, {3, 2}, more)));
	ASSERT_TRUE(r.ok) << r.error.message;
	EXPECT_EQ(r.layout().pixelType, c.type);
	EXPECT_TRUE(r.layout().hasNodata);
	// Sign and bits are compared instead of nodata.number, as only they are exact over the whole
	// 64-bit range.
	EXPECT_TRUE(r.layout().nodata.whole);
	EXPECT_EQ(r.layout().nodata.negative, c.nodata.negative);
	EXPECT_EQ(r.layout().nodata.bits, c.nodata.bits);
    }
}

// A cube's planes are its depth. The second file has NAXIS = 5, and its two trailing axes of size
// 1 must leave the result unchanged.
TEST(FitsHeader, TheThirdAxisGivesThePlanesAndFurtherAxesOfSizeOneAreAllowed) {
    auto r = parse(HeaderKind::FITS, hdu(primary(16, {6, 5, 4})));
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().depth, 4);
    r = parse(HeaderKind::FITS, hdu(primary(16, {6, 5, 4, 1, 1})));
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().width, 6);
    EXPECT_EQ(r.layout().depth, 4);
}

TEST(FitsHeader, WalksTheHdusByTheirDataSizesAndChoosesTheFirstImage) {
    // Primary without data; a binary table of 3 rows of 7 bytes and a heap of 100;
    // then two images, the first one spanning two data blocks.
    const std::string p0 = hdu(primary(8, {}, {card("EXTEND", "T")}));
    // The table holds 7 x 3 + 100 = 121 bytes. The heap is counted only through PCOUNT, so the
    // walk has to add it before rounding up to a block.
    const std::string t1 = hdu(extension("BINTABLE", 8, {7, 3}, {card("TFIELDS", "1")}, 100),
	    std::string(121, 'b'));
    // 30 x 20 doubles are 4800 bytes, padded to 5760. Stepping over only one block would land
    // inside the data and miss the next HDU.
    const std::string i2 = hdu(extension("IMAGE   ", -64, {30, 20}, {card("EXTNAME", "'SCI'")}),
	    std::string(4800, 'i'));
    const std::string i3 = hdu(extension("IMAGE", 16, {2, 2, 2}, {card("BZERO", "32768")}),
	    std::string(16, 'j'));
    const std::string file = p0 + t1 + i2 + i3;
    auto r = parse(HeaderKind::FITS, file);
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().width, 30);
    EXPECT_EQ(r.layout().pixelType, PIXEL_DOUBLE);
    // Counted from the start of the file: the two HDUs before it and its own header of one block,
    // which is where its samples begin.
    EXPECT_EQ(r.parsed.headerBytes, p0.size() + t1.size() + 2880);
    // The type was written as "IMAGE   "; trailing blanks in a FITS string carry no meaning and
    // must be gone.
    EXPECT_EQ(r.layout().fields[0], (std::pair<std::string, std::string>{"XTENSION", "IMAGE"}));
    // The third argument is the HDU asked for, with 0 the primary. HDU 3 is the second image,
    // which is never the one chosen by default here.
    r = parse(HeaderKind::FITS, file, 3);
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().depth, 2);
    EXPECT_EQ(r.layout().pixelType, PIXEL_SHORT);
    EXPECT_EQ(r.parsed.headerBytes, p0.size() + t1.size() + i2.size() + 2880);
    // Asking for HDU 2 by number gives the image that the default search found.
    r = parse(HeaderKind::FITS, file, 2);
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().width, 30);
    // The primary image is the default when it has data.
    r = parse(HeaderKind::FITS, hdu(primary(8, {2, 2}), "abcd") + i2);
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().pixelType, PIXEL_BYTE);
    EXPECT_EQ(r.parsed.headerBytes, 2880u);
}

// A header of more blocks than one, the END in the last.
std::string longHeader(int cards) {
    // The total is cards + 6: five required cards before these and END after them.
    std::vector<std::string> more;
    for (int i = 0; i < cards; i++) {
	more.push_back(text("HISTORY step " + std::to_string(i)));
    }
    return hdu(primary(8, {2, 2}, more));
}

TEST(FitsHeader, ReadsAHeaderOfSeveralBlocks) {
    const auto r = parse(HeaderKind::FITS, longHeader(100));
    ASSERT_TRUE(r.ok) << r.error.message;
    // 106 cards are 8480 bytes, which need three blocks (8640).
    EXPECT_EQ(r.parsed.headerBytes, 3u * 2880);
    // 100 HISTORY cards and the five required ones, so the last, "step 99", is at index 104.
    EXPECT_EQ(r.layout().fields.size(), 105u);
    EXPECT_EQ(r.layout().fields[104].second, "step 99");
    // 364 blocks: the most within the bound.
    const auto most = parse(HeaderKind::FITS, longHeader(364 * 36 - 6));
    ASSERT_TRUE(most.ok) << most.error.message;
    EXPECT_EQ(most.parsed.headerBytes, 364u * 2880);
}

const std::string big = "9223372036854775807";
// A primary HDU without data, put before an extension so that the extension becomes HDU 1.
const std::string empty0 = hdu(primary(8, {}));
// Rows as in the ENVI table, with an optional last number for the HDU asked for. It matters: a
// primary without an image is passed over by the default search, but is an error when asked for as
// 0. In the "no END" row the END card is the sixth, at byte 5 x 80 = 400, and the text is cut to
// one block so that no later card can end the header. The last row has 13107 + 6 cards, or 1049040
// bytes, just over the bound.
const BadCase damaged[] = {
    {"not SIMPLE", hdu({card("SIMPLY", "T")}), "SIMPLE", "the file does not start with SIMPLE  = T"},
    {"SIMPLE F", hdu({card("SIMPLE", "F"), card("BITPIX", "8"), card("NAXIS", "0")}), "SIMPLE",
	"invalid SIMPLE \"F\": must be T"},
    {"missing BITPIX", hdu({card("SIMPLE", "T"), card("NAXIS", "0")}), "BITPIX", "missing required key \"BITPIX\""},
    {"missing NAXIS", hdu({card("SIMPLE", "T"), card("BITPIX", "8")}), "NAXIS", "missing required key \"NAXIS\""},
    {"missing NAXIS2", hdu({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "4")}),
	"NAXIS2", "missing required key \"NAXIS2\""},
    {"BITPIX 12", hdu(primary(12, {2, 2})), "BITPIX", "invalid BITPIX \"12\": must be 8, 16, 32, 64, -32, or -64"},
    {"NAXIS 1", hdu(primary(8, {9}), "123456789"), "NAXIS",
	"invalid NAXIS \"1\": must be 2 or 3, further axes of size 1 allowed"},
    {"NAXIS4 of 2", hdu(primary(8, {2, 2, 2, 2}), std::string(16, 'x')), "NAXIS4",
	"invalid NAXIS4 \"2\": axes beyond the third must be of size 1"},
    {"NAXIS 1000", hdu({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "1000")}), "NAXIS",
	"invalid NAXIS \"1000\": must be an integer from 0 to 999"},
    {"negative NAXIS1", hdu(primary(8, {-2, 2})), "NAXIS1",
	"invalid NAXIS1 \"-2\": must be an integer from 0 to " + big},
    {"no primary image asked for", empty0, "NAXIS",
	"invalid NAXIS \"0\": must be 2 or 3, further axes of size 1 allowed", 0},
    {"a zero axis asked for", hdu(primary(8, {3, 0})), "NAXIS2",
	"invalid NAXIS2 \"0\": must be an integer from 1 to " + big, 0},
    {"no image at all", empty0 + hdu(extension("BINTABLE", 8, {4, 1}), "abcd"), "HDU", "no HDU holds an image"},
    {"HDU beyond the last", empty0 + hdu(extension("IMAGE", 8, {2, 2}), "abcd"), "HDU",
	"no HDU 5: the file holds HDUs 0 to 1", 5},
    {"HDU beyond the only one", hdu(primary(8, {2, 2}), "abcd"), "HDU", "no HDU 1: the file holds HDU 0 only", 1},
    {"table asked for", empty0 + hdu(extension("TABLE   ", 8, {4, 1}), "abcd"), "XTENSION",
	"invalid XTENSION \"TABLE\": HDU 1 is not an image", 1},
    {"tile-compressed", empty0 + hdu(extension("BINTABLE", 8, {8, 1}, {card("ZIMAGE", "T")}), "12345678"),
	"ZIMAGE", "tile-compressed images (HDU 1) are not read"},
    {"random groups", hdu(primary(8, {0, 2}, {card("GROUPS", "T"), card("PCOUNT", "1"), card("GCOUNT", "3")}),
	std::string(9, 'g')), "GROUPS", "random groups (HDU 0) are not read", 0},
    {"extension without PCOUNT", empty0 + hdu({card("XTENSION", "'IMAGE'"), card("BITPIX", "8"),
	card("NAXIS", "0"), card("GCOUNT", "1")}), "PCOUNT", "missing required key \"PCOUNT\""},
    {"BZERO not a number", hdu(primary(16, {2, 2}, {card("BZERO", "'big'")})), "BZERO",
	"invalid BZERO \"big\": must be a number"},
    {"BLANK not an integer", hdu(primary(16, {2, 2}, {card("BLANK", "1.5")})), "BLANK",
	"invalid BLANK \"1.5\": must be an integer from -9223372036854775808 to " + big},
    {"sizes overflow", hdu(primary(64, {2147483647, 2147483647, 2147483647})), "NAXIS",
	"invalid NAXIS \"3\": the data of HDU 0 exceed " + big + " bytes"},
    {"no END", hdu(primary(8, {2, 2})).substr(0, 2880).replace(5 * 80, 3, "ENX"), "END",
	"the file ends inside the header of HDU 0, before its END card"},
    {"header too long", longHeader(int(MAX_HEADER_BYTES / 80)), "header",
	"header of HDU 0 longer than 1048576 bytes"},
};
// Runs the table against the FITS parser under its own suite name.
DAMAGED_HEADERS(FitsDamaged, HeaderKind::FITS, damaged);

} // namespace
