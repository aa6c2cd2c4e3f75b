// The NRRD header: every type, both byte orders, attached and detached
// data, LIST and %d slice files, gzip, the axis kinds that become the
// channels, geometry, and each damaged-header class with its exact error.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../header_limits.h"
#include "header_fixture.h"

using namespace vexraw;
using headertest::BadCase;
using headertest::parse;

namespace {

// Puts a valid magic line and a comment line in front of the given fields, so a header built here
// also checks that comment lines are skipped. The caller writes the newline of its last field and,
// for attached data, the empty line that ends the header. A text without that empty line must name
// a data file, or it is refused as having no data.
std::string nrrd(const std::string &fields) {
    return "NRRD0004\n# a comment line, as Teem writes one, passed over\n" + fields;
}

// Takes one attached header through size, type, byte order, geometry and key/value pairs together.
// The fields mix spacing styles and field kinds on purpose, so changing one of them usually
// changes an expected value below.
TEST(NrrdHeader, ReadsAnAttachedVolumeWhoseDataFollowTheFirstEmptyLine) {
    const std::string header = nrrd(
	"type: short\ndimension: 3\nsizes: 4 3 2\nendian: big\nencoding: raw\n"
	"space: left-posterior-superior\nspace directions: (0.5,0,0) (0,0,0.75) (0, 3, 4)\n"
	"space origin: (-1.5,2,30)\nspace units: \"mm\" \"mm\" \"mm\"\nmodality:=CT\n\n");
    // The 48 zero bytes are exactly the image: 4 x 3 x 2 samples of 2 bytes each.
    const auto r = parse(HeaderKind::NRRD, header + std::string(48, '\0'));
    ASSERT_TRUE(r.ok) << r.error.message;
    const ImageLayout &l = r.layout();
    EXPECT_EQ(l.kind, HeaderKind::NRRD);
    EXPECT_EQ(l.width, 4);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.depth, 2);
    EXPECT_EQ(l.nchan, 1);
    EXPECT_EQ(l.pixelType, PIXEL_INT16);
    EXPECT_EQ(l.byteOrder, ORDER_MOTOROLA);
    EXPECT_EQ(l.scanOrder, SCAN_TOP_DOWN);
    EXPECT_TRUE(r.parsed.attached);
    // The header's length includes the empty line, so the first data byte lies at headerBytes. The
    // data offset is counted from there, not from the start of the file, and is therefore 0.
    EXPECT_EQ(r.parsed.headerBytes, header.size());
    EXPECT_EQ(l.dataOffset, 0u);
    // A spacing is the length of an axis's direction vector, whichever way it points: (0,0,0.75)
    // gives 0.75 and (0, 3, 4) gives the root of 9 + 16, which is 5. The blanks inside the last
    // vector must not split it into three.
    EXPECT_EQ(l.spacing, (std::vector<double>{0.5, 0.75, 5}));
    // The origin comes through as written, with no sign flipped for the left-posterior-superior
    // space.
    EXPECT_EQ(l.origin, (std::vector<double>{-1.5, 2, 30}));
    EXPECT_EQ(l.units, (std::vector<std::string>{"mm", "mm", "mm"}));
    // Nine ordinary fields and the modality pair make ten; the comment line is not among them. The
    // count is asserted so that the index 9 below cannot run past the end.
    ASSERT_EQ(l.fields.size(), 10u);
    EXPECT_EQ(l.fields[9], (std::pair<std::string, std::string>{"modality", "CT"}));
}

// Parses one small detached header for each spelling. Spellings of several words, such as "signed
// short int", must be taken whole, as a reader that stopped at the first blank would see only
// "signed".
TEST(NrrdHeader, ReadsEveryTypeUnderItsSpellings) {
    struct Case { const char *word; int pixelType; };
    // The constants' names do not follow the header's words: "short" is signed and gives
    // PIXEL_INT16, while PIXEL_SHORT is the unsigned type that "ushort" gives. Likewise PIXEL_BYTE
    // is unsigned and PIXEL_INT8 signed.
    const Case cases[] = {
	{"signed char", PIXEL_INT8}, {"int8", PIXEL_INT8}, {"int8_t", PIXEL_INT8},
	{"uchar", PIXEL_BYTE}, {"unsigned char", PIXEL_BYTE}, {"uint8", PIXEL_BYTE},
	{"short", PIXEL_INT16}, {"short int", PIXEL_INT16}, {"signed short int", PIXEL_INT16},
	{"int16_t", PIXEL_INT16}, {"ushort", PIXEL_SHORT}, {"unsigned short", PIXEL_SHORT},
	{"uint16", PIXEL_SHORT}, {"int", PIXEL_INT32}, {"signed int", PIXEL_INT32},
	{"int32", PIXEL_INT32}, {"uint", PIXEL_UINT32}, {"unsigned int", PIXEL_UINT32},
	{"uint32_t", PIXEL_UINT32}, {"longlong", PIXEL_INT64}, {"long long int", PIXEL_INT64},
	{"signed long long", PIXEL_INT64}, {"int64", PIXEL_INT64},
	{"ulonglong", PIXEL_UINT64}, {"unsigned long long", PIXEL_UINT64},
	{"uint64", PIXEL_UINT64}, {"float", PIXEL_FLOAT}, {"double", PIXEL_DOUBLE},
    };
    for (const Case &c : cases) {
	const auto r = parse(HeaderKind::NRRD, nrrd(std::string("type: ") + c.word
		+ "\ndimension: 2\nsizes: 5 6\nendian: little\nencoding: raw\ndata file: a.raw\n"));
	// A failed parse ends the whole test, so the spellings after it are not tried; the word in the
	// message tells which row stopped it.
	ASSERT_TRUE(r.ok) << c.word << ": " << r.error.message;
	EXPECT_EQ(r.layout().pixelType, c.pixelType) << c.word;
	EXPECT_EQ(r.layout().byteOrder, ORDER_INTEL);
	EXPECT_EQ(r.layout().dataFile, "a.raw");
	EXPECT_FALSE(r.parsed.attached);
    }
    // A byte type needs no endian.
    const auto r = parse(HeaderKind::NRRD, nrrd("type: uchar\ndimension: 2\nsizes: 5 6\nencoding: raw\n\n"));
    // The header ends in its empty line with no sample after it, and still parses: the lack of
    // data bytes is not an error at this stage.
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().pixelType, PIXEL_BYTE);
}

// The kind of an axis, not its length, decides whether it becomes the channels. The remaining axes
// keep their order as width, height and depth, and depth is 1 when just two are left.
TEST(NrrdHeader, TurnsAColourOrVectorAxisIntoTheChannelsAndItsPlaceIntoTheInterleave) {
    struct Case { const char *sizes, *kinds; int64_t w, h, d, c; Interleave interleave; };
    // A channel axis in first place gives PIXEL, in second LINE and in third BAND. For example, "8
    // 6 2 9" with a list axis third is 9 slices of 8 x 6 with 2 channels. The time axis of length
    // 1 after the slices is accepted and leaves one channel, whereas a colour axis of length 3 in
    // that place is refused in the damaged table. The last row has a first axis of 3 that stays
    // the width, because its kind is domain.
    const Case cases[] = {
	{"3 8 6", "RGB-color domain domain", 8, 6, 1, 3, Interleave::PIXEL},
	{"8 3 6", "domain 3-color domain", 8, 6, 1, 3, Interleave::LINE},
	{"8 6 5", "space space vector", 8, 6, 1, 5, Interleave::BAND},
	{"4 8 6 2", "RGBA-color space space space", 8, 6, 2, 4, Interleave::PIXEL},
	{"8 6 2 9", "domain domain list domain", 8, 6, 9, 2, Interleave::BAND},
	{"8 6 9 1", "domain domain domain time", 8, 6, 9, 1, Interleave::PIXEL},
	{"3 8 6", "domain domain domain", 3, 8, 6, 1, Interleave::PIXEL},
    };
    for (const Case &c : cases) {
	// The dimension is worked out from the length of the sizes text: "3 8 6" has 5 characters, and
	// 5 / 2 + 1 is 3. This holds only for one-digit sizes with single blanks between them; "12 8
	// 6" would give 4.
	const auto r = parse(HeaderKind::NRRD, nrrd(std::string("type: float\ndimension: ")
		+ std::to_string(std::string(c.sizes).size() / 2 + 1) + "\nsizes: " + c.sizes
		+ "\nkinds: " + c.kinds + "\nendian: little\nencoding: raw\ndata file: v.raw\n"));
	ASSERT_TRUE(r.ok) << c.kinds << ": " << r.error.message;
	EXPECT_EQ(r.layout().width, c.w) << c.kinds;
	EXPECT_EQ(r.layout().height, c.h) << c.kinds;
	EXPECT_EQ(r.layout().depth, c.d) << c.kinds;
	EXPECT_EQ(r.layout().nchan, c.c) << c.kinds;
	EXPECT_EQ(r.layout().interleave, c.interleave) << c.kinds;
    }
}

TEST(NrrdHeader, ReadsSkipsGzipAndTheSpacingsOfTheImageAxes) {
    auto r = parse(HeaderKind::NRRD, nrrd("type: ushort\ndimension: 3\nsizes: 3 4 5\nkinds: RGB-color domain domain\n"
	"endian: little\nencoding: gzip\nline skip: 2\nbyte skip: 6\nspacings: nan 0.25 1.5\n"
	"data file: ./data/scan.raw.gz\n"));
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().compression, Compression::GZIP);
    // Lines and bytes to skip are kept apart, since the length of the skipped lines is known only
    // once the data are read; the byte skip becomes the data offset.
    EXPECT_EQ(r.layout().lineSkip, 2u);
    EXPECT_EQ(r.layout().dataOffset, 6u);
    EXPECT_FALSE(r.layout().dataAtEnd);
    // Three spacings go in and two come out: the one of the colour axis is dropped. Its nan must
    // not reach the result, where it would compare unequal to everything.
    EXPECT_EQ(r.layout().spacing, (std::vector<double>{0.25, 1.5}));
    // The path stays as the header writes it, not joined to a directory.
    EXPECT_EQ(r.layout().dataFile, "./data/scan.raw.gz");
    r = parse(HeaderKind::NRRD, nrrd("type: float\ndimension: 2\nsizes: 3 4\nendian: big\n"
	"encoding: raw\nbyte skip: -1\nunits: \"cm\" \"s\"\n\n"));
    ASSERT_TRUE(r.ok) << r.error.message;
    // A byte skip of -1 means that the data are the last bytes of the file. It becomes a flag with
    // an offset of 0, so no negative number reaches the offset.
    EXPECT_TRUE(r.layout().dataAtEnd);
    EXPECT_EQ(r.layout().dataOffset, 0u);
    EXPECT_EQ(r.layout().units, (std::vector<std::string>{"cm", "s"}));
}

TEST(NrrdHeader, ReadsTheSliceFilesOfAListAndOfAPattern) {
    // The lines after LIST are file names, so LIST has to be the last field. A blank inside a name
    // belongs to it, and the empty line between two names is passed over instead of ending the
    // list.
    auto r = parse(HeaderKind::NRRD, nrrd("type: float\ndimension: 3\nsizes: 2 2 3\nendian: little\n"
	"encoding: raw\ndata file: LIST\nz0.raw\nz 1.raw\n\nz2.raw\n"));
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().sliceFiles, (std::vector<std::string>{"z0.raw", "z 1.raw", "z2.raw"}));
    // The numbers after the pattern are first, last, step and the axes in each file. Counting from
    // 10 to 6 by -2 gives 10, 8 and 6, one per slice, and %02d writes the 8 as 08. The final 2
    // says that a file holds a plane.
    r = parse(HeaderKind::NRRD, nrrd("type: float\ndimension: 3\nsizes: 2 2 3\nendian: little\n"
	"encoding: raw\ndata file: s%02d.raw 10 6 -2 2\n"));
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layout().sliceFiles, (std::vector<std::string>{"s10.raw", "s08.raw", "s06.raw"}));
    // Slice files take the place of the single data file, so just one of the two is filled.
    EXPECT_TRUE(r.layout().dataFile.empty());
}

// The largest signed 64-bit integer, as the messages print it. Sizes may each be within it and
// still be refused together: 4294967296 x 4294967296 x 2 floats take 2^67 bytes. This string and
// base must stay above the table, which is built from them in order of definition.
const std::string big = "9223372036854775807";
// Valid fields for cases whose fault lies elsewhere. Cases about the type, encoding or endian
// write their own fields instead, because these would already supply one.
const std::string base = "type: float\nendian: little\nencoding: raw\n";
// Each row holds a name, the header text, the field blamed and the full message. Some texts have
// more than one fault, so they also fix which is reported first: "dimension 17" has no sizes
// either, yet the dimension is blamed. The row for an overlong header takes its length from
// MAX_HEADER_BYTES but spells the limit out in its message, so a new limit needs both to agree.
const BadCase damaged[] = {
    {"bad magic", "NRRD0009\ntype: float\n", "magic", "invalid magic \"NRRD0009\": must be NRRD0001 to NRRD0005"},
    {"empty", "", "magic", "invalid magic \"\": must be NRRD0001 to NRRD0005"},
    {"missing dimension", nrrd(base + "sizes: 2 2\n\n"), "dimension", "missing required key \"dimension\""},
    {"missing type", nrrd("dimension: 2\nsizes: 2 2\nencoding: raw\n\n"), "type", "missing required key \"type\""},
    {"missing sizes", nrrd(base + "dimension: 2\n\n"), "sizes", "missing required key \"sizes\""},
    {"missing encoding", nrrd("type: uchar\ndimension: 2\nsizes: 2 2\n\n"), "encoding",
	"missing required key \"encoding\""},
    {"missing endian", nrrd("type: short\ndimension: 2\nsizes: 2 2\nencoding: raw\n\n"), "endian",
	"missing required key \"endian\""},
    {"dimension 17", nrrd(base + "dimension: 17\n"), "dimension",
	"invalid dimension \"17\": must be an integer from 1 to 16"},
    {"block type", nrrd("type: block\ndimension: 2\n"), "type", "invalid type \"block\": blocks are not read"},
    {"unknown type", nrrd("type: quad\ndimension: 2\n"), "type",
	"invalid type \"quad\": must be int8, uint8, int16, uint16, int32, uint32, int64, uint64, float, "
	"or double (or a spelled variant)"},
    {"sizes count", nrrd(base + "dimension: 3\nsizes: 2 2\n\n"), "sizes",
	"invalid sizes \"2 2\": must be 3 integers from 1 to " + big},
    {"size zero", nrrd(base + "dimension: 2\nsizes: 2 0\n\n"), "sizes",
	"invalid sizes \"2 0\": must be 2 integers from 1 to " + big},
    {"one axis", nrrd(base + "dimension: 1\nsizes: 9\n\n"), "sizes",
	"invalid sizes \"9\": must give 2 or 3 image axes besides an axis of channels"},
    {"four image axes", nrrd(base + "dimension: 4\nsizes: 2 2 2 2\n\n"), "sizes",
	"invalid sizes \"2 2 2 2\": must give 2 or 3 image axes besides an axis of channels"},
    {"ascii encoding", nrrd("type: float\ndimension: 2\nencoding: ascii\nsizes: 2 2\n\n"), "encoding",
	"invalid encoding \"ascii\": only raw and gzip data are read"},
    {"hex encoding", nrrd("type: float\ndimension: 2\nencoding: hex\nsizes: 2 2\n\n"), "encoding",
	"invalid encoding \"hex\": only raw and gzip data are read"},
    {"bzip2 encoding", nrrd("type: float\ndimension: 2\nencoding: bzip2\nsizes: 2 2\n\n"), "encoding",
	"invalid encoding \"bzip2\": only raw and gzip data are read"},
    {"unknown encoding", nrrd("type: float\ndimension: 2\nencoding: zip\nsizes: 2 2\n\n"), "encoding",
	"invalid encoding \"zip\": must be raw or gzip"},
    {"unknown endian", nrrd("type: float\ndimension: 2\nencoding: raw\nendian: middle\nsizes: 2 2\n\n"),
	"endian", "invalid endian \"middle\": must be little or big"},
    {"kinds count", nrrd(base + "dimension: 2\nsizes: 2 2\nkinds: domain\n\n"), "kinds",
	"invalid kinds \"domain\": must be 2 kinds, one per axis"},
    {"unknown kind", nrrd(base + "dimension: 2\nsizes: 2 2\nkinds: domain colour\n\n"), "kinds",
	"invalid kinds \"domain colour\": unknown kind \"colour\""},
    {"two channel axes", nrrd(base + "dimension: 4\nsizes: 3 2 2 3\nkinds: RGB-color domain domain vector\n\n"),
	"kinds", "invalid kinds \"RGB-color domain domain vector\": more than one axis of channels is not read"},
    {"channels after the slices", nrrd(base + "dimension: 4\nsizes: 2 2 2 3\nkinds: domain domain domain RGB-color\n\n"),
	"kinds", "invalid kinds \"domain domain domain RGB-color\": an axis of channels after the slice axis is not read"},
    {"spacings count", nrrd(base + "dimension: 2\nsizes: 2 2\nspacings: 1\n\n"), "spacings",
	"invalid spacings \"1\": must be 2 numbers, one per axis"},
    {"space directions malformed", nrrd(base + "dimension: 2\nsizes: 2 2\nspace directions: (1,0) (0,x)\n\n"),
	"space directions", "invalid space directions \"(1,0) (0,x)\": must be 2 vectors (x,y,z) or none, one per axis"},
    {"space origin malformed", nrrd(base + "dimension: 2\nsizes: 2 2\nspace origin: 1 2\n\n"),
	"space origin", "invalid space origin \"1 2\": must be one vector (x,y,z)"},
    {"units unquoted", nrrd(base + "dimension: 2\nsizes: 2 2\nunits: mm mm\n\n"), "units",
	"invalid units \"mm mm\": must be 2 words in double quotes, one per axis"},
    {"negative line skip", nrrd(base + "dimension: 2\nsizes: 2 2\nline skip: -1\n\n"), "line skip",
	"invalid line skip \"-1\": must be an integer from 0 to " + big},
    {"byte skip below -1", nrrd(base + "dimension: 2\nsizes: 2 2\nbyte skip: -2\n\n"), "byte skip",
	"invalid byte skip \"-2\": must be an integer from -1 to " + big},
    {"byte skip -1 of gzip", nrrd("type: uchar\ndimension: 2\nsizes: 2 2\nencoding: gzip\nbyte skip: -1\n\n"),
	"byte skip", "invalid byte skip \"-1\": -1 is for raw encoding only"},
    {"no data", nrrd(base + "dimension: 2\nsizes: 2 2\n"), "data file",
	"no data: the header names no data file and no empty line ends it"},
    {"list of a plane", nrrd(base + "dimension: 2\nsizes: 2 2\ndata file: LIST\na\nb\n"), "data file",
	"invalid data file \"LIST\": only files of one slice each of a 3-axis image are read"},
    {"list short", nrrd(base + "dimension: 3\nsizes: 2 2 3\ndata file: LIST\na\nb\n"), "data file",
	"invalid data file \"LIST\": the header names 2 files for 3 slices"},
    {"list subdim", nrrd(base + "dimension: 3\nsizes: 2 2 3\ndata file: LIST 3\na\n"), "data file",
	"invalid data file \"LIST 3\": only files of one slice each of a 3-axis image are read"},
    {"pattern count", nrrd(base + "dimension: 3\nsizes: 2 2 3\ndata file: s%d 1 9 1\n"), "data file",
	"invalid data file \"s%d 1 9 1\": the header names 9 files for 3 slices"},
    {"pattern step", nrrd(base + "dimension: 3\nsizes: 2 2 3\ndata file: s%d 1 3 0\n"), "data file",
	"invalid data file \"s%d 1 3 0\": the step is 0"},
    {"sizes overflow", nrrd(base + "dimension: 3\nsizes: 4294967296 4294967296 2\n\n"), "sizes",
	"invalid sizes \"4294967296 4294967296 2\": the image's bytes exceed " + big},
    {"line without colon", nrrd("type float\n"), "header",
	"invalid line \"type float\": must be field: value"},
    {"line without a field", nrrd(": float\n"), "header", "invalid line \": float\": must be field: value"},
    {"header too long", nrrd("content: " + std::string(MAX_HEADER_BYTES, 'c') + "\n"), "header",
	"header longer than 1048576 bytes"},
};
// A new kind of damage needs a row in the table above, not a test of its own.
DAMAGED_HEADERS(NrrdDamaged, HeaderKind::NRRD, damaged);

} // namespace
