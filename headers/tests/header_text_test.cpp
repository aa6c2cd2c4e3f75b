// The shared pieces of the header parsers: LineReader, numbers, keys,
// slice patterns, sizes and messages.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../byte_source.h"
#include "../header_limits.h"
#include "../header_text.h"

using namespace vexraw;

namespace {

// Reads bytes to the end through a LineReader and returns the lines, with the status that ended
// the loop in last and, on request, the offset after each line. The LineReader tests use it where
// only the result matters and drive the reader by hand where a start offset or a failing source is
// needed. The later tests call the number, key, pattern, size and message helpers directly, mostly
// through tables of inputs and expected results.
std::vector<std::string> allLines(const std::string &bytes, LineReader::Status *last,
	std::vector<uint64_t> *offsets = nullptr) {
    MemorySource source(bytes.data(), bytes.size());
    LineReader reader(source);
    std::vector<std::string> lines;
    std::string line;
    LineReader::Status st;
    // Any status but LINE ends the loop, so the caller must check last to tell a normal end from a
    // refusal or a read error.
    while ((st = reader.next(&line)) == LineReader::LINE) {
	lines.push_back(line);
	if (offsets) {
	    offsets->push_back(reader.offset());
	}
    }
    *last = st;
    return lines;
}

// A source that fails every read from a given offset on.
class FailingSource : public ByteSource {
  public:
    FailingSource(const std::string &bytes, uint64_t failAt) : mem_(bytes.data(), bytes.size()), failAt_(failAt) {}
    int64_t read(uint64_t offset, void *buf, size_t n) override {
	// A read that only partly passes failAt_ fails as a whole; it does not return the bytes before
	// that point.
	if (offset + n > failAt_) {
	    return -1;
	}
	return mem_.read(offset, buf, n);
    }
    int64_t size() const override { return -1; }

  private:
    MemorySource mem_;
    uint64_t failAt_;
};

TEST(LineReader, SplitsAtLineFeedsDropsCarriageReturnsAndKeepsALastLineWithoutOne) {
    LineReader::Status last;
    std::vector<uint64_t> offsets;
    const auto lines = allLines("a = 1\r\n\nb=2\nlast", &last, &offsets);
    EXPECT_EQ(lines, (std::vector<std::string>{"a = 1", "", "b=2", "last"}));
    // Offsets count the raw bytes, with the dropped carriage return and the line feeds: "a =
    // 1\r\n" is 7 bytes, the blank line ends at 8, "b=2\n" at 12, and the unended "last" at 16.
    EXPECT_EQ(offsets, (std::vector<uint64_t>{7, 8, 12, 16}));
    EXPECT_EQ(last, LineReader::END);
}

TEST(LineReader, ReadsLinesAcrossItsChunksFromAStartOffset) {
    const std::string longLine(5000, 'x');
    const std::string bytes = "skip" + longLine + "\nshort\n" + std::string(4090, 'y') + "\n";
    MemorySource source(bytes.data(), bytes.size());
    // Starts after the 4 bytes of "skip", which must not show up in the first line.
    LineReader reader(source, 4);
    std::string line;
    ASSERT_EQ(reader.next(&line), LineReader::LINE);
    EXPECT_EQ(line, longLine);
    // The offset counts from the start of the source and not of the reader: 4 + 5000 + 1 for the
    // line feed.
    EXPECT_EQ(reader.offset(), 5005u);
    ASSERT_EQ(reader.next(&line), LineReader::LINE);
    EXPECT_EQ(line, "short");
    ASSERT_EQ(reader.next(&line), LineReader::LINE);
    EXPECT_EQ(line, std::string(4090, 'y'));
    EXPECT_EQ(reader.next(&line), LineReader::END);
}

TEST(LineReader, AHeaderOfTheBoundReadsAndOneByteMoreIsTooLong) {
    LineReader::Status last;
    // The bound covers the line feed too: MAX_HEADER_BYTES - 1 letters and a line feed fill it
    // exactly, and the next input is one byte over.
    const std::string exact = std::string(MAX_HEADER_BYTES - 1, 'k') + "\n";
    EXPECT_EQ(allLines(exact, &last).size(), 1u);
    EXPECT_EQ(last, LineReader::END);
    allLines(std::string(MAX_HEADER_BYTES, 'k') + "\n", &last);
    EXPECT_EQ(last, LineReader::TOO_LONG);
    // Many short lines past the bound: refused as well, not read to the end.
    std::string many;
    // No single line is long here, at 12 bytes each; it is their sum that passes the bound.
    while (many.size() <= MAX_HEADER_BYTES) {
	many += "key = value\n";
    }
    allLines(many, &last);
    EXPECT_EQ(last, LineReader::TOO_LONG);
}

TEST(LineReader, AReadErrorIsReported) {
    const std::string bytes = "one\n" + std::string(10000, 'z');
    // The first line can be served by reads that end before byte 6000, but the second runs on to
    // byte 10004. It must give an error, not the part already read as a line.
    FailingSource source(bytes, 6000);
    LineReader reader(source);
    std::string line;
    ASSERT_EQ(reader.next(&line), LineReader::LINE);
    EXPECT_EQ(reader.next(&line), LineReader::READ_ERROR);
}

TEST(ParseInt64, ReadsWholeIntegersWithinTheirRange) {
    struct Case { const char *text; int64_t lo, hi; bool ok; int64_t value; };
    // The limits are inclusive. INT64_MIN needs its own row because its magnitude is one more than
    // INT64_MAX, so it cannot be read as a positive number and then negated. "+-1" shows that only
    // one sign is taken.
    const Case cases[] = {
	{"12", 0, 100, true, 12},
	{" +5 ", 0, 100, true, 5},
	{"-1", -1, 100, true, -1},
	{"-2", -1, 100, false, 0},
	{"101", 0, 100, false, 0},
	{"9223372036854775807", 0, INT64_MAX, true, INT64_MAX},
	{"9223372036854775808", 0, INT64_MAX, false, 0},
	{"-9223372036854775808", INT64_MIN, 0, true, INT64_MIN},
	{"1.5", 0, 100, false, 0},
	{"12a", 0, 100, false, 0},
	{"", 0, 100, false, 0},
	{"+", 0, 100, false, 0},
	{"+-1", -5, 5, false, 0},
	{"0x10", 0, 100, false, 0},
    };
    for (const Case &c : cases) {
	int64_t v = 0;
	EXPECT_EQ(parseInt64(c.text, c.lo, c.hi, &v), c.ok) << c.text;
	// The value is compared only after a success; the test makes no demand on what a refusal
	// leaves in v.
	if (c.ok) {
	    EXPECT_EQ(v, c.value) << c.text;
	}
    }
}

TEST(ParseDouble, ReadsWholeNumbersAsTheCLocaleWritesThem) {
    double v = 0;
    ASSERT_TRUE(parseDouble(" 1e3 ", &v));
    EXPECT_EQ(v, 1000.0);
    ASSERT_TRUE(parseDouble("+2.5", &v));
    EXPECT_EQ(v, 2.5);
    ASSERT_TRUE(parseDouble("-0.125", &v));
    EXPECT_EQ(v, -0.125);
    ASSERT_TRUE(parseDouble("nan", &v));
    // A NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(v));
    ASSERT_TRUE(parseDouble("-inf", &v));
    EXPECT_EQ(v, -INFINITY);
    // The number must fill the whole text: "1,5" may not be read as 1, nor "1.0.0" as 1.0.
    for (const char *bad : {"1,5", "", "1e", "two", "+-1", "1.0.0"}) {
	EXPECT_FALSE(parseDouble(bad, &v)) << bad;
    }
}

TEST(SameKey, IgnoresCaseAndTheLengthOfBlankRuns) {
    // Blanks at the ends are dropped and a run of blanks or tabs counts as one, but a run is not
    // the same as no blank, so "datatype" stays a different key.
    EXPECT_TRUE(sameKey("Data  Type", "data type"));
    EXPECT_TRUE(sameKey(" header\toffset ", "header offset"));
    EXPECT_FALSE(sameKey("datatype", "data type"));
    EXPECT_FALSE(sameKey("data types", "data type"));
}

TEST(ExpandSlicePattern, WritesOneNamePerNumberAsPrintfWould) {
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(expandSlicePattern("s%03d.raw", 1, 3, 1, &names, &why));
    EXPECT_EQ(names, (std::vector<std::string>{"s001.raw", "s002.raw", "s003.raw"}));
    // Counts down with a negative step: 5, 3, 1. The vector still holds the names of the call
    // before, so the result must replace them and not be added to them.
    ASSERT_TRUE(expandSlicePattern("%d", 5, 1, -2, &names, &why));
    EXPECT_EQ(names, (std::vector<std::string>{"5", "3", "1"}));
    // %% writes a percent sign and does not count as the one conversion allowed. %-3d pads -1 on
    // the right to three characters.
    ASSERT_TRUE(expandSlicePattern("100%%_%-3d|", -1, -1, 1, &names, &why));
    EXPECT_EQ(names, (std::vector<std::string>{"100%_-1 |"}));
}

TEST(ExpandSlicePattern, RefusesPatternsAndRangesItCannotWrite) {
    struct Case { const char *pattern; int64_t first, last, step; const char *why; };
    // 0 to 65536 is 65537 names, one over the limit. In the last row the distance from first to
    // last does not fit in an int64_t, so the count must be refused without a signed subtraction
    // that overflows.
    const Case cases[] = {
	{"slice.raw", 1, 2, 1, "no %d in the pattern"},
	{"%d_%d", 1, 2, 1, "more than one conversion in the pattern"},
	{"%s", 1, 2, 1, "the pattern's conversion must be %d, with an optional 0 or - and a width"},
	{"%33d", 1, 2, 1, "a field width above 32"},
	{"%d", 1, 2, 0, "the step is 0"},
	{"%d", 1, 5, -1, "the step goes away from the last number"},
	{"%d", 0, 65536, 1, "more than 65536 files"},
	{"%d", INT64_MIN, INT64_MAX, 1, "more than 65536 files"},
    };
    for (const Case &c : cases) {
	std::vector<std::string> names;
	std::string why;
	EXPECT_FALSE(expandSlicePattern(c.pattern, c.first, c.last, c.step, &names, &why)) << c.pattern;
	EXPECT_EQ(why, c.why) << c.pattern;
	EXPECT_TRUE(names.empty());
    }
}

TEST(LayoutBytes, MultipliesEverySizeAndRefusesAnOverflow) {
    ImageLayout l;
    l.width = 3;
    l.height = 5;
    l.nchan = 2;
    l.depth = 7;
    l.pixelType = PIXEL_INT64;
    l.planeGap = 10;
    uint64_t bytes = 0;
    ASSERT_TRUE(layoutBytes(l, &bytes));
    // One slice is 3 * 5 * 2 samples of 8 bytes, 240 bytes; seven make 1680. The gap lies only
    // between slices, so it counts 6 times, for 1740 in all.
    EXPECT_EQ(bytes, 3u * 5 * 2 * 8 * 7 + 6 * 10);
    l.width = int64_t(1) << 31;
    l.height = int64_t(1) << 31;
    l.depth = 1;
    l.nchan = 1;
    l.pixelType = PIXEL_DOUBLE;   // 2^65 bytes
    EXPECT_FALSE(layoutBytes(l, &bytes));
    l.pixelType = PIXEL_BYTE;     // 2^62: within
    EXPECT_TRUE(layoutBytes(l, &bytes));
    // A size of 0 is refused as well, although its product would not overflow.
    l.width = 0;
    EXPECT_FALSE(layoutBytes(l, &bytes));
}

TEST(Shown, EscapesControlBytesAndCutsLongValues) {
    // The explicit length 7 keeps the bytes after the NUL in the string.
    EXPECT_EQ(shown(std::string("a\tb\0c\xC2\xB5", 7)), "a\\x09b\\x00c\\xC2\\xB5");
    // The cut is after 80 characters, and the dots come on top of them.
    EXPECT_EQ(shown(std::string(100, 'v')), std::string(80, 'v') + "...");
}

TEST(Messages, NameTheKeyAndTheValue) {
    HeaderError e;
    // The message helpers fill the error and return false, so a parser can return their result
    // directly. The value is shown without its outer blanks.
    EXPECT_FALSE(invalidValue(&e, HeaderKind::NRRD, "type", " foo ", "must be x"));
    EXPECT_EQ(e.kind, HeaderKind::NRRD);
    EXPECT_EQ(e.key, "type");
    EXPECT_EQ(e.message, "invalid type \"foo\": must be x");
    EXPECT_FALSE(missingKey(&e, HeaderKind::ENVI, "samples"));
    EXPECT_EQ(e.message, "missing required key \"samples\"");
    const char *const words[] = {"a", "b", "c"};
    EXPECT_EQ(wordsRule(words, 3), "must be a, b, or c");
    EXPECT_EQ(wordsRule(words, 2), "must be a or b");
}

} // namespace
