// The MetaImage header: every element type, both byte orders, attached
// and detached data, LIST and %d slice files, compression, geometry, and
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

// Describes a volume of 4 x 3 x 2 signed 16-bit samples, to which many of the tests add the lines
// they are about. It has no ElementDataFile, so a test that expects success must add one, and it
// goes last because that line ends the keys. The tests run the text through parse and check the
// layout, while the table at the end pairs damaged headers with the exact error each must give.
// The rows of that table use kHead too, so it must stay defined above them.
const std::string kHead =
    "ObjectType = Image\nNDims = 3\nDimSize = 4 3 2\nElementType = MET_SHORT\n";

TEST(MetaImageHeader, ReadsAnAttachedVolumeWithItsFieldsInOrder) {
    const std::string header = kHead
	+ "BinaryData = True\nBinaryDataByteOrderMSB = True\nElementSpacing = 0.5 0.5 2\n"
	  "Offset = -10 20.25 0\nElementDataFile = LOCAL\n";
    // The bytes after the LOCAL line are samples and hold no line feed. The header must end at
    // that line without trying to read them as keys.
    const auto r = parse(HeaderKind::METAIMAGE, header + std::string(96, '\x01'));
    ASSERT_TRUE(r.ok) << r.error.message;
    const ImageLayout &l = r.layout();
    EXPECT_EQ(l.kind, HeaderKind::METAIMAGE);
    EXPECT_EQ(l.width, 4);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.depth, 2);
    EXPECT_EQ(l.nchan, 1);
    EXPECT_EQ(l.pixelType, PIXEL_INT16);
    EXPECT_EQ(l.byteOrder, ORDER_MOTOROLA);
    EXPECT_EQ(l.scanOrder, SCAN_TOP_DOWN);
    EXPECT_EQ(l.interleave, Interleave::PIXEL);
    EXPECT_EQ(l.compression, Compression::NONE);
    EXPECT_TRUE(r.parsed.attached);
    EXPECT_EQ(r.parsed.headerBytes, header.size());
    // dataOffset counts from the end of the header when the data is attached, so samples that
    // follow at once are at 0.
    EXPECT_EQ(l.dataOffset, 0u);
    EXPECT_FALSE(l.dataAtEnd);
    EXPECT_TRUE(l.dataFile.empty());
    EXPECT_EQ(l.spacing, (std::vector<double>{0.5, 0.5, 2}));
    EXPECT_EQ(l.origin, (std::vector<double>{-10, 20.25, 0}));
    // Four fields come from kHead and five from the lines added here. ElementDataFile is kept
    // among them with its word LOCAL, though dataFile in the layout stays empty.
    ASSERT_EQ(l.fields.size(), 9u);
    EXPECT_EQ(l.fields[0], (std::pair<std::string, std::string>{"ObjectType", "Image"}));
    EXPECT_EQ(l.fields[8], (std::pair<std::string, std::string>{"ElementDataFile", "LOCAL"}));
}

TEST(MetaImageHeader, ReadsEveryElementType) {
    struct Case { const char *word; int pixelType; };
    // MET_LONG and MET_ULONG are read as 32 bits, like MET_INT and MET_UINT; only the LONG_LONG
    // types have 64. PIXEL_SHORT is the unsigned 16-bit type, and PIXEL_INT16 the signed one.
    const Case cases[] = {
	{"MET_UCHAR", PIXEL_BYTE}, {"MET_CHAR", PIXEL_INT8}, {"MET_USHORT", PIXEL_SHORT},
	{"MET_SHORT", PIXEL_INT16}, {"MET_UINT", PIXEL_UINT32}, {"MET_INT", PIXEL_INT32},
	{"MET_ULONG", PIXEL_UINT32}, {"MET_LONG", PIXEL_INT32},
	{"MET_ULONG_LONG", PIXEL_UINT64}, {"MET_LONG_LONG", PIXEL_INT64},
	{"MET_FLOAT", PIXEL_FLOAT}, {"MET_DOUBLE", PIXEL_DOUBLE},
    };
    for (const Case &c : cases) {
	const auto r = parse(HeaderKind::METAIMAGE, std::string("NDims = 2\nDimSize = 5 6\nElementType = ")
		+ c.word + "\nElementDataFile = image.raw\n");
	ASSERT_TRUE(r.ok) << c.word << ": " << r.error.message;
	EXPECT_EQ(r.layout().pixelType, c.pixelType) << c.word;
	// With NDims 2 there is no third size, and the depth must come out as 1, not 0.
	EXPECT_EQ(r.layout().depth, 1);
	EXPECT_EQ(r.layout().dataFile, "image.raw");
	EXPECT_FALSE(r.parsed.attached);
    }
}

TEST(MetaImageHeader, ReadsBothByteOrdersUnderEitherKeyAndDefaultsToTheHosts) {
    struct Case { const char *line; int order; };
    // Both keys have the same meaning, and the words may be True, true or 0. The last row adds no
    // order line, so its expected value is worked out from the host and the test holds on either
    // kind of machine.
    const Case cases[] = {
	{"BinaryDataByteOrderMSB = False\n", ORDER_INTEL},
	{"BinaryDataByteOrderMSB = True\n", ORDER_MOTOROLA},
	{"ElementByteOrderMSB = true\n", ORDER_MOTOROLA},
	{"ElementByteOrderMSB = 0\n", ORDER_INTEL},
	{"", hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA},
    };
    for (const Case &c : cases) {
	const auto r = parse(HeaderKind::METAIMAGE, kHead + c.line + "ElementDataFile = a.raw\n");
	ASSERT_TRUE(r.ok) << c.line << r.error.message;
	EXPECT_EQ(r.layout().byteOrder, c.order) << c.line;
    }
}

TEST(MetaImageHeader, PlacesTheSamplesByHeaderSize) {
    // A data file: HeaderSize bytes skipped; -1: the file's last bytes.
    auto r = parse(HeaderKind::METAIMAGE, kHead + "HeaderSize = 512\nElementDataFile = my scan.raw\n");
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().dataFile, "my scan.raw");
    EXPECT_EQ(r.layout().dataOffset, 512u);
    r = parse(HeaderKind::METAIMAGE, kHead + "HeaderSize = -1\nElementDataFile = a.raw\n");
    ASSERT_TRUE(r.ok) << r.error.message;
    // The place of the last bytes depends on the size of the data file, which the header alone
    // does not tell. The parser therefore sets a flag and leaves the offset at 0.
    EXPECT_TRUE(r.layout().dataAtEnd);
    EXPECT_EQ(r.layout().dataOffset, 0u);
    // LOCAL: HeaderSize counts from the file's start, the offset from the header's end.
    const std::string header = kHead + "HeaderSize = 200\nElementDataFile = LOCAL\n";
    r = parse(HeaderKind::METAIMAGE, header);
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_TRUE(r.parsed.attached);
    // The header is 110 bytes, so the samples start 200 - 110 = 90 bytes after its end.
    EXPECT_EQ(r.layout().dataOffset, 200u - header.size());
}

TEST(MetaImageHeader, ReadsChannelsAndCompression) {
    // CompressedDataSize is accepted as a key, and the checks below look only at the channels and
    // the compression.
    const auto r = parse(HeaderKind::METAIMAGE, kHead
	    + "ElementNumberOfChannels = 3\nCompressedData = True\nCompressedDataSize = 77\n"
	      "ElementDataFile = LOCAL\n");
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().nchan, 3);
    EXPECT_EQ(r.layout().interleave, Interleave::PIXEL);
    // The header says only that the data is compressed, not how; True means zlib.
    EXPECT_EQ(r.layout().compression, Compression::ZLIB);
}

TEST(MetaImageHeader, ReadsTheSliceFilesOfAList) {
    // The depth of 2 sets how many names are read. The blank line between them is skipped and does
    // not count, and blanks around a name are dropped while the one inside "slice b.raw" stays.
    const std::string header = kHead + "ElementDataFile = LIST 2D\nslice_a.raw\n\n  slice b.raw  \n";
    // Both slices have their names by now, so this line must be left unread; the check of
    // headerBytes below shows that the header ends before it.
    const auto r = parse(HeaderKind::METAIMAGE, header + "ignored.raw\n");
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().sliceFiles, (std::vector<std::string>{"slice_a.raw", "slice b.raw"}));
    EXPECT_TRUE(r.layout().dataFile.empty());
    EXPECT_FALSE(r.parsed.attached);
    EXPECT_EQ(r.parsed.headerBytes, header.size());
}

TEST(MetaImageHeader, ReadsTheSliceFilesOfAPattern) {
    // The numbers after the pattern are first, last and step: 7 to 9 by 2 gives 7 and 9, two names
    // for the two slices.
    auto r = parse(HeaderKind::METAIMAGE, kHead + "ElementDataFile = dir/s%03d.raw 7 9 2\n");
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().sliceFiles, (std::vector<std::string>{"dir/s007.raw", "dir/s009.raw"}));
    // Without a third number the step is 1.
    r = parse(HeaderKind::METAIMAGE, kHead + "ElementDataFile = s%d.raw 0 1\n");
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().sliceFiles, (std::vector<std::string>{"s0.raw", "s1.raw"}));
}

// The words and their order must match the parser's message letter for letter, so a new element
// type has to be added here as well. This string and the next are joined into rows of the table
// and must be defined before it.
const std::string types = "must be MET_UCHAR, MET_CHAR, MET_USHORT, MET_SHORT, MET_UINT, "
	"MET_INT, MET_ULONG, MET_LONG, MET_ULONG_LONG, MET_LONG_LONG, MET_FLOAT, or MET_DOUBLE";
// The largest int64_t, 2^63 - 1, which is the upper limit the messages give for sizes and for the
// image's bytes.
const std::string big = "9223372036854775807";
// Each row holds a name, the header, the key the error must carry and its full message. Errors
// about a line or the whole header carry "header" as their key. In "sizes overflow" each size is
// within range alone, but 2^32 * 2^32 * 2 is 2^65 bytes. "HeaderSize inside the header" expects
// 88, the exact length of its own text, so a change to that text changes the number too. "pattern
// huge range" must be refused by its count, before names are made.
const BadCase damaged[] = {
	{"missing NDims", "DimSize = 4 3\nElementType = MET_UCHAR\nElementDataFile = a\n",
	    "NDims", "missing required key \"NDims\""},
	{"missing DimSize", "NDims = 2\nElementType = MET_UCHAR\nElementDataFile = a\n",
	    "DimSize", "missing required key \"DimSize\""},
	{"missing ElementType", "NDims = 2\nDimSize = 4 3\nElementDataFile = a\n",
	    "ElementType", "missing required key \"ElementType\""},
	{"missing ElementDataFile", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\n",
	    "ElementDataFile", "missing required key \"ElementDataFile\""},
	{"unknown ElementType", "NDims = 2\nDimSize = 4 3\nElementType = MET_FOO\nElementDataFile = a\n",
	    "ElementType", "invalid ElementType \"MET_FOO\": " + types},
	{"NDims out of range", "NDims = 4\nDimSize = 4 3 2 1\nElementType = MET_UCHAR\nElementDataFile = a\n",
	    "NDims", "invalid NDims \"4\": must be 2 or 3"},
	{"DimSize count", "NDims = 3\nDimSize = 4 3\nElementType = MET_UCHAR\nElementDataFile = a\n",
	    "DimSize", "invalid DimSize \"4 3\": must be 3 integers from 1 to " + big},
	{"DimSize zero", "NDims = 2\nDimSize = 0 3\nElementType = MET_UCHAR\nElementDataFile = a\n",
	    "DimSize", "invalid DimSize \"0 3\": must be 2 integers from 1 to " + big},
	{"DimSize beyond 64 bits", "NDims = 2\nDimSize = 99999999999999999999 3\nElementType = MET_UCHAR\n"
	    "ElementDataFile = a\n", "DimSize",
	    "invalid DimSize \"99999999999999999999 3\": must be 2 integers from 1 to " + big},
	{"sizes overflow", "NDims = 3\nDimSize = 4294967296 4294967296 2\nElementType = MET_UCHAR\n"
	    "ElementDataFile = a\n", "DimSize",
	    "invalid DimSize \"4294967296 4294967296 2\": the image's bytes exceed " + big},
	{"channels zero", "NDims = 2\nDimSize = 4 3\nElementNumberOfChannels = 0\nElementType = MET_UCHAR\n"
	    "ElementDataFile = a\n", "ElementNumberOfChannels",
	    "invalid ElementNumberOfChannels \"0\": must be an integer from 1 to " + big},
	{"not an image", "ObjectType = Mesh\nNDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\n"
	    "ElementDataFile = a\n", "ObjectType", "invalid ObjectType \"Mesh\": must be Image"},
	{"text samples", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\nBinaryData = False\n"
	    "ElementDataFile = a\n", "BinaryData", "invalid BinaryData \"False\": text samples are not read"},
	{"byte order word", "NDims = 2\nDimSize = 4 3\nElementType = MET_SHORT\nBinaryDataByteOrderMSB = Maybe\n"
	    "ElementDataFile = a\n", "BinaryDataByteOrderMSB",
	    "invalid BinaryDataByteOrderMSB \"Maybe\": must be True or False"},
	{"compression word", "NDims = 2\nDimSize = 4 3\nElementType = MET_SHORT\nCompressedData = zip\n"
	    "ElementDataFile = a\n", "CompressedData", "invalid CompressedData \"zip\": must be True or False"},
	{"HeaderSize below -1", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\nHeaderSize = -2\n"
	    "ElementDataFile = a\n", "HeaderSize",
	    "invalid HeaderSize \"-2\": must be an integer from -1 to " + big},
	{"HeaderSize inside the header", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\nHeaderSize = 10\n"
	    "ElementDataFile = LOCAL\n", "HeaderSize",
	    "invalid HeaderSize \"10\": the header itself is 88 bytes"},
	{"HeaderSize with compression", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\nHeaderSize = -1\n"
	    "CompressedData = True\nElementDataFile = a\n", "HeaderSize",
	    "invalid HeaderSize \"-1\": a skip before compressed data is not read"},
	{"spacing count", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\nElementSpacing = 1\n"
	    "ElementDataFile = a\n", "ElementSpacing",
	    "invalid ElementSpacing \"1\": must be 2 numbers, one per axis"},
	{"origin not numbers", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\nOffset = a b\n"
	    "ElementDataFile = a\n", "Offset", "invalid Offset \"a b\": must be 2 numbers, one per axis"},
	{"LIST of a plane", "NDims = 2\nDimSize = 4 3\nElementType = MET_UCHAR\nElementDataFile = LIST\nx\n",
	    "ElementDataFile", "invalid ElementDataFile \"LIST\": a LIST of slice files needs NDims 3"},
	{"LIST of 3D files", kHead + "ElementDataFile = LIST 3D\nx\ny\n",
	    "ElementDataFile", "invalid ElementDataFile \"LIST 3D\": must be LIST or LIST 2D: each file one slice"},
	{"LIST short", kHead + "ElementDataFile = LIST\nonly.raw\n",
	    "ElementDataFile", "invalid ElementDataFile \"LIST\": the header names 1 files for 2 slices"},
	{"pattern count", kHead + "ElementDataFile = s%d.raw 1 3 1\n",
	    "ElementDataFile", "invalid ElementDataFile \"s%d.raw 1 3 1\": the pattern names 3 files for 2 slices"},
	{"pattern step", kHead + "ElementDataFile = s%d.raw 1 3 0\n",
	    "ElementDataFile", "invalid ElementDataFile \"s%d.raw 1 3 0\": the step is 0"},
	{"pattern huge range", kHead + "ElementDataFile = s%d.raw 1 9000000000000000000\n",
	    "ElementDataFile", "invalid ElementDataFile \"s%d.raw 1 9000000000000000000\": more than 65536 files"},
	{"line without =", "NDims = 2\nDimSize 4 3\n", "header",
	    "invalid line \"DimSize 4 3\": must be Key = Value"},
	{"line without a key", "NDims = 2\n = 3\n", "header", "invalid line \"= 3\": must be Key = Value"},
	{"header too long", "NDims = 2\n" + std::string(MAX_HEADER_BYTES, 'a'), "header",
	    "header longer than 1048576 bytes"},
};
// Makes one test from each row, so a new row needs no other change. caseName turns characters
// other than letters and digits into _, and the results must still differ, since GoogleTest
// refuses two cases of the same name. "DimSize zero" runs as DimSize_zero.
DAMAGED_HEADERS(MetaImageDamaged, HeaderKind::METAIMAGE, damaged);

} // namespace
