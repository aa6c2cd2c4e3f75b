// detectHeaderKind: each kind by its content, never by a name.

#include <gtest/gtest.h>

#include <string>

#include "../header_detect.h"
#include "../header_limits.h"

using namespace vexraw;

namespace {

// Passes a string's bytes and length to detectHeaderKind, so the tests below can state inputs as
// literals. The length comes from size(), so NUL bytes count as content. One test goes through
// sample first lines, the other the limit of DETECT_BYTES.
HeaderKind detect(const std::string &s) {
    return detectHeaderKind(reinterpret_cast<const unsigned char *>(s.data()), s.size());
}

TEST(DetectHeaderKind, TellsEachKindByItsFirstLine) {
    struct Case { std::string bytes; HeaderKind kind; };
    // Near misses sit beside the matches: "NRRD000" lacks its last digit, and a Comment line ahead
    // of NDims hides the MetaImage key from a check of the first line.
    const Case cases[] = {
	{"NRRD0004\ntype: float\n", HeaderKind::NRRD},
	{"NRRD0001", HeaderKind::NRRD},
	{"NRRD000", HeaderKind::NONE},
	{"NRRD0000\n", HeaderKind::NONE},
	{"SIMPLE  =                    T", HeaderKind::FITS},
	{"SIMPLE =                    T", HeaderKind::NONE},
	{"ENVI\nsamples = 3\n", HeaderKind::ENVI},
	{"ENVI \r\nsamples = 3\n", HeaderKind::ENVI},
	{"ENVIRONMENT\n", HeaderKind::NONE},
	{"ObjectType = Image\nNDims = 3\n", HeaderKind::METAIMAGE},
	{"NDims = 2\n", HeaderKind::METAIMAGE},
	{"  objecttype=Image\n", HeaderKind::METAIMAGE},
	{"ElementDataFile = LOCAL\n", HeaderKind::METAIMAGE},
	{"Comment = hello\nNDims = 2\n", HeaderKind::NONE},
	{"NDims 2\n", HeaderKind::NONE},
	{"Magic=RAW\nWidth=2\n", HeaderKind::RAW},
	{"Magic=RAX\n", HeaderKind::NONE},
	{"", HeaderKind::NONE},
	{std::string("\0\0\0\0", 4), HeaderKind::NONE},
    };
    for (const Case &c : cases) {
	EXPECT_EQ(detect(c.bytes), c.kind) << c.bytes;
    }
}

TEST(DetectHeaderKind, LooksAtTheFirstBytesOnly) {
    // A first line that does not end within the bytes looked at is no header line.
    EXPECT_EQ(detect("NDims = 2" + std::string(DETECT_BYTES, ' ') + "\n"), HeaderKind::NONE);
    // The line feed is at index 9 + DETECT_BYTES - 20, which is 11 bytes inside the limit.
    EXPECT_EQ(detect("NDims = 2" + std::string(DETECT_BYTES - 20, ' ') + "\n"), HeaderKind::METAIMAGE);
    // Unlike a MetaImage line, ENVI needs no line feed after it.
    EXPECT_EQ(detect("ENVI"), HeaderKind::ENVI);
}

} // namespace
