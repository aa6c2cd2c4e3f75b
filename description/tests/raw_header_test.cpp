// The RAW header: readHeaderLine and CommonMatch.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../../tests/seam/seam.h"
#include "../../basecall/base_binding.h"
#include "../codes.h"
#include "../format_opts.h"
#include "../raw_header.h"

using namespace vexraw;

namespace {

// Tests how a seven-line "Field=value" header, or format options standing in for it, becomes an
// image size and a RawDescriptor. The tests start from one good header, change single lines by
// index, and feed the text to CommonMatch or readHeaderLine through a stream handle made by a
// fixture. They then compare the answer, the exact message text in the interpreter result, and the
// fixture's counts of bytes and read calls. Those counts keep growing with later reads, so they
// are checked before readMore takes the bytes behind the header. The order of names here must
// match the line order in goodLines, because one index selects both.
const char *const kFields[7] = {"Magic", "Width", "Height", "NumChan",
    "ByteOrder", "ScanOrder", "PixelType"};

// The lines of a good header, without their line feeds.
std::array<std::string, 7> goodLines() {
    return {"Magic=RAW", "Width=640", "Height=480", "NumChan=3", "ByteOrder=Intel",
	"ScanOrder=TopDown", "PixelType=float"};
}

// The terminator goes after the last line too, so a joined header ends in a complete line. Passing
// "\r\n" gives the CRLF form.
std::string joinLines(const std::array<std::string, 7> &lines, const char *end = "\n") {
    std::string s;
    for (const std::string &l : lines) {
	s += l + end;
    }
    return s;
}

// A good header with line i replaced by text.
std::string withLine(int i, const std::string &text) {
    // Only values 0 to 6 are valid for i, since the array access is unchecked. The text goes in
    // without a line feed; joinLines adds it.
    std::array<std::string, 7> lines = goodLines();
    lines[i] = text;
    return joinLines(lines);
}

/* The good header with two of its lines replaced. */
std::string withLines(int i, const std::string &text, int j, const std::string &other) {
    std::array<std::string, 7> lines = goodLines();
    lines[i] = text;
    lines[j] = other;
    return joinLines(lines);
}

std::string unable(int field) {
    return std::string("Unable to parse header field ") + kFields[field] + "\n";
}

// The argument is the part of the line read before the failure, not the whole line in the stream.
// When such a failure stops CommonMatch, the unable() text for that field follows this one.
std::string lineError(const std::string &stored) {
    return "RAW handler: Error reading header line (" + stored + ")\n";
}

// The options of a format list, parsed as the procedures parse them; the
// defaults for a null list. Held until the test program ends.
const FormatOpts *parsed(seam::Fixture &fx, Tcl_Obj *formatObj = nullptr) {
    // A deque keeps its elements in place when it grows at the end, so pointers returned earlier
    // stay valid. A vector could move them on a later call.
    static std::deque<FormatOpts> held;
    held.emplace_back();
    EXPECT_EQ(ParseFormatOpts(fx.interp, formatObj, &held.back()), TCL_OK) << fx.result();
    return &held.back();
}

// Two sample bytes that follow every header in the table.
const std::string kSamples = "\xAB\xCD";

enum HandleKind { BYTES, CHANNEL };

// Both kinds carry the same data, so a table can be run over in-memory bytes and over a channel
// with the same expectations.
StreamHandle makeHandle(seam::Fixture &fx, HandleKind kind, const std::string &data) {
    return kind == BYTES ? fx.bytes(data) : fx.channel(data);
}

// One row of the table. On a failing row width and height are ignored, because the test then
// expects the caller's variables to be untouched.
struct HeaderCase {
    const char *name;
    std::string header;  // Followed by kSamples in the stream when it matches.
    int answer;
    int width, height;   // Expected on a match.
    std::string result;
    long long consumed;  // Bytes taken from the stream; -1: the whole header.
};

std::vector<HeaderCase> headerCases() {
    const std::string good = joinLines(goodLines());
    // Exactly 99 characters, the longest line accepted. The blank after RAW ends the value, so the
    // x padding is ignored as trailing text. One more character gives line100, which is rejected
    // although its value is just as good.
    std::string line99 = "Magic=RAW ";
    line99.resize(99, 'x');
    std::string line100 = line99 + "y";
    // Expected byte counts run through the line feed of the line that fails: for width0 that is 10
    // for "Magic=RAW\n" plus 8 for "Width=0\n", so 18. A count of -1 on a failing row means the
    // fault shows only at the end, as with four channels, where the last line must be read first.
    // In zeroInWidth the literal is split after \0 because a digit directly behind it would join
    // the octal escape; the value ends at that zero, giving 64.
    std::vector<HeaderCase> c = {
	{"good", good, 1, 640, 480, "", -1},
	{"crlf", joinLines(goodLines(), "\r\n"), 1, 640, 480, "", -1},
	{"line99", withLine(0, line99), 1, 640, 480, "", -1},
	{"line100", withLine(0, line100), 0, 0, 0, lineError(line100) + unable(0), 101},
	{"line100Width", withLine(1, "Width=640" + std::string(91, ' ')), 0, 0, 0,
	    lineError("Width=640" + std::string(91, ' ')) + unable(1), 10 + 101},
	{"empty", "", 0, 0, 0, lineError("") + unable(0), 0},
	{"noLastLineFeed", good.substr(0, good.size() - 1), 0, 0, 0,
	    lineError("PixelType=float") + unable(6), -1},
	{"zeroInWidth", withLine(1, std::string("Width=64\0" "0junk", 14)), 1, 64, 480, "", -1},
	{"zeroInMagic", withLine(0, std::string("Magic=RA\0W", 10)), 0, 0, 0,
	    "Invalid value for header field Magic:Must be \"RAW\"\n", 11},
	{"magicLower", withLine(0, "Magic=raw"), 0, 0, 0,
	    "Invalid value for header field Magic:Must be \"RAW\"\n", 10},
	{"magicRAW2", withLine(0, "Magic=RAW2"), 0, 0, 0,
	    "Invalid value for header field Magic:Must be \"RAW\"\n", 11},
	{"magicTrailing", withLine(0, "Magic=RAW junk"), 1, 640, 480, "", -1},
	{"magicEmpty", withLine(0, "Magic="), 0, 0, 0, unable(0), 7},
	{"spaceBeforeKey", withLine(0, " Magic=RAW"), 0, 0, 0, unable(0), 11},
	{"width0", withLine(1, "Width=0"), 0, 0, 0,
	    "Invalid value for header field Width:Must be greater than zero\n", 18},
	{"widthNeg", withLine(1, "Width=-5"), 0, 0, 0,
	    "Invalid value for header field Width:Must be greater than zero\n", 19},
	{"widthSpaceAfterEquals", withLine(1, "Width= 640"), 1, 640, 480, "", -1},
	{"widthTrailing", withLine(1, "Width=640 trailing text"), 1, 640, 480, "", -1},
	{"widthLetterAfter", withLine(1, "Width=12x"), 1, 12, 480, "", -1},
	{"widthLowerKey", withLine(1, "width=640"), 0, 0, 0, unable(1), 20},
	{"widthSpaceBeforeEquals", withLine(1, "Width =640"), 0, 0, 0, unable(1), 21},
	{"widthNotANumber", withLine(1, "Width=abc"), 0, 0, 0, unable(1), 20},
	{"height0", withLine(2, "Height=0"), 0, 0, 0,
	    "Invalid value for header field Height:Must be greater than zero\n", 29},
	{"numChan1", withLine(3, "NumChan=1"), 1, 640, 480, "", -1},
	{"numChan2", withLine(3, "NumChan=2"), 0, 0, 0,
	    "Invalid value for header field NumChan:Must be 1 or 3\n", 41},
	// Four channels are red, green, blue and alpha bytes only (as the
	// writer writes them), known once PixelType is read.
	{"numChan4", withLine(3, "NumChan=4"), 0, 0, 0,
	    "Invalid value for header field NumChan:Must be 1 or 3\n", -1},
	{"numChan4Short", withLines(3, "NumChan=4", 6, "PixelType=short"), 0, 0, 0,
	    "Invalid value for header field NumChan:Must be 1 or 3\n", -1},
	{"numChan4Byte", withLines(3, "NumChan=4", 6, "PixelType=byte"), 1, 640, 480, "", -1},
	{"byteOrderLower", withLine(4, "ByteOrder=intel"), 0, 0, 0,
	    "Invalid value for header field ByteOrder:Must be Intel or Motorola\n", 57},
	{"byteOrderLonger", withLine(4, "ByteOrder=Intelx"), 0, 0, 0,
	    "Invalid value for header field ByteOrder:Must be Intel or Motorola\n", 58},
	{"byteOrderPrefix", withLine(4, "ByteOrder=I"), 0, 0, 0,
	    "Invalid value for header field ByteOrder:Must be Intel or Motorola\n", 53},
	{"scanOrderLower", withLine(5, "ScanOrder=topdown"), 0, 0, 0,
	    "Invalid value for header field ScanOrder:Must be TopDown or BottomUp\n", 75},
	{"pixelTypeUshort", withLine(6, "PixelType=ushort"), 0, 0, 0,
	    "Invalid value for header field PixelType:Must be float,short or byte\n", 92},
    };
    // Adds one row per field in which that line is blank. The lines before it are consumed whole
    // and the blank one costs only its line feed: for Height, 10 + 10 + 1 = 21 bytes.
    for (int i = 0; i < 7; i++) {
	std::string h = withLine(i, "");
	long long consumed = 0;
	for (int j = 0; j <= i; j++) {
	    consumed += (j == i) ? 1 : static_cast<long long>(goodLines()[j].size()) + 1;
	}
	c.push_back({kFields[i], h, 0, 0, 0, unable(i), consumed});
    }
    return c;
}

// Reads n bytes more from the handle, as the reader would.
std::string readMore(StreamHandle *h, int n) {
    // Fewer than n bytes come back at the end of the data, and a negative count from ReadBytes
    // becomes an empty string, so a failed read shows up as a mismatch in the caller's comparison.
    std::string s(n, '\0');
    int got = ReadBytes(h, &s[0], n);
    s.resize(got < 0 ? 0 : got);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// CommonMatch through the header

TEST(CommonMatch, HeaderTable) {
    for (HandleKind kind : {BYTES, CHANNEL}) {
	for (const HeaderCase &c : headerCases()) {
	    SCOPED_TRACE(std::string(c.name) + (kind == BYTES ? " (bytes)" : " (channel)"));
	    seam::Fixture fx;
	    // Sample bytes follow only the headers that should match. A failing header is the whole
	    // stream, so rows such as "empty" and "noLastLineFeed" really do reach the end of the
	    // data.
	    StreamHandle h = makeHandle(fx, kind, c.answer == 1 ? c.header + kSamples : c.header);
	    // No row expects -7, so finding it afterwards proves that a failed match did not write to
	    // the outputs.
	    int w = -7, ht = -7;
	    EXPECT_EQ(CommonMatch(fx.interp, &h, parsed(fx), &w, &ht, nullptr), c.answer);
	    EXPECT_EQ(fx.result(), c.result);
	    long long consumed = c.consumed < 0 ? static_cast<long long>(c.header.size())
		    : c.consumed;
	    EXPECT_EQ(fx.io.bytesRead, consumed);
	    if (c.answer == 1) {
		EXPECT_EQ(w, c.width);
		EXPECT_EQ(ht, c.height);
		// One byte per call, and the next read starts at the first sample.
		EXPECT_EQ(fx.io.readCalls, consumed);
		EXPECT_EQ(readMore(&h, 2), kSamples);
	    } else {
		EXPECT_EQ(w, -7);
		EXPECT_EQ(ht, -7);
	    }
	}
    }
}

TEST(CommonMatch, DescriptionFields) {
    struct Case {
	const char *nChan, *byteOrder, *scanOrder, *pixelType;
	int32_t nChans, byteCode, scanCode, pixelCode;
    } cases[] = {
	{"1", "Intel", "TopDown", "float", 1, ORDER_INTEL, SCAN_TOP_DOWN, PIXEL_FLOAT},
	{"3", "Motorola", "BottomUp", "short", 3, ORDER_MOTOROLA, SCAN_BOTTOM_UP, PIXEL_SHORT},
	{"1", "Motorola", "TopDown", "byte", 1, ORDER_MOTOROLA, SCAN_TOP_DOWN, PIXEL_BYTE},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(c.pixelType);
	seam::Fixture fx;
	std::string hdr = std::string("Magic=RAW\nWidth=7\nHeight=5\nNumChan=") + c.nChan +
	    "\nByteOrder=" + c.byteOrder + "\nScanOrder=" + c.scanOrder +
	    "\nPixelType=" + c.pixelType + "\n";
	StreamHandle h = fx.bytes(hdr);
	RawDescriptor d;
	// Filling with a nonzero byte exposes any field that CommonMatch leaves unset, and a missing
	// terminator in magic, which zeroed memory would hide.
	std::memset(&d, 0x5A, sizeof d);
	int w = 0, ht = 0;
	// Stops this test on a mismatch, since the checks below would otherwise only compare the fill
	// pattern.
	ASSERT_EQ(CommonMatch(fx.interp, &h, parsed(fx), &w, &ht, &d), 1);
	EXPECT_STREQ(d.magic, "RAW");
	EXPECT_EQ(d.width, 7);
	EXPECT_EQ(d.height, 5);
	EXPECT_EQ(d.nChans, c.nChans);
	EXPECT_EQ(d.byteOrder, c.byteCode);
	EXPECT_EQ(d.scanOrder, c.scanCode);
	EXPECT_EQ(d.pixelType, c.pixelCode);
    }
}

TEST(CommonMatch, DescriptorUnchangedAfterFailure) {
    // Each header fails at a later line, after earlier fields were accepted.
    for (int i = 0; i < 7; i++) {
	SCOPED_TRACE(kFields[i]);
	seam::Fixture fx;
	// An empty value makes line i fail after i good ones. With i = 6, six fields have already been
	// accepted, yet neither the descriptor nor the size may show any of them.
	StreamHandle h = fx.bytes(withLine(i, kFields[i] + std::string("=")));
	RawDescriptor d, before;
	std::memset(&d, 0x5A, sizeof d);
	// Copied as raw bytes so that the memcmp below also agrees on any padding, which a member-wise
	// copy need not preserve.
	std::memcpy(&before, &d, sizeof d);
	int w = 11, ht = 12;
	EXPECT_EQ(CommonMatch(fx.interp, &h, parsed(fx), &w, &ht, &d), 0);
	EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
	EXPECT_EQ(w, 11);
	EXPECT_EQ(ht, 12);
    }
}

TEST(CommonMatch, MessagesAppendedToResult) {
    seam::Fixture fx;
    Tcl_SetObjResult(fx.interp, Tcl_NewStringObj("earlier text;", -1));
    // The data ends cleanly after two lines, so the third read fails with nothing stored. That
    // gives an empty line error followed by the message for Height, both behind the text already
    // in the result.
    StreamHandle h = fx.bytes("Magic=RAW\nWidth=640\n");
    int w, ht;
    EXPECT_EQ(CommonMatch(fx.interp, &h, parsed(fx), &w, &ht, nullptr), 0);
    EXPECT_EQ(fx.result(), "earlier text;" + lineError("") + unable(2));
}

TEST(CommonMatch, ReadErrorMidLine) {
    seam::Fixture fx;
    // Fourteen bytes cover the 10 of "Magic=RAW\n" and then "Widt", so the read fails inside the
    // second line and the message shows just those four characters.
    fx.io.readBudget = 14;
    StreamHandle h = fx.bytes(joinLines(goodLines()));
    int w, ht;
    EXPECT_EQ(CommonMatch(fx.interp, &h, parsed(fx), &w, &ht, nullptr), 0);
    EXPECT_EQ(fx.result(), lineError("Widt") + unable(1));
}

// ---------------------------------------------------------------------------
// CommonMatch and the format options

TEST(CommonMatch, NoHeaderTakesOptions) {
    // With -useheader off, the data is not looked at: even a stream starting with a real header
    // takes its size from the options. Values that a header could not carry, such as width 0,
    // height -5 or 7 channels, pass through unchanged. Without a -byteorder option, the expected
    // order is that of the host.
    struct Case {
	const char *format;
	std::string data;
	int width, height;
	RawDescriptor desc;  // magic, the six fields and the header bytes expected
    } cases[] = {
	{"raw -useheader 0", "not a header at all", 128, 128,
	    {"RAW", 1, 128, 128, SCAN_TOP_DOWN, hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA,
		PIXEL_BYTE, 0}},
	{"raw -useheader 0", "", 128, 128,
	    {"RAW", 1, 128, 128, SCAN_TOP_DOWN, hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA,
		PIXEL_BYTE, 0}},
	{"raw -useheader off -width 0 -height -5 -nchan 7 -byteorder Motorola "
	 "-scanorder BottomUp -pixeltype short",
	    "Magic=RAW\nWidth=640\n", 0, -5,
	    {"RAW", 7, 0, -5, SCAN_BOTTOM_UP, ORDER_MOTOROLA, PIXEL_SHORT, 0}},
	{"raw -useheader 0 -width 3 -height 2 -byteorder Intel -pixeltype float",
	    joinLines(goodLines()), 3, 2,
	    {"RAW", 1, 3, 2, SCAN_TOP_DOWN, ORDER_INTEL, PIXEL_FLOAT, 0}},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(c.format);
	seam::Fixture fx;
	// The extra byte gives the last check something to read even when the data is empty.
	StreamHandle h = fx.bytes(c.data + "Z");
	RawDescriptor d;
	std::memset(&d, 0x5A, sizeof d);
	int w = -7, ht = -7;
	EXPECT_EQ(CommonMatch(fx.interp, &h, parsed(fx, fx.obj(c.format)), &w, &ht, &d), 1);
	EXPECT_EQ(fx.result(), "");
	// No read call at all may happen, which is stricter than reading and then restoring the
	// position.
	EXPECT_EQ(fx.io.readCalls, 0);
	EXPECT_EQ(w, c.width);
	EXPECT_EQ(ht, c.height);
	EXPECT_STREQ(d.magic, "RAW");
	EXPECT_EQ(d.width, c.desc.width);
	EXPECT_EQ(d.height, c.desc.height);
	EXPECT_EQ(d.nChans, c.desc.nChans);
	EXPECT_EQ(d.scanOrder, c.desc.scanOrder);
	EXPECT_EQ(d.byteOrder, c.desc.byteOrder);
	EXPECT_EQ(d.pixelType, c.desc.pixelType);
	EXPECT_EQ(d.headerBytes, 0);
	// The handle stands where it stood.
	EXPECT_EQ(readMore(&h, 1), c.data.empty() ? "Z" : c.data.substr(0, 1));
    }
}

// The options disagree with the header in every described field, so a value taken from the wrong
// source cannot pass unnoticed.
TEST(CommonMatch, HeaderOverridesDescriptionOptions) {
    seam::Fixture fx;
    StreamHandle h = fx.bytes(joinLines(goodLines()));
    RawDescriptor d = {};
    int w, ht;
    EXPECT_EQ(CommonMatch(fx.interp, &h,
	    parsed(fx, fx.obj("raw -width 5 -height 6 -nchan 1 -byteorder Motorola -scanorder "
			      "BottomUp -pixeltype short")),
	    &w, &ht, &d), 1);
    EXPECT_EQ(fx.result(), "");
    EXPECT_EQ(w, 640);
    EXPECT_EQ(ht, 480);
    EXPECT_EQ(d.nChans, 3);
    EXPECT_EQ(d.byteOrder, ORDER_INTEL);
    EXPECT_EQ(d.scanOrder, SCAN_TOP_DOWN);
    EXPECT_EQ(d.pixelType, PIXEL_FLOAT);
    EXPECT_EQ(d.headerBytes, static_cast<int>(joinLines(goodLines()).size()));
}

/* The header's length counts every byte of its lines: a CR, blanks and
 * text after a value, and a NUL inside a line. */
TEST(CommonMatch, HeaderBytesCountEveryByte) {
    seam::Fixture fx;
    std::array<std::string, 7> lines = goodLines();
    // The explicit length of 15 is needed because a plain literal would end at the zero: 9
    // characters, the zero, 4 of "text" and the CR. Together with the CR added to the last line,
    // the header grows from 91 to 107 bytes.
    lines[1] += std::string(" trailing\0text\r", 15);
    lines[6] += "\r";
    const std::string text = joinLines(lines);
    StreamHandle h = fx.bytes(text + "rest");
    RawDescriptor d = {};
    int w, ht;
    ASSERT_EQ(CommonMatch(fx.interp, &h, parsed(fx, fx.obj("raw")), &w, &ht, &d), 1);
    EXPECT_EQ(d.headerBytes, static_cast<int>(text.size()));
    EXPECT_EQ(readMore(&h, 4), "rest");
}

// ---------------------------------------------------------------------------
// readHeaderLine

TEST(ReadHeaderLine, StoresEveryByteButLineFeed) {
    seam::Fixture fx;
    StreamHandle h = fx.bytes(std::string("a\r\0b\nnext", 9));
    char line[HEADER_LINE_SIZE];
    // The nonzero fill makes the terminator check meaningful: the zero expected at index 4, in
    // place of the line feed, must have been written by the call.
    std::memset(line, 'Q', sizeof line);
    ASSERT_EQ(readHeaderLine(fx.interp, &h, line), 1);
    EXPECT_EQ(std::string(line, 5), std::string("a\r\0b\0", 5));
    EXPECT_EQ(fx.io.bytesRead, 5);
    EXPECT_EQ(fx.io.readCalls, 5);
    EXPECT_EQ(fx.result(), "");
    EXPECT_EQ(readMore(&h, 4), "next");
}

TEST(ReadHeaderLine, LengthLimit) {
    // The line feed is consumed but not stored, so 99 characters take 100 bytes from the stream.
    for (int len : {0, 1, 98, 99}) {
	SCOPED_TRACE(len);
	seam::Fixture fx;
	std::string text(len, 'k');
	StreamHandle h = fx.bytes(text + "\nrest");
	char line[HEADER_LINE_SIZE];
	ASSERT_EQ(readHeaderLine(fx.interp, &h, line), 1);
	EXPECT_EQ(std::string(line), text);
	EXPECT_EQ(fx.io.bytesRead, len + 1);
    }
    // Reading stops at byte 101 however long the line is, and the message shows the first 100
    // characters. With a length of 100 that last byte is the line feed itself, and the line is
    // still refused; with 150 the remainder stays in the stream.
    for (int len : {100, 101, 150}) {
	SCOPED_TRACE(len);
	seam::Fixture fx;
	StreamHandle h = fx.bytes(std::string(len, 'k') + "\nrest");
	char line[HEADER_LINE_SIZE];
	EXPECT_EQ(readHeaderLine(fx.interp, &h, line), 0);
	EXPECT_EQ(fx.result(), lineError(std::string(100, 'k')));
	EXPECT_EQ(fx.io.bytesRead, 101);
    }
}

TEST(ReadHeaderLine, EndOfDataShowsStoredCharacters) {
    seam::Fixture fx;
    // There is no line feed, so running out of data is a failure even though the text would parse
    // as a width.
    StreamHandle h = fx.bytes("Width=6");
    char line[HEADER_LINE_SIZE];
    EXPECT_EQ(readHeaderLine(fx.interp, &h, line), 0);
    EXPECT_EQ(fx.result(), lineError("Width=6"));
}

// A zero byte in a failed line must not cut the message short: it shows as
// Tcl's NUL character.
TEST(ReadHeaderLine, ZeroByteInMessage) {
    seam::Fixture fx;
    StreamHandle h = fx.bytes(std::string("x\0y", 3));
    char line[HEADER_LINE_SIZE];
    EXPECT_EQ(readHeaderLine(fx.interp, &h, line), 0);
    Tcl_Obj *expected = Tcl_NewStringObj("RAW handler: Error reading header line (", -1);
    // The expected text is built from Unicode characters so that Tcl encodes the zero itself. Its
    // internal form of NUL is two nonzero bytes, which lets the string comparison below see past
    // it.
    Tcl_UniChar chars[3] = {'x', 0, 'y'};
    Tcl_AppendUnicodeToObj(expected, chars, 3);
    Tcl_AppendToObj(expected, ")\n", -1);
    // A new object starts with no references; taking one here pairs with the release at the end,
    // which frees it.
    Tcl_IncrRefCount(expected);
    EXPECT_EQ(std::string(Tcl_GetString(Tcl_GetObjResult(fx.interp))),
	    std::string(Tcl_GetString(expected)));
    // Also compares lengths in characters, where the encoded NUL has to count as one.
    EXPECT_EQ(Tcl_GetCharLength(Tcl_GetObjResult(fx.interp)), Tcl_GetCharLength(expected));
    Tcl_DecrRefCount(expected);
}
