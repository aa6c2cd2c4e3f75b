/*
 * common_write_test.cpp --
 *
 *	CommonWrite and CheckWriteChannels against the test seam: the exact
 *	byte stream, call by call, for hand-built photo blocks, and the failure
 *	paths (options, channel counts, sizes, short writes).
 */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../basecall/base_binding.h"
#include "../../description/codes.h"
#include "../../tests/seam/seam.h"
#include "../common_write.h"

#ifdef __SANITIZE_ADDRESS__
#define VEX_NO_RLIMIT 1
#endif
#if !defined(VEX_NO_RLIMIT)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vexraw::CheckWriteChannels;
using vexraw::CommonWrite;

namespace {
/* As the write procedures do: the options once, then the core. */
int parseAndWrite(Tcl_Interp *interp, const char *fileName, Tcl_Obj *formatObj,
	StreamHandle *handle, Tk_PhotoImageBlock *block) {
    vexraw::FormatOpts opts;
    if (vexraw::ParseFormatOpts(interp, formatObj, &opts) != TCL_OK) {
	return TCL_ERROR;
    }
    return CommonWrite(interp, fileName, &opts, handle, block);
}
} // namespace

namespace {

/*
 * A WriteBytes that keeps every call's bytes, so that tests see how the
 * stream was cut into calls, and that can come back short on the n-th call.
 * It is installed over the seam's table for the life of one Recorder.
 */
struct Recorder {
    static Recorder *current;
    std::vector<std::string> calls;
    int failAt = 0; /* 1-based call that writes one byte less; 0: none. */
    TkvexStubs table;
    const TkvexStubs *saved;

    Recorder() : table(seam::table()), saved(vexraw::tkvexStubsPtr) {
	table.writeBytes = &Recorder::writeBytes;
	current = this;
	vexraw::tkvexStubsPtr = &table;
    }
    ~Recorder() {
	vexraw::tkvexStubsPtr = saved;
	current = nullptr;
    }
    static int writeBytes(StreamHandle *, const char *src, int count) {
	Recorder *r = current;
	r->calls.emplace_back(src, count);
	if ((int)r->calls.size() == r->failAt) {
	    r->calls.back().pop_back();
	    return count - 1;
	}
	return count;
    }
    std::string stream() const {
	std::string s;
	for (const std::string &c : calls) s += c;
	return s;
    }
};
Recorder *Recorder::current = nullptr;

/*
 * A photo block over pixel bytes of the test's own: pixel (x, y) holds the
 * bytes 16 * (y * width + x) + 1 + k for k below pixelSize, and each row is
 * padded with 0xEE bytes so that a writer that ignores the pitch is seen.
 */
struct Block {
    std::vector<unsigned char> bytes;
    Tk_PhotoImageBlock block;

    Block(int width, int height, int pixelSize, int o0, int o1, int o2, int o3 = 3) {
	int pitch = width * pixelSize + 3;
	bytes.assign((size_t)pitch * (height ? height : 1), 0xEE);
	for (int y = 0; y < height; y++) {
	    for (int x = 0; x < width; x++) {
		for (int k = 0; k < pixelSize; k++) {
		    bytes[(size_t)y * pitch + x * pixelSize + k] =
			    (unsigned char)(16 * (y * width + x) + 1 + k);
		}
	    }
	}
	block.pixelPtr = bytes.data();
	block.width = width;
	block.height = height;
	block.pitch = pitch;
	block.pixelSize = pixelSize;
	block.offset[0] = o0;
	block.offset[1] = o1;
	block.offset[2] = o2;
	block.offset[3] = o3;
    }
    /* Byte k of pixel (x, y), as the fill above put it. */
    unsigned char at(int x, int y, int k) const {
	return (unsigned char)(16 * (y * block.width + x) + 1 + k);
    }
};

/* The header that the writer puts before the rows. */
std::string header(int width, int height, int nChans, const char *scanOrder) {
    return "Magic=RAW\nWidth=" + std::to_string(width) + "\nHeight=" + std::to_string(height)
	    + "\nNumChan=" + std::to_string(nChans) + "\nByteOrder="
	    + (vexraw::hostIsIntel() ? "Intel" : "Motorola") + "\nScanOrder=" + scanOrder
	    + "\nPixelType=byte\n";
}

/* Rows of the block in the given order, each pixel as the listed bytes. */
std::string rows(const Block &b, const std::vector<int> &samples, bool bottomUp) {
    std::string s;
    int h = b.block.height;
    for (int i = 0; i < h; i++) {
	int y = bottomUp ? h - 1 - i : i;
	for (int x = 0; x < b.block.width; x++) {
	    for (int k : samples) s += (char)b.at(x, y, k);
	}
    }
    return s;
}

/* The header lines, one per call, then each row as one call. */
void expectCalls(const Recorder &rec, const std::string &hdr, int height, size_t rowLen) {
    ASSERT_EQ(rec.calls.size(), 7u + height);
    std::string joined;
    for (int i = 0; i < 7; i++) {
	ASSERT_FALSE(rec.calls[i].empty());
	EXPECT_EQ(rec.calls[i].back(), '\n') << "line " << i + 1;
	EXPECT_EQ(rec.calls[i].find('\n'), rec.calls[i].size() - 1) << "line " << i + 1;
	joined += rec.calls[i];
    }
    EXPECT_EQ(joined, hdr);
    for (int i = 0; i < height; i++) {
	EXPECT_EQ(rec.calls[7 + i].size(), rowLen) << "row " << i;
    }
}

struct StreamCase {
    const char *name;
    const char *format;
    int pixelSize, o0, o1, o2;
    int nChans;                /* NumChan line. */
    std::vector<int> samples;  /* Pixel bytes written per pixel, in order. */
    bool bottomUp;
};

TEST(CommonWrite, Streams) {
    const StreamCase cases[] = {
	{"no options: red only", "raw", 4, 0, 1, 2, 1, {0}, false},
	{"rgba block, -nchan 3", "raw -nchan 3", 4, 0, 1, 2, 3, {0, 1, 2}, false},
	{"rgba block, -nchan 4", "raw -nchan 4", 4, 0, 1, 2, 4, {0, 1, 2, 3}, false},
	{"offsets 2 1 0, -nchan 1", "raw", 4, 2, 1, 0, 1, {2}, false},
	{"offsets 2 1 0, -nchan 3", "raw -nchan 3", 4, 2, 1, 0, 3, {2, 1, 0}, false},
	{"offsets 2 1 0, -nchan 4", "raw -nchan 4", 4, 2, 1, 0, 4, {2, 1, 0, 3}, false},
	{"3-byte pixels, -nchan 3", "raw -nchan 3", 3, 0, 1, 2, 3, {0, 1, 2}, false},
	{"3-byte pixels, -nchan 4: alpha repeats red", "raw -nchan 4", 3, 0, 1, 2, 4,
		{0, 1, 2, 0}, false},
	{"5-byte pixels, offsets 1 2 3, -nchan 4", "raw -nchan 4", 5, 1, 2, 3, 4,
		{1, 2, 3, 4}, false},
	{"2-byte pixels, offsets 0 0 0, -nchan 4", "raw -nchan 4", 2, 0, 0, 0, 4,
		{0, 0, 0, 1}, false},
	{"bottom-up, -nchan 1", "raw -scanorder BottomUp", 4, 0, 1, 2, 1, {0}, true},
	{"bottom-up, -nchan 3", "raw -scanorder BottomUp -nchan 3", 4, 0, 1, 2, 3, {0, 1, 2},
		true},
	{"abbreviations", "raw -s B -nc 4", 4, 0, 1, 2, 4, {0, 1, 2, 3}, true},
	{"later -nchan wins", "raw -nchan 4 -nchan 3", 4, 0, 1, 2, 3, {0, 1, 2}, false},
    };
    for (const StreamCase &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	Recorder rec;
	Block b(3, 4, c.pixelSize, c.o0, c.o1, c.o2);
	StreamHandle h = fx.encoder();
	ASSERT_EQ(parseAndWrite(fx.interp, "f.raw", fx.obj(c.format), &h, &b.block), TCL_OK)
		<< fx.result();
	EXPECT_EQ(fx.result(), "");
	std::string hdr = header(3, 4, c.nChans, c.bottomUp ? "BottomUp" : "TopDown");
	EXPECT_EQ(rec.stream(), hdr + rows(b, c.samples, c.bottomUp));
	expectCalls(rec, hdr, 4, 3 * c.samples.size());
    }
}

/* Options that are parsed and checked but have no bearing on the stream. */
TEST(CommonWrite, OptionsThatChangeNothing) {
    const char *formats[] = {
	"raw -useheader 0",
	"raw -byteorder Motorola",
	"raw -byteorder Intel",
	"raw -pixeltype short",
	"raw -pixeltype float",
	"raw -width 7 -height 9",
	"raw -min 10 -max 20 -gamma 2.2 -nomap 1",
	"raw -uuencode 0",
	"raw -verbose 0",
	"",
    };
    for (const char *format : formats) {
	SCOPED_TRACE(format);
	seam::Fixture fx;
	Recorder rec;
	Block b(2, 3, 4, 0, 1, 2);
	StreamHandle h = fx.encoder();
	ASSERT_EQ(parseAndWrite(fx.interp, "f.raw", fx.obj(format), &h, &b.block), TCL_OK)
		<< fx.result();
	EXPECT_EQ(rec.stream(), header(2, 3, 1, "TopDown") + rows(b, {0}, false));
    }
}

TEST(CommonWrite, NullFormatObjectGivesDefaults) {
    seam::Fixture fx;
    Recorder rec;
    Block b(2, 2, 4, 0, 1, 2);
    StreamHandle h = fx.encoder();
    ASSERT_EQ(parseAndWrite(fx.interp, "f.raw", nullptr, &h, &b.block), TCL_OK) << fx.result();
    EXPECT_EQ(rec.stream(), header(2, 2, 1, "TopDown") + rows(b, {0}, false));
}

TEST(CommonWrite, HeightZeroWritesHeaderAlone) {
    seam::Fixture fx;
    Recorder rec;
    Block b(5, 0, 4, 0, 1, 2);
    StreamHandle h = fx.encoder();
    ASSERT_EQ(parseAndWrite(fx.interp, "f.raw", fx.obj("raw -nchan 3"), &h, &b.block), TCL_OK);
    EXPECT_EQ(rec.stream(), header(5, 0, 3, "TopDown"));
    EXPECT_EQ(rec.calls.size(), 7u);
}

TEST(CommonWrite, WidthZeroWritesEmptyRows) {
    seam::Fixture fx;
    Recorder rec;
    Block b(0, 3, 4, 0, 1, 2);
    StreamHandle h = fx.encoder();
    ASSERT_EQ(parseAndWrite(fx.interp, "f.raw", fx.obj("raw -nchan 4"), &h, &b.block), TCL_OK)
	    << fx.result();
    std::string hdr = header(0, 3, 4, "TopDown");
    EXPECT_EQ(rec.stream(), hdr);
    expectCalls(rec, hdr, 3, 0);
}

/* The stream through the seam's real encoder decodes to the same bytes. */
TEST(CommonWrite, EncodedStreamDecodesToRawBytes) {
    seam::Fixture fx;
    Block b(3, 2, 4, 0, 1, 2);
    StreamHandle enc = fx.encoder();
    ASSERT_EQ(parseAndWrite(fx.interp, "InlineData", fx.obj("raw -nchan 3"), &enc, &b.block),
	    TCL_OK) << fx.result();
    std::string text = fx.finish(&enc);
    std::string want = header(3, 2, 3, "TopDown") + rows(b, {0, 1, 2}, false);

    StreamHandle dec{};
    seam::table().beginDecode(fx.obj(text), 'M', &dec);
    std::string got(want.size() + 1, '\0');
    int n = vexraw::ReadBytes(&dec, &got[0], (int)got.size());
    ASSERT_EQ(n, (int)want.size());
    got.resize(n);
    EXPECT_EQ(got, want);
}

TEST(CommonWrite, InvalidOptionWritesNothing) {
    struct Case {
	const char *format, *message;
    } cases[] = {
	{"-pixeltype bad", "invalid pixel type \"bad\": should be float, short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64"},
	{"-pixeltype bad -nchan 7",
		"invalid pixel type \"bad\": should be float, short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64"},
	{"-scanorder up", "invalid scanline order \"up\": should be TopDown or BottomUp"},
	{"-useheader maybe",
		"invalid useheader mode \"maybe\": should be 1 or 0, on or off, true or false"},
	{"-nchan", "No value for option \"-nchan\""},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(c.format);
	seam::Fixture fx;
	Recorder rec;
	Block b(2, 2, 4, 0, 1, 2);
	StreamHandle h = fx.encoder();
	std::string out = fx.captureStdout([&] {
	    EXPECT_EQ(parseAndWrite(fx.interp, "f.raw", fx.obj(std::string("raw -verbose 1 ") + c.format),
			  &h, &b.block),
		    TCL_ERROR);
	});
	EXPECT_EQ(fx.result(), c.message);
	EXPECT_TRUE(rec.calls.empty());
	EXPECT_EQ(out, "");
    }
}

TEST(CheckWriteChannels, AcceptsOneThreeFour) {
    for (int n : {1, 3, 4}) {
	seam::Fixture fx;
	EXPECT_EQ(CheckWriteChannels(fx.interp, n), TCL_OK) << n;
	EXPECT_EQ(fx.result(), "");
    }
}

TEST(CheckWriteChannels, RefusesOtherCounts) {
    for (int n : {0, 2, 5, -1, 255, 2147483647}) {
	seam::Fixture fx;
	EXPECT_EQ(CheckWriteChannels(fx.interp, n), TCL_ERROR) << n;
	EXPECT_EQ(fx.result(), "RAW handler: cannot write " + std::to_string(n)
			+ " channels: -nchan must be 1, 3 or 4");
    }
}

/* A channel count without a row layout is refused before anything goes out. */
TEST(CommonWrite, BadChannelCountWritesNothing) {
    const char *counts[] = {"0", "2", "5", "-3", "abc"};
    for (const char *n : counts) {
	SCOPED_TRACE(n);
	seam::Fixture fx;
	Recorder rec;
	Block b(2, 2, 4, 0, 1, 2);
	StreamHandle h = fx.encoder();
	std::string out = fx.captureStdout([&] {
	    EXPECT_EQ(parseAndWrite(fx.interp, "f.raw",
			      fx.obj(std::string("raw -verbose 1 -nchan ") + n), &h, &b.block),
		    TCL_ERROR);
	});
	int count = atoi(n);
	EXPECT_EQ(fx.result(), "RAW handler: cannot write " + std::to_string(count)
			+ " channels: -nchan must be 1, 3 or 4");
	EXPECT_TRUE(rec.calls.empty());
	EXPECT_EQ(out, "");
    }
}

/* A row of width * nChans bytes past the int range is refused before the
 * header; the pixels are never touched, so the block need not hold them. */
TEST(CommonWrite, RowTooLargeWritesNothing) {
    struct Case {
	int width;
	const char *format;
	const char *message;
    } cases[] = {
	{1 << 30, "raw -nchan 4",
		"RAW handler: image row of 1073741824 pixels by 4 channels is too large to write"},
	{1 << 29, "raw -nchan 4",
		"RAW handler: image row of 536870912 pixels by 4 channels is too large to write"},
	{0x7fffffff, "raw -nchan 3",
		"RAW handler: image row of 2147483647 pixels by 3 channels is too large to write"},
	{-1, "raw", "RAW handler: image row of -1 pixels by 1 channels is too large to write"},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(c.width);
	seam::Fixture fx;
	Recorder rec;
	Block b(1, 1, 4, 0, 1, 2);
	b.block.width = c.width;
	StreamHandle h = fx.encoder();
	EXPECT_EQ(parseAndWrite(fx.interp, "f.raw", fx.obj(c.format), &h, &b.block), TCL_ERROR);
	EXPECT_EQ(fx.result(), c.message);
	EXPECT_TRUE(rec.calls.empty());
    }
}

/* A short write anywhere fails the write at once, adds no message of its
 * own and prints no report. */
TEST(CommonWrite, ShortWriteFails) {
    for (int failAt = 1; failAt <= 7 + 3; failAt++) {
	SCOPED_TRACE(failAt <= 7 ? "header line " + std::to_string(failAt)
				 : "row " + std::to_string(failAt - 7));
	seam::Fixture fx;
	Recorder rec;
	rec.failAt = failAt;
	Block b(2, 3, 4, 0, 1, 2);
	StreamHandle h = fx.encoder();
	int code = TCL_OK;
	std::string out = fx.captureStdout([&] {
	    code = parseAndWrite(fx.interp, "f.raw", fx.obj("raw -nchan 3 -verbose 1"), &h,
		    &b.block);
	});
	EXPECT_EQ(code, TCL_ERROR);
	EXPECT_EQ(rec.calls.size(), (size_t)failAt);
	EXPECT_EQ(fx.result(), "");
	EXPECT_EQ(out, "");
    }
}

/* The seam's own failing WriteBytes, through its encoder: the write fails
 * and the stream can still be finished. */
TEST(CommonWrite, ShortRowWriteThroughSeam) {
    seam::Fixture fx;
    fx.io.failWriteAt = 8;
    Block b(2, 2, 4, 0, 1, 2);
    StreamHandle h = fx.encoder();
    EXPECT_EQ(parseAndWrite(fx.interp, "InlineData", fx.obj("raw -verbose 1"), &h, &b.block),
	    TCL_ERROR);
    EXPECT_EQ(fx.io.writeCalls, 8);
    fx.finish(&h);
}

TEST(CommonWrite, ReportAfterWrite) {
    seam::Fixture fx;
    Recorder rec;
    Block b(3, 2, 4, 0, 1, 2);
    StreamHandle h = fx.encoder();
    int code = TCL_ERROR;
    std::string out = fx.captureStdout([&] {
	code = parseAndWrite(fx.interp, "out/f.raw",
		fx.obj("raw -verbose 1 -nchan 3 -byteorder Motorola -pixeltype float -scanorder "
		       "BottomUp -gamma 2.5 -min 1 -max 9"),
		&h, &b.block);
    });
    ASSERT_EQ(code, TCL_OK) << fx.result();
    EXPECT_EQ(rec.calls.size(), 9u);
    EXPECT_EQ(out,
	    std::string("Saving image: out/f.raw\n"
			"\tSize in pixel    : 3 x 2\n"
			"\tNo. of channels  : 3\n"
			"\tPixel type       : byte\n"
			"\tVertical encoding: BottomUp\n"
			"\tGamma correction : 2.500000\n"
			"\tMinimum map value: 1.000000\n"
			"\tMaximum map value: 9.000000\n"
			"\tHost byte order  : ")
		    + (vexraw::hostIsIntel() ? "Intel" : "Motorola")
		    + "\n"
		      "\tFile byte order  : Intel\n");
}

TEST(CommonWrite, NoReportWithoutVerbose) {
    seam::Fixture fx;
    Recorder rec;
    Block b(1, 1, 4, 0, 1, 2);
    StreamHandle h = fx.encoder();
    std::string out = fx.captureStdout([&] {
	EXPECT_EQ(parseAndWrite(fx.interp, "f.raw", fx.obj("raw"), &h, &b.block), TCL_OK);
    });
    EXPECT_EQ(out, "");
}

#if !defined(VEX_NO_RLIMIT)
/*
 * A row buffer that cannot be had fails the write with a message. Run in a
 * child whose address space is capped, so that a 1 GiB row cannot be had.
 */
TEST(CommonWrite, RowBufferUnavailable) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
	seam::Fixture fx;
	Recorder rec;
	Block b(1, 1, 4, 0, 1, 2);
	b.block.width = 1 << 28;
	StreamHandle h = fx.encoder();
	struct rlimit lim = {512u << 20, 512u << 20};
	setrlimit(RLIMIT_AS, &lim);
	int code = parseAndWrite(fx.interp, "f.raw", fx.obj("raw -nchan 4"), &h, &b.block);
	bool ok = code == TCL_ERROR
		&& fx.result()
			== "RAW handler: not enough memory for a row buffer of 1073741824 bytes"
		&& rec.calls.size() == 7;
	_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace
