/*
 * hostile_test.cpp --
 *
 *	Hostile input for the format procedures: every case must end in a
 *	clear error (or, where the data is sound after all, in the exact
 *	image; a refused match leaves the result alone, the read reports), with the photo untouched by a failed read and every buffer
 *	the extension took given back. Buffers are served by malloc and
 *	counted while each case runs (fuzz/harness.h), so that a sanitizer or
 *	valgrind sees their bounds.
 */

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <string>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
// Without valgrind's header this constant keeps the code compiling, and the peak memory check in
// ObjReadHugeImageOverFewBytes then runs unconditionally.
#define RUNNING_ON_VALGRIND 0
#endif

#include "../../binding/format_procs.h"
#include "../../fuzz/harness.h"
#include "../seam/seam.h"

namespace {

/* The region of a read; a width or height of -1 takes the match's size. */
struct Region {
    // The destination comes last so that Region{0, 0, 3, 2} can leave it out and put at (0, 0).
    int srcX = 0, srcY = 0, width = -1, height = -1, destX = 0, destY = 0;
};

// What one match and the read after it left behind. The photo lives in here so that its puts and
// expands can still be examined once the read has returned. alloc covers both calls, io the read
// alone.
struct ReadOutcome {
    // Starts at -1, as rc does, a value that is neither a match answer (0 or 1) nor TCL_OK or
    // TCL_ERROR, so that a call which did not run cannot pass for one that did.
    int matched = -1;
    std::string matchResult;
    int rc = -1;
    std::string result;
    seam::Photo photo;
    vexfuzz::AllocStats alloc;
    seam::StreamControl io;
};

/* Digit runs in a text, as numbers. */
std::vector<long long> numbersIn(const std::string &text) {
    // Signs and letters only separate the runs: "77 of 1100 rows" gives 77 and 1100, and "-5"
    // gives 5.
    std::vector<long long> out;
    for (size_t i = 0; i < text.size();) {
	if (text[i] >= '0' && text[i] <= '9') {
	    size_t j = i;
	    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
		j++;
	    }
	    // Eighteen digits always fit a long long, so std::stoll cannot throw on a long run quoted
	    // in a message. Such a run counts as its first 18 digits, and i still skips all of it.
	    out.push_back(std::stoll(text.substr(i, std::min<size_t>(j - i, 18))));
	    i = j;
	} else {
	    i++;
	}
    }
    return out;
}

// Compares whole numbers, not substrings: a text holding 46341 does not mention 4634. As numbersIn
// drops signs, n must not be negative.
bool mentions(const std::string &text, long long n) {
    for (long long m : numbersIn(text)) {
	if (m == n) {
	    return true;
	}
    }
    return false;
}

/* A result short enough to show in a failure message. */
std::string brief(const std::string &text) {
    return text.size() <= 300 ? text : text.substr(0, 300) + "...";
}

/* The puts go down rows destY .. destY + rows - 1 in order, each row once. */
void expectRowsPutOnce(const seam::Photo &photo, int destY, int rows) {
    // next is the row the following put must start on, so a gap, a repeat or a wrong order fails
    // at that put. With destY 1 and puts of 2 rows and 1 row it goes 1, 3, 4, which is destY + 3.
    int next = destY;
    for (const seam::Put &p : photo.puts) {
	EXPECT_EQ(p.y, next);
	// A block lower than its area would be repeated by Tk to fill it, which would put the same row
	// twice.
	EXPECT_EQ(p.blockHeight, p.height);
	next = p.y + p.height;
    }
    EXPECT_EQ(next, destY + rows);
}

// compare() clamps the count to the text's length, so a text shorter than the prefix is unequal
// rather than an error. An empty prefix matches any text.
bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An array, not a pointer, so that sizeof gives its length with the closing NUL: sizeof - 2 then
// cuts off both the NUL and the final line feed.
const char PLAIN_HEADER[] = "Magic=RAW\nWidth=3\nHeight=2\nNumChan=1\nByteOrder=Intel\n"
	"ScanOrder=TopDown\nPixelType=byte\n";

/* The plain 3 by 2 byte header with line `line` (0..6) replaced. */
std::string headerWith(int line, const std::string &text) {
    const char *lines[7] = {"Magic=RAW", "Width=3", "Height=2", "NumChan=1", "ByteOrder=Intel",
	"ScanOrder=TopDown", "PixelType=byte"};
    std::string s;
    for (int i = 0; i < 7; i++) {
	// An empty text leaves a blank line rather than removing one, so the later fields keep their
	// places.
	s += i == line ? text : std::string(lines[i]);
	s += '\n';
    }
    // Six samples, just what 3 x 2 x 1 bytes need, so that only the replaced line can be the
    // reason for a refusal.
    return s + "abcdef";
}

// Runs the format procedures on one interpreter per test. read() does the match and the read and
// gathers what they left, and expectRefused() judges a failure. Since cases in a loop share fx, a
// case that calls StringWrite itself must first reset the result, and the stream counters if it
// checks them.
class Hostile : public ::testing::Test {
  protected:
    seam::Fixture fx;

    /* Match, then read, of data as Tk would do it for -data (plain bytes
     * unless base64 is set). */
    ReadOutcome read(const std::string &data, const std::string &options = "",
	    Region r = Region(), bool base64 = false) {
	ReadOutcome o;
	Tcl_Obj *dataObj = base64 ? fx.obj(data) : fx.byteObj(data);
	// The flag goes behind the caller's options, so a malformed option list is still met first by
	// the parser.
	Tcl_Obj *format = fx.obj("raw " + options + (base64 ? "" : " -uuencode 0"));
	fx.resetResult();
	// Opened after the data and format objects are made, so that the counts cover the match and
	// the read and not the test's own input.
	vexfuzz::SysAllocScope scope;
	int w = -1, h = -1;
	o.matched = vexraw::ObjMatch(dataObj, format, &w, &h, fx.interp);
	// Copied before the reset below, as the read reports through the same interpreter result.
	o.matchResult = fx.result();
	fx.resetResult();
	// Drops what the match did to the stream, so that o.io.readCalls counts the read's calls only.
	fx.io = seam::StreamControl();
	// A region size of 0 or more is passed as it is, 0 included. With -1 the match's size is used,
	// or 1 if the match refused: a sound 3 by 2 header gives 3 x 2, a broken one 1 x 1, so that
	// the read has an area to fail on.
	int width = r.width >= 0 ? r.width : (o.matched == 1 && w > 0 ? w : 1);
	int height = r.height >= 0 ? r.height : (o.matched == 1 && h > 0 ? h : 1);
	// Called whatever the match answered, since a refused match leaves no message and the read has
	// to report the fault.
	o.rc = vexraw::ObjRead(fx.interp, dataObj, format, o.photo.handle(), r.destX, r.destY,
		width, height, r.srcX, r.srcY);
	o.result = fx.result();
	// Taken while the scope is still open. A live count other than 0 here is a buffer the calls
	// did not give back.
	o.alloc = scope.stats();
	o.io = fx.io;
	return o;
    }

    /* A clear error, nothing put, nothing left allocated. */
    static void expectRefused(const ReadOutcome &o, const std::string &prefix) {
	// The prefix may be empty for callers that compare the whole message themselves. An empty
	// expands list means that the photo was not even resized before the failure.
	EXPECT_EQ(o.rc, TCL_ERROR);
	EXPECT_TRUE(startsWith(o.result, prefix)) << "result: " << brief(o.result);
	EXPECT_TRUE(o.photo.puts.empty());
	EXPECT_TRUE(o.photo.expands.empty());
	EXPECT_EQ(o.alloc.live, 0);
    }
};

/*
 * ----------------------------------------------------------------------
 * The header: each field malformed. The match refuses it with its
 * message, and the read fails with the same message, before any buffer.
 * ----------------------------------------------------------------------
 */

TEST_F(Hostile, ObjReadHeaderFieldsMalformed) {
    // 7 characters and 93 blanks make a line of 100. The value itself would parse, so the refusal
    // can only come from the length.
    const std::string longLine = "Width=3" + std::string(93, ' ');
    const struct {
	const char *name;
	std::string data;
	std::string message;
    } cases[] = {
	{"magic lower case", headerWith(0, "Magic=raw"),
	    "Invalid value for header field Magic:Must be \"RAW\"\n"},
	{"magic RAW2", headerWith(0, "Magic=RAW2"),
	    "Invalid value for header field Magic:Must be \"RAW\"\n"},
	{"magic key lower case", headerWith(0, "magic=RAW"), "Unable to parse header field Magic\n"},
	{"space before =", headerWith(0, "Magic =RAW"), "Unable to parse header field Magic\n"},
	{"blank magic line", headerWith(0, ""), "Unable to parse header field Magic\n"},
	{"width 0", headerWith(1, "Width=0"),
	    "Invalid value for header field Width:Must be greater than zero\n"},
	{"width -5", headerWith(1, "Width=-5"),
	    "Invalid value for header field Width:Must be greater than zero\n"},
	{"width not a number", headerWith(1, "Width=abc"), "Unable to parse header field Width\n"},
	{"width key lower case", headerWith(1, "width=3"), "Unable to parse header field Width\n"},
	{"width empty", headerWith(1, "Width="), "Unable to parse header field Width\n"},
	{"blank width line", headerWith(1, ""), "Unable to parse header field Width\n"},
	{"height 0", headerWith(2, "Height=0"),
	    "Invalid value for header field Height:Must be greater than zero\n"},
	{"height not a number", headerWith(2, "Height=x"), "Unable to parse header field Height\n"},
	{"numchan 2", headerWith(3, "NumChan=2"),
	    "Invalid value for header field NumChan:Must be 1 or 3\n"},
	{"numchan 4 of shorts", [] {
		// Needs two fields changed, while headerWith replaces one line, so the 14 characters of
		// "PixelType=byte" are swapped afterwards.
		std::string s = headerWith(3, "NumChan=4");
		return s.replace(s.find("PixelType=byte"), 14, "PixelType=short");
	    }(),
	    "Invalid value for header field NumChan:Must be 1 or 3\n"},
	{"numchan 0", headerWith(3, "NumChan=0"),
	    "Invalid value for header field NumChan:Must be 1 or 3\n"},
	{"numchan -1", headerWith(3, "NumChan=-1"),
	    "Invalid value for header field NumChan:Must be 1 or 3\n"},
	{"numchan empty", headerWith(3, "NumChan="), "Unable to parse header field NumChan\n"},
	{"byteorder lower case", headerWith(4, "ByteOrder=intel"),
	    "Invalid value for header field ByteOrder:Must be Intel or Motorola\n"},
	{"byteorder Intelx", headerWith(4, "ByteOrder=Intelx"),
	    "Invalid value for header field ByteOrder:Must be Intel or Motorola\n"},
	{"byteorder I", headerWith(4, "ByteOrder=I"),
	    "Invalid value for header field ByteOrder:Must be Intel or Motorola\n"},
	{"byteorder empty", headerWith(4, "ByteOrder="), "Unable to parse header field ByteOrder\n"},
	{"scanorder lower case", headerWith(5, "ScanOrder=topdown"),
	    "Invalid value for header field ScanOrder:Must be TopDown or BottomUp\n"},
	{"scanorder Bottom", headerWith(5, "ScanOrder=Bottom"),
	    "Invalid value for header field ScanOrder:Must be TopDown or BottomUp\n"},
	{"pixeltype ushort", headerWith(6, "PixelType=ushort"),
	    "Invalid value for header field PixelType:Must be float,short or byte\n"},
	{"pixeltype Byte", headerWith(6, "PixelType=Byte"),
	    "Invalid value for header field PixelType:Must be float,short or byte\n"},
	{"line of 100 characters", headerWith(1, longLine),
	    "RAW handler: Error reading header line (" + longLine
		+ ")\nUnable to parse header field Width\n"},
	{"empty data", "",
	    "RAW handler: Error reading header line ()\nUnable to parse header field Magic\n"},
	{"three lines only", "Magic=RAW\nWidth=3\nHeight=2\n",
	    "RAW handler: Error reading header line ()\nUnable to parse header field NumChan\n"},
	{"no final line feed", std::string(PLAIN_HEADER, sizeof PLAIN_HEADER - 2),
	    "RAW handler: Error reading header line (PixelType=byte)\n"
	    "Unable to parse header field PixelType\n"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	ReadOutcome o = read(c.data);
	EXPECT_EQ(o.matched, 0);
	expectRefused(o, c.message);
	// expectRefused compares the start only; full equality also catches text added behind the
	// expected message.
	EXPECT_EQ(o.result, c.message);
	// Stricter than live being 0: a buffer taken and given back would fail here too.
	EXPECT_EQ(o.alloc.taken, 0);
    }
}

/*
 * Numbers beyond the int range are refused, never wrapped: 4294967298 must
 * not read as a width of 2, nor 4294967297 or -4294967295 as one channel.
 */
TEST_F(Hostile, ObjReadHeaderNumbersBeyond32Bits) {
    // Most values would turn into a valid field if cut to 32 bits: -4294967294 into 2, -4294967293
    // and 4294967299 into 3. Width=2147483648 is the first value past int, 9223372036854775808 the
    // first past a signed 64-bit integer, and the 23-digit height is past 64 bits altogether.
    const struct {
	const char *line;
	const char *message;
    } cases[] = {
	{"Width=2147483648", "Invalid value for header field Width:Must be at most 2147483647\n"},
	{"Width=4294967298", "Invalid value for header field Width:Must be at most 2147483647\n"},
	{"Width=9223372036854775808",
	    "Invalid value for header field Width:Must be at most 2147483647\n"},
	{"Width=-4294967294", "Invalid value for header field Width:Must be greater than zero\n"},
	{"Height=4294967297",
	    "Invalid value for header field Height:Must be at most 2147483647\n"},
	{"Height=99999999999999999999999",
	    "Invalid value for header field Height:Must be at most 2147483647\n"},
	{"NumChan=4294967297", "Invalid value for header field NumChan:Must be 1 or 3\n"},
	{"NumChan=-4294967293", "Invalid value for header field NumChan:Must be 1 or 3\n"},
	{"NumChan=4294967299", "Invalid value for header field NumChan:Must be 1 or 3\n"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.line);
	const std::string line = c.line;
	const int field = line[0] == 'W' ? 1 : line[0] == 'H' ? 2 : 3;
	ReadOutcome o = read(headerWith(field, line));
	EXPECT_EQ(o.matched, 0);
	// The empty prefix leaves the message to the full comparison below; this call checks the error
	// code, the photo and the buffers.
	expectRefused(o, "");
	EXPECT_EQ(o.result, c.message) << brief(o.result);
	EXPECT_EQ(o.alloc.taken, 0);
    }
}

/*
 * ----------------------------------------------------------------------
 * Sizes: products that overflow 32 and 64 bits, and huge images claimed
 * over a few bytes. The message names the image; nothing is touched.
 * ----------------------------------------------------------------------
 */

TEST_F(Hostile, ObjReadSizesThatOverflow) {
    // Each dimension fits an int and only products overflow. 65536 x 65536 is 2^32, which wraps to
    // 0 in 32 bits; 46341 squared is 2147488281, just past 2147483647; 2147483647 squared times 12
    // bytes passes 2^64. One row of 1073741824 shorts is 2^31 bytes, one more than an int holds.
    const struct {
	const char *name;
	int width, height, nChans;
	const char *pixelType;
	bool header;
    } cases[] = {
	{"2^32 bytes", 65536, 65536, 1, "byte", true},
	{"width * height beyond int", 46341, 46341, 1, "float", true},
	{"beyond 32 bits, short", 32768, 32768, 3, "short", true},
	{"beyond 64 bits", 2147483647, 2147483647, 3, "float", true},
	{"one row beyond int", 2147483647, 1, 3, "float", true},
	{"beyond 64 bits, no header", 2147483647, 2147483647, 3, "float", false},
	{"one row beyond int, no header", 1073741824, 1, 1, "short", false},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	std::string options, data = "abcdefgh";
	if (c.header) {
	    data = seam::header(c.width, c.height, c.nChans, "Intel", "TopDown", c.pixelType) + data;
	} else {
	    // The same sizes given as options, so that the checks are shown not to depend on the
	    // header being parsed.
	    options = "-useheader 0 -width " + std::to_string(c.width) + " -height "
		    + std::to_string(c.height) + " -nchan " + std::to_string(c.nChans)
		    + " -pixeltype " + c.pixelType;
	}
	ReadOutcome o = read(data, options);
	// The match accepts the image, as every field is valid by itself; the read is what refuses the
	// size.
	EXPECT_EQ(o.matched, 1);
	expectRefused(o, "RAW handler: ");
	EXPECT_TRUE(mentions(o.result, c.width)) << brief(o.result);
	EXPECT_TRUE(mentions(o.result, c.height)) << brief(o.result);
	EXPECT_NE(o.result.find(c.pixelType), std::string::npos) << brief(o.result);
	// No single request may be larger than an unsigned int can express, whatever the image claims.
	EXPECT_LE(o.alloc.largest, size_t(UINT_MAX));
    }
}

// The highest resident size the process has had so far, in kilobytes on Linux. It never falls, so
// the difference of two calls is how far the peak rose between them.
long peakRssKb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

TEST_F(Hostile, ObjReadHugeImageOverFewBytes) {
    // Apart from the first, at 120 GB, the sizes stay below 2^32 bytes (400 million, 1.6 and 1.35
    // billion), so it is not overflow that has to stop them. Only 11 bytes of samples follow the
    // header.
    const struct {
	const char *name;
	int width, height, nChans;
	const char *pixelType;
    } cases[] = {
	{"100000 x 100000 x 3 floats", 100000, 100000, 3, "float"},
	{"20000 x 20000 bytes", 20000, 20000, 1, "byte"},
	{"40000 x 40000 bytes (more than the allocator gives)", 40000, 40000, 1, "byte"},
	{"15000 x 15000 x 3 shorts", 15000, 15000, 3, "short"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	long before = peakRssKb();
	ReadOutcome o = read(seam::header(c.width, c.height, c.nChans, "Motorola", "BottomUp",
		c.pixelType) + "a few bytes");
	EXPECT_EQ(o.matched, 1);
	expectRefused(o, "RAW handler: ");
	// Either dimension will do, because the message may speak of the rows missing or of the memory
	// refused.
	EXPECT_TRUE(mentions(o.result, c.width) || mentions(o.result, c.height)) << brief(o.result);
	/* Taken perhaps, but never touched: the peak stays within 64 MB
	 * (memcheck touches every block it hands out). */
	if (!RUNNING_ON_VALGRIND) {
	    // Both sides are in kilobytes. Filling a buffer for the 20000 x 20000 image would add some
	    // 390000, far over the limit of 65536.
	    EXPECT_LT(peakRssKb() - before, 64 * 1024);
	}
    }
}

/*
 * ----------------------------------------------------------------------
 * Truncation at every byte of small images: an error that says how much
 * arrived, the photo untouched; the whole image reads exactly.
 * ----------------------------------------------------------------------
 */

TEST_F(Hostile, ObjReadTruncatedAtEveryByte) {
    // The three cases differ in sample size, byte order, scan order and shape, and hold 18, 12 and
    // 16 sample bytes.
    const struct {
	const char *pixelType, *byteOrder, *scanOrder;
	int width, height, nChans, sampleBytes;
	std::string samples;
    } cases[] = {
	{"byte", "Intel", "TopDown", 3, 2, 3, 1, std::string("\x01\x02\x03\x04\x05\x06\x07\x08"
	    "\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12", 18)},
	{"short", "Motorola", "BottomUp", 2, 3, 1, 2, seam::shortsBE({0, 100, 200, 300, 400, 500})},
	{"float", "Intel", "TopDown", 2, 2, 1, 4, seam::floatsLE({0.0f, 0.25f, 0.5f, 1.0f})},
    };
    for (const auto &c : cases) {
	std::string head = seam::header(c.width, c.height, c.nChans, c.byteOrder, c.scanOrder,
		c.pixelType);
	std::string full = head + c.samples;
	const size_t rowBytes = size_t(c.width) * c.nChans * c.sampleBytes;
	// Ends one byte before the full size, so every pass lacks at least one byte; the complete
	// image is read after the loop.
	for (size_t cut = 0; cut < full.size(); cut++) {
	    SCOPED_TRACE(std::string(c.pixelType) + " cut at " + std::to_string(cut));
	    ReadOutcome o = read(full.substr(0, cut), "", Region{0, 0, c.width, c.height});
	    // Up to head.size() - 1 the header itself is incomplete; that last cut lacks only the
	    // final line feed, and the match must refuse it as well.
	    if (cut < head.size()) {
		expectRefused(o, "RAW handler: Error reading header line (");
		EXPECT_NE(o.result.find("Unable to parse header field "), std::string::npos);
		EXPECT_EQ(o.matched, 0);
		continue;
	    }
	    expectRefused(o, "RAW handler: ");
	    EXPECT_EQ(o.matched, 1);
	    /* How many of the rows (or bytes) arrived, out of how many. */
	    long long rows = (long long)((cut - head.size()) / rowBytes);
	    // The message may count rows or bytes. For the 2 x 3 shorts, with 4 bytes a row, a cut 6
	    // bytes into the samples passes with 1 of 3 rows or with 6 of 12 bytes.
	    long long bytes = (long long)(cut - head.size());
	    EXPECT_TRUE((mentions(o.result, rows) && mentions(o.result, c.height))
		    || (mentions(o.result, bytes)
			&& mentions(o.result, (long long)(rowBytes * c.height))))
		    << brief(o.result);
	}
	SCOPED_TRACE(std::string(c.pixelType) + " whole");
	// The counterpart to the cuts: the same bytes, complete, must succeed, which shows that the
	// refusals came from the missing data.
	ReadOutcome o = read(full, "-min 0 -max 1000", Region{0, 0, c.width, c.height});
	EXPECT_EQ(o.rc, TCL_OK) << brief(o.result);
	expectRowsPutOnce(o.photo, 0, c.height);
	EXPECT_EQ(o.alloc.live, 0);
    }
}

TEST_F(Hostile, ObjReadTruncatedBase64) {
    std::string image = seam::header(4, 4, 3, "Intel", "TopDown", "byte") + std::string(48, 'z');
    std::string text = vexfuzz::encode(fx, image);
    // From no text at all to nearly everything. The last 20 characters carry at most 15 of the 48
    // sample bytes, and of the last 5 at most two are padding, so both of those cuts lose samples
    // and leave the header whole.
    for (size_t cut : {size_t(0), text.size() / 3, text.size() - 20, text.size() - 5}) {
	SCOPED_TRACE("cut at " + std::to_string(cut));
	// The match answer is not checked, as it depends on whether the cut falls in the header or
	// behind it.
	ReadOutcome o = read(text.substr(0, cut), "", Region{0, 0, 4, 4}, true);
	expectRefused(o, "RAW handler: ");
    }
}

/*
 * ----------------------------------------------------------------------
 * Base64 text spoilt: a character outside the alphabet, padding inside
 * or a NUL ends the stream there (a short read); white space and missing
 * padding are harmless.
 * ----------------------------------------------------------------------
 */

TEST_F(Hostile, ObjReadBase64Spoilt) {
    // 27 values from 1 to 235, all different and none zero, so that a sample lost, shifted or left
    // unset shows in the comparison.
    std::string pixels;
    for (int i = 0; i < 27; i++) {
	pixels.push_back(static_cast<char>(i * 9 + 1));
    }
    std::string image = seam::header(3, 3, 3, "Intel", "TopDown", "byte") + pixels;
    std::string text = vexfuzz::encode(fx, image);
    // The padding cases need an image whose length is not a multiple of three. Without a '=' at
    // the end, unpadded would equal text and test nothing.
    ASSERT_EQ(text.back(), '=');
    std::string unpadded = text.substr(0, text.find('='));
    // Twelve characters carry at most 9 of the 27 sample bytes, so the header and some samples
    // decode before the spoilt place.
    const size_t inData = text.size() - 12; /* a place among the samples */
    // Built by count, because a "\0" literal converted to a string would be empty.
    const std::string nul(1, '\0');
    const struct {
	const char *name;
	std::string text;
	bool sound;
    } cases[] = {
	{"invalid character in the samples", text.substr(0, inData) + "*" + text.substr(inData),
	    false},
	{"non-ASCII character", text.substr(0, inData) + "\xc3\xa9" + text.substr(inData), false},
	{"embedded NUL", text.substr(0, inData) + nul + text.substr(inData), false},
	{"padding inside", text.substr(0, inData) + "=" + text.substr(inData), false},
	{"invalid character in the header", "*" + text, false},
	{"missing padding", unpadded, true},
	{"line breaks and blanks", text.substr(0, 8) + "\n " + text.substr(8, inData - 8) + "\r\n\t"
	    + text.substr(inData), true},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	ReadOutcome o = read(c.text, "", Region{0, 0, 3, 3}, true);
	if (!c.sound) {
	    expectRefused(o, "RAW handler: ");
	    continue;
	}
	// An assertion, so that pixels are not looked up in a photo the read did not fill.
	ASSERT_EQ(o.rc, TCL_OK) << brief(o.result);
	EXPECT_EQ(o.alloc.live, 0);
	for (int y = 0; y < 3; y++) {
	    for (int x = 0; x < 3; x++) {
		const unsigned char *p =
			reinterpret_cast<const unsigned char *>(pixels.data()) + (y * 3 + x) * 3;
		// Pixel (2, 1) is compared with the three samples from offset (1 * 3 + 2) * 3 = 15, the
		// first of them 136. The fourth byte is not compared.
		std::array<unsigned char, 4> got = o.photo.pixel(x, y);
		EXPECT_EQ(got[0], p[0]);
		EXPECT_EQ(got[1], p[1]);
		EXPECT_EQ(got[2], p[2]);
	    }
	}
    }
}

/*
 * ----------------------------------------------------------------------
 * Option lists that are not lists: Tcl's message, from the match (which
 * answers 1, so that the read reports it) and from the read and write.
 * ----------------------------------------------------------------------
 */

TEST_F(Hostile, OptionListsThatAreNotLists) {
    const struct {
	const char *options;
	const char *message;
    } cases[] = {
	{"{", "unmatched open brace in list"},
	{"\"abc", "unmatched open quote in list"},
	{"{a}b", "list element in braces followed by \"b\" instead of space"},
	{"\"a\"b", "list element in quotes followed by \"b\" instead of space"},
	{"-width {3", "unmatched open brace in list"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.options);
	// The " -uuencode 0" that read() appends does not change the messages: an open brace or quote
	// stays open, and the other faults are met before it.
	ReadOutcome o = read(PLAIN_HEADER + std::string("abcdef"), c.options, Region{0, 0, 3, 2});
	EXPECT_EQ(o.matched, 1);
	EXPECT_EQ(o.matchResult, "");
	expectRefused(o, c.message);
	EXPECT_EQ(o.result, c.message);
	EXPECT_EQ(o.alloc.taken, 0);
	// The options fail before the read asks the stream for any data.
	EXPECT_EQ(o.io.readCalls, 0);

	// The write gets the same lists. One pixel is enough, since it has to fail before anything is
	// written.
	seam::Photo photo;
	photo.fill(1, 1, {{1, 2, 3, 255}});
	Tk_PhotoImageBlock block = photo.block();
	fx.resetResult();
	fx.io = seam::StreamControl();
	vexfuzz::SysAllocScope scope;
	EXPECT_EQ(vexraw::StringWrite(fx.interp, fx.obj(std::string("raw ") + c.options), &block),
		TCL_ERROR);
	EXPECT_EQ(fx.result(), c.message);
	EXPECT_EQ(fx.io.writeCalls, 0);
	EXPECT_EQ(scope.stats().live, 0);
    }
}

/*
 * ----------------------------------------------------------------------
 * Channel counts without a layout: refused before a sample is read or a
 * buffer taken (reading with -useheader 0), before anything is written.
 * ----------------------------------------------------------------------
 */

TEST_F(Hostile, ObjReadChannelCountsWithoutHeader) {
    // 64 bytes would be ample for 2 x 2 pixels of a valid layout, so the count is to blame and not
    // a lack of data.
    for (int n : {0, -1, 2147483647}) {
	SCOPED_TRACE("-nchan " + std::to_string(n));
	ReadOutcome o = read(std::string(64, 'x'),
		"-useheader 0 -width 2 -height 2 -nchan " + std::to_string(n), Region{0, 0, 2, 2});
	// The match lets the bad count through, which leaves the message to the read.
	EXPECT_EQ(o.matched, 1);
	expectRefused(o, "RAW handler: ");
	EXPECT_NE(o.result.find(std::to_string(n)), std::string::npos) << brief(o.result);
	EXPECT_EQ(o.io.readCalls, 0);
	EXPECT_EQ(o.alloc.taken, 0);
    }
}

// Covers 2, which lies between usable counts, as well as values below and above them. Stream and
// scope are renewed for every count, so that each is judged by itself.
TEST_F(Hostile, StringWriteChannelCounts) {
    seam::Photo photo;
    photo.fill(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    for (int n : {0, 2, 5, -1, 2147483647}) {
	SCOPED_TRACE("-nchan " + std::to_string(n));
	Tk_PhotoImageBlock block = photo.block();
	fx.resetResult();
	fx.io = seam::StreamControl();
	vexfuzz::SysAllocScope scope;
	EXPECT_EQ(vexraw::StringWrite(fx.interp, fx.obj("raw -nchan " + std::to_string(n)), &block),
		TCL_ERROR);
	EXPECT_TRUE(startsWith(fx.result(), "RAW handler: ")) << brief(fx.result());
	EXPECT_EQ(fx.io.writeCalls, 0);
	EXPECT_EQ(scope.stats().taken, 0);
    }
}

// The refusal has to come from the row's size alone, as the block claims a width that its four
// bytes do not back.
TEST_F(Hostile, StringWriteRowBeyondMemory) {
    /* The block is never read: the row is refused before any pixel is. */
    unsigned char pixel[4] = {1, 2, 3, 4};
    // 2^30 x 4 is 2^32, which wraps to 0 in 32 bits; 2^29 x 4 is 2^31, one past INT_MAX. The last,
    // 3 x 2^29 = 1610612736, still fits an int, so it passes the arithmetic and it is the
    // allocation that has to fail.
    const struct {
	const char *name;
	int width, nChans;
    } cases[] = {
	{"width * nChans beyond 32 bits", 1 << 30, 4},
	{"width * nChans beyond int", 1 << 29, 4},
	{"row buffer the allocator refuses", 3 << 29, 1},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	Tk_PhotoImageBlock block{};
	block.pixelPtr = pixel;
	block.width = c.width;
	block.height = 1;
	// With pitch, pixel size and offsets all 0, every pixel address the block describes is that of
	// pixel itself.
	block.pitch = 0;
	block.pixelSize = 0;
	fx.resetResult();
	vexfuzz::SysAllocScope scope;
	EXPECT_EQ(vexraw::StringWrite(fx.interp, fx.obj("raw -nchan " + std::to_string(c.nChans)),
		&block), TCL_ERROR);
	EXPECT_TRUE(startsWith(fx.result(), "RAW handler: ")) << brief(fx.result());
	// Only live is checked here, as another buffer may have been taken before the row was refused,
	// provided it is given back.
	EXPECT_EQ(scope.stats().live, 0);
    }
}

/*
 * ----------------------------------------------------------------------
 * Regions at every edge of a 4 by 3 image (srcX, srcY, width and height
 * as Tk passes them for -from and -to), stored either way up.
 * ----------------------------------------------------------------------
 */

TEST_F(Hostile, ObjReadRegionsAtTheEdges) {
    const int W = 4, H = 3;
    // Gives each pixel a value that tells its place: the rows hold 1 to 4, 11 to 14 and 21 to 24,
    // so a wrong row or column shows in the bytes.
    auto value = [](int x, int y) { return static_cast<unsigned char>(10 * y + x + 1); };
    // The clipped size is what remains of the region inside the image: from (3, 2) a 2 x 2 region
    // keeps 1 x 1, and from (4, 0) nothing. In the INT_MAX rows, srcX + width or srcY + height can
    // pass the int range, so clipping must not rest on that sum.
    const struct {
	int srcX, srcY, width, height;
	int clipWidth, clipHeight; /* 0: nothing to read */
	/* An area past the int range far beyond the image: Tk never asks
	 * for one, and its photo (the seam's too) cannot grow to it, so only
	 * the clipping is checked, with the region put at (0, 0). */
	bool beyondPhoto = false;
    } cases[] = {
	{0, 0, 4, 3, 4, 3},
	{0, 0, 5, 4, 4, 3},
	{3, 2, 1, 1, 1, 1},
	{3, 2, 2, 2, 1, 1},
	{2, 1, 1, 2, 1, 2},
	{0, 2, 4, 1, 4, 1},
	{1, 0, 3, 3, 3, 3},
	{4, 0, 1, 1, 0, 0},
	{0, 3, 1, 1, 0, 0},
	{5, 5, 1, 1, 0, 0},
	{0, 0, 0, 3, 0, 0},
	{0, 0, 4, 0, 0, 0},
	{1, 1, INT_MAX, INT_MAX, 3, 2, true},
	{3, 0, INT_MAX, 1, 1, 1, true},
	{INT_MAX, 0, 1, 1, 0, 0},
	{0, INT_MAX, 1, 1, 0, 0},
	{INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0},
    };
    for (const char *scan : {"TopDown", "BottomUp"}) {
	std::string data = seam::header(W, H, 1, "Intel", scan, "byte");
	for (int k = 0; k < H; k++) {
	    // The image row that the k-th stored row holds: for BottomUp the first stored is y = 2.
	    // The expected bytes are therefore the same for both orders.
	    int y = scan[0] == 'T' ? k : H - 1 - k;
	    for (int x = 0; x < W; x++) {
		data.push_back(static_cast<char>(value(x, y)));
	    }
	}
	for (const auto &c : cases) {
	    // Byte samples must come out unchanged both by default and with -nomap 1, so one
	    // expectation serves both.
	    for (const char *options : {"", "-nomap 1"}) {
		SCOPED_TRACE(std::string(scan) + " " + options + " from (" + std::to_string(c.srcX)
			+ "," + std::to_string(c.srcY) + ") size " + std::to_string(c.width) + "x"
			+ std::to_string(c.height));
		// An offset differing in x and y shows up source and destination, or the axes, being
		// mixed. The INT_MAX areas go to (0, 0), since adding an offset to them would pass the int
		// range.
		const int destX = c.beyondPhoto ? 0 : 2, destY = c.beyondPhoto ? 0 : 1;
		ReadOutcome o = read(data, options,
			Region{c.srcX, c.srcY, c.width, c.height, destX, destY});
		EXPECT_EQ(o.alloc.live, 0);
		// The return code is left open here; the first expand and the first put already show the
		// clipping.
		if (c.beyondPhoto) {
		    ASSERT_EQ(o.photo.expands.size(), 1u);
		    EXPECT_EQ(o.photo.expands[0], std::make_pair(c.clipWidth, c.clipHeight));
		    ASSERT_FALSE(o.photo.puts.empty());
		    EXPECT_EQ(o.photo.puts[0].blockWidth, c.clipWidth);
		    EXPECT_EQ(o.photo.puts[0].width, c.width);
		    continue;
		}
		ASSERT_EQ(o.rc, TCL_OK) << brief(o.result);
		// A region wholly outside the image, or of size 0, is a success that does nothing: no put,
		// no expand and no buffer.
		if (c.clipWidth == 0) {
		    EXPECT_TRUE(o.photo.puts.empty());
		    EXPECT_TRUE(o.photo.expands.empty());
		    EXPECT_EQ(o.alloc.taken, 0);
		    continue;
		}
		// The photo grows once, to the clipped area and not to the requested one: the 5 x 4
		// request put at (2, 1) gives 6 x 4.
		ASSERT_EQ(o.photo.expands.size(), 1u);
		EXPECT_EQ(o.photo.expands[0],
			std::make_pair(destX + c.clipWidth, destY + c.clipHeight));
		/* The clipped rows in order, each once, however many a put carries. */
		std::vector<unsigned char> rows;
		for (const seam::Put &p : o.photo.puts) {
		    EXPECT_EQ(p.x, destX);
		    // The put keeps the requested width while its block has the clipped one. For 5 columns
		    // asked of 4, Tk fills the rest by repeating the block.
		    EXPECT_EQ(p.width, c.width);
		    EXPECT_EQ(p.blockWidth, c.clipWidth);
		    rows.insert(rows.end(), p.bytes.begin(), p.bytes.end());
		}
		std::vector<unsigned char> expected;
		// Walks the clipped region in image coordinates: from (3, 2) with size 2 x 2 only value(3,
		// 2) = 24 is expected.
		for (int y = c.srcY; y < c.srcY + c.clipHeight; y++) {
		    for (int x = c.srcX; x < c.srcX + c.clipWidth; x++) {
			expected.push_back(value(x, y));
		    }
		}
		EXPECT_EQ(rows, expected);
		expectRowsPutOnce(o.photo, destY, c.clipHeight);
	    }
	}
    }
}

// The image and the region are sound, so only the place in the photo can be refused, and that
// before the photo is expanded.
TEST_F(Hostile, ObjReadDestinationBeyondInt) {
    std::string data = seam::header(4, 3, 1, "Intel", "TopDown", "byte") + std::string(12, 'q');
    // The far edge passes INT_MAX by 2 in x (INT_MAX - 2 + 4), then by 2 in y (INT_MAX - 1 + 3),
    // then in both.
    const Region regions[] = {
	{0, 0, 4, 3, INT_MAX - 2, 0},
	{0, 0, 4, 3, 0, INT_MAX - 1},
	{0, 0, 4, 3, INT_MAX, INT_MAX},
    };
    for (const Region &r : regions) {
	SCOPED_TRACE("to (" + std::to_string(r.destX) + "," + std::to_string(r.destY) + ")");
	expectRefused(read(data, "", r), "RAW handler: ");
	// Repeated without mapping, so that the bound holds under either option.
	expectRefused(read(data, "-nomap 1", r), "RAW handler: ");
    }
}

} // namespace
