/*
 * seam_test.cpp --
 *
 *	The test seam itself: the fake photo follows Tk's put and expand rules
 *	and fails on request, streams run short on a budget, writes and opens
 *	fail on request, and the fixture installs and restores its table.
 */

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "../../../basecall/base_binding.h"
#include "../seam.h"

namespace {

using Pixel = std::array<unsigned char, 4>;

// Describes tightly packed RGB rows, so the pitch is width * 3. The block borrows the pixels: the
// array must outlive it, and the cast is needed because pixelPtr is not const. Alpha offset 0
// equals the red offset, which the put treats as "no alpha", so the pixels come out opaque.
Tk_PhotoImageBlock rgbBlock(const unsigned char *pixels, int width, int height) {
    Tk_PhotoImageBlock b{};
    b.pixelPtr = const_cast<unsigned char *>(pixels);
    b.width = width;
    b.height = height;
    b.pixelSize = 3;
    b.pitch = width * 3;
    b.offset[0] = 0;
    b.offset[1] = 1;
    b.offset[2] = 2;
    b.offset[3] = 0;
    return b;
}

TEST(PhotoPutBlock, AreaLargerThanBlockRepeatsIt) {
    seam::Fixture fx;
    seam::Photo photo;
    const unsigned char px[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; /* 2 x 2 */
    Tk_PhotoImageBlock b = rgbBlock(px, 2, 2);
    // A 5 x 3 area at x = 1 is filled from a 2 x 2 block, so the photo must grow to 1 + 5 = 6
    // columns by 3 rows.
    ASSERT_EQ(TCL_OK, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, 1, 0, 5, 3,
	    TK_PHOTO_COMPOSITE_OVERLAY));
    EXPECT_EQ(6, photo.width);
    EXPECT_EQ(3, photo.height);
    // Column 0 lies left of the area: it came into being through the growth and stays blank.
    EXPECT_EQ((Pixel{0, 0, 0, 0}), photo.pixel(0, 0));
    EXPECT_EQ((Pixel{1, 2, 3, 255}), photo.pixel(1, 0));
    EXPECT_EQ((Pixel{4, 5, 6, 255}), photo.pixel(2, 0));
    EXPECT_EQ((Pixel{1, 2, 3, 255}), photo.pixel(3, 0));
    // Photo column 5 is area column 4, and 4 mod 2 = 0, so the block's first column is used; row 1
    // is the block's second row, hence 7, 8, 9.
    EXPECT_EQ((Pixel{7, 8, 9, 255}), photo.pixel(5, 1));
    EXPECT_EQ((Pixel{1, 2, 3, 255}), photo.pixel(5, 2));
    // x = 6 is just past the width of 6; pixel() answers blank there.
    EXPECT_EQ((Pixel{0, 0, 0, 0}), photo.pixel(6, 0));
}

TEST(PhotoPutBlock, RecordsFieldsAndBytes) {
    seam::Fixture fx;
    seam::Photo photo;
    /* Two rows of one gray pixel each, pitch 3: the padding is not copied. */
    const unsigned char px[] = {40, 99, 99, 80, 99, 99};
    // Zero initialization leaves all four offsets at 0, so green and blue are read from the one
    // gray byte.
    Tk_PhotoImageBlock b{};
    b.pixelPtr = const_cast<unsigned char *>(px);
    b.width = 1;
    b.height = 2;
    b.pitch = 3;
    b.pixelSize = 1;
    ASSERT_EQ(TCL_OK, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, 0, 4, 1, 2, 0));
    ASSERT_EQ(1u, photo.puts.size());
    const seam::Put &p = photo.puts[0];
    EXPECT_EQ(0, p.x);
    EXPECT_EQ(4, p.y);
    EXPECT_EQ(1, p.width);
    EXPECT_EQ(2, p.height);
    EXPECT_EQ(0, p.compRule);
    EXPECT_EQ(1, p.blockWidth);
    EXPECT_EQ(2, p.blockHeight);
    EXPECT_EQ(3, p.pitch);
    EXPECT_EQ(1, p.pixelSize);
    EXPECT_EQ((std::vector<unsigned char>{40, 80}), p.bytes);
    /* One sample per pixel: red, green and blue are the same byte. */
    EXPECT_EQ((Pixel{40, 40, 40, 255}), photo.pixel(0, 4));
    EXPECT_EQ((Pixel{80, 80, 80, 255}), photo.pixel(0, 5));
}

TEST(PhotoPutBlock, AlphaRules) {
    // Each case puts one pixel {10, 20, 30, 128} over the pixel "before". The blended case gives
    // red 10 * 128/255 + 200 * 127/255 = 104.6, cut to 104; green 109.6 and blue 114.7 are cut
    // likewise.
    struct Case {
	const char *name;
	int alphaOffset, compRule;
	Pixel before, expected;
    } cases[] = {
	{"offset outside the pixel: opaque", 4, 0, {0, 0, 0, 0}, {10, 20, 30, 255}},
	{"offset of red: opaque", 0, 0, {0, 0, 0, 0}, {10, 20, 30, 255}},
	{"alpha over blank: copied", 3, 0, {0, 0, 0, 0}, {10, 20, 30, 128}},
	{"alpha 128 over opaque: blended", 3, 0, {200, 200, 200, 255}, {104, 109, 114, 255}},
	{"set rule: copied", 3, TK_PHOTO_COMPOSITE_SET, {200, 200, 200, 255}, {10, 20, 30, 128}},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	seam::Photo photo;
	// The destination pixel has to exist before the put, as the overlay rule blends with what is
	// already there.
	photo.fill(1, 1, {c.before});
	const unsigned char px[] = {10, 20, 30, 128};
	Tk_PhotoImageBlock b{};
	b.pixelPtr = const_cast<unsigned char *>(px);
	b.width = b.height = 1;
	b.pitch = b.pixelSize = 4;
	b.offset[1] = 1;
	b.offset[2] = 2;
	// Offset 4 equals the pixel size and so points past the pixel, offset 0 is the red sample, and
	// 3 is a real alpha byte.
	b.offset[3] = c.alphaOffset;
	ASSERT_EQ(TCL_OK, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, 0, 0, 1, 1,
		c.compRule));
	EXPECT_EQ(c.expected, photo.pixel(0, 0));
    }
}

TEST(PhotoPutBlock, FailPutAt) {
    seam::Fixture fx;
    seam::Photo photo;
    // The count starts at 1, so the second put fails and the third works again.
    photo.failPutAt = 2;
    const unsigned char px[] = {1, 2, 3};
    Tk_PhotoImageBlock b = rgbBlock(px, 1, 1);
    // Text left in the result makes the exact comparison below fail if the error message were
    // merely appended to it.
    Tcl_AppendResult(fx.interp, "earlier text", nullptr);
    EXPECT_EQ(TCL_OK, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, 0, 0, 1, 1, 0));
    EXPECT_EQ(TCL_ERROR, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, 1, 0, 1, 1, 0));
    EXPECT_EQ("not enough free memory for image buffer", fx.result());
    EXPECT_EQ(TCL_OK, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, 2, 0, 1, 1, 0));
    // The failed put is recorded too. The width of 3 comes from the third put, at x = 2.
    EXPECT_EQ(3u, photo.puts.size());
    EXPECT_EQ(3, photo.width);
    EXPECT_EQ((Pixel{0, 0, 0, 0}), photo.pixel(1, 0)) << "the failed put is not applied";
    EXPECT_EQ((Pixel{1, 2, 3, 255}), photo.pixel(2, 0));
}

TEST(PhotoPutBlock, EmptyAreaAndNegativePosition) {
    seam::Fixture fx;
    seam::Photo photo;
    const unsigned char px[] = {1, 2, 3};
    Tk_PhotoImageBlock b = rgbBlock(px, 1, 1);
    // A width of 0 succeeds and is recorded, but copies no bytes and does not grow the photo.
    EXPECT_EQ(TCL_OK, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, 0, 0, 0, 1, 0));
    EXPECT_EQ(0, photo.width);
    EXPECT_TRUE(photo.puts.at(0).bytes.empty());
    EXPECT_EQ(TCL_ERROR, vexraw::PutPhotoBlock(fx.interp, photo.handle(), &b, -1, 0, 1, 1, 0));
    EXPECT_EQ("seam: put at negative position", fx.result());
}

TEST(PhotoExpand, GrowsNeverShrinksAndFailsOnRequest) {
    seam::Fixture fx;
    seam::Photo photo;
    EXPECT_EQ(TCL_OK, vexraw::ExpandPhoto(fx.interp, photo.handle(), 4, 2));
    // Width and height grow independently: 4 x 2 followed by a request for 3 x 5 gives 4 x 5, and
    // rgba holds one element for each of those 20 pixels.
    EXPECT_EQ(TCL_OK, vexraw::ExpandPhoto(fx.interp, photo.handle(), 3, 5));
    EXPECT_EQ(4, photo.width);
    EXPECT_EQ(5, photo.height);
    EXPECT_EQ(20u, photo.rgba.size());
    photo.failExpand = true;
    EXPECT_EQ(TCL_ERROR, vexraw::ExpandPhoto(fx.interp, photo.handle(), 8, 8));
    EXPECT_EQ("not enough free memory for image buffer", fx.result());
    EXPECT_EQ(4, photo.width);
    // The refused 8 x 8 request is listed as well, although the size did not change.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{4, 2}, {3, 5}, {8, 8}}), photo.expands);
}

TEST(PhotoExpand, BeyondMaxPixelsFailsLikeTk) {
    seam::Fixture fx;
    seam::Photo photo;
    // failExpand is not set here: the size alone, 10^10 pixels, causes the refusal, and the photo
    // stays empty.
    EXPECT_EQ(TCL_ERROR, vexraw::ExpandPhoto(fx.interp, photo.handle(), 100000, 100000));
    EXPECT_EQ("not enough free memory for image buffer", fx.result());
    EXPECT_EQ(0, photo.width);
}

TEST(PhotoBlock, ShowsThePixelsAsTkHandsThemOver) {
    seam::Photo photo;
    photo.fill(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    Tk_PhotoImageBlock b = photo.block();
    EXPECT_EQ(2, b.width);
    EXPECT_EQ(1, b.height);
    EXPECT_EQ(8, b.pitch);
    EXPECT_EQ(4, b.pixelSize);
    // Start of the last pixel at 8 - 4 = 4, plus the blue offset 2, gives byte 6, which holds 7.
    EXPECT_EQ(7, b.pixelPtr[b.pitch - 4 + b.offset[2]]);
    EXPECT_EQ(3, b.offset[3]);
}

TEST(ReadBytes, BudgetMakesStreamsShort) {
    seam::Fixture fx;
    StreamHandle h = fx.bytes("0123456789");
    // Ten bytes are available but four may be read: the first call takes 3, the second gets the
    // remaining 1, and the third gets 0 yet still counts as a call.
    fx.io.readBudget = 4;
    char buf[8];
    EXPECT_EQ(3, vexraw::ReadBytes(&h, buf, 3));
    EXPECT_EQ(1, vexraw::ReadBytes(&h, buf, 3));
    EXPECT_EQ('3', buf[0]);
    EXPECT_EQ(0, vexraw::ReadBytes(&h, buf, 3));
    EXPECT_EQ(3, fx.io.readCalls);
    EXPECT_EQ(4, fx.io.bytesRead);
    EXPECT_EQ(0, fx.io.readBudget);
}

TEST(ReadBytes, ChannelOverMemory) {
    seam::Fixture fx;
    // The bytes are ones that a text-mode channel could alter or stop at: CR LF, NUL and Ctrl-Z.
    // The length is explicit because of the NUL, and the literal is split so that "cd" is not read
    // as more hex digits of \x1a.
    std::string data("ab\r\n\0\x1a" "cd", 8);
    StreamHandle h = fx.channel(data);
    char buf[16];
    ASSERT_EQ(8, vexraw::ReadBytes(&h, buf, 16)) << "binary, and short at the end";
    EXPECT_EQ(data, std::string(buf, 8));
    EXPECT_EQ(0, vexraw::ReadBytes(&h, buf, 16));
    EXPECT_EQ(8, fx.io.bytesRead);
}

TEST(WriteBytes, FailWriteAt) {
    seam::Fixture fx;
    fx.io.failWriteAt = 2;
    StreamHandle h = fx.encoder();
    EXPECT_EQ(3, vexraw::WriteBytes(&h, "abc", 3));
    EXPECT_EQ(0, vexraw::WriteBytes(&h, "def", 3));
    EXPECT_EQ(3, vexraw::WriteBytes(&h, "ghi", 3));
    EXPECT_EQ(3, fx.io.writeCalls);
    // This is the base64 form of "abcghi".
    EXPECT_EQ("YWJjZ2hp", fx.finish(&h)) << "the failed write wrote nothing";
}

TEST(PutByte, RecordsValues) {
    seam::Fixture fx;
    StreamHandle h = fx.encoder();
    vexraw::PutByte('a', &h);
    vexraw::PutByte(STREAM_FINISH, &h);
    EXPECT_EQ(2, fx.io.putByteCalls);
    EXPECT_EQ((std::vector<int>{'a', STREAM_FINISH}), fx.io.putByteValues);
    EXPECT_EQ("YQ==", fx.finish(&h));
    EXPECT_EQ(2, fx.io.putByteCalls) << "finish() is not counted";
}

TEST(OpenFileChannel, FailOpenAndCount) {
    seam::Fixture fx;
    // mkstemp writes the chosen name over the X's, so the path must be a writable array.
    char path[] = "/tmp/vexseam-test-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    Tcl_Channel chan = vexraw::OpenFileChannel(fx.interp, path, 0644);
    ASSERT_NE(nullptr, chan);
    Tcl_Close(nullptr, chan);
    // The same path opened a moment ago, so the failure can come from this flag alone; the refused
    // open is counted too.
    fx.io.failOpen = true;
    EXPECT_EQ(nullptr, vexraw::OpenFileChannel(fx.interp, path, 0644));
    EXPECT_EQ(std::string("couldn't open \"") + path + "\": permission denied", fx.result());
    EXPECT_EQ(2, fx.io.openCalls);
    unlink(path);
}

TEST(Fixture, InstallsAndRestoresTable) {
    const TkvexStubs *before = vexraw::tkvexStubsPtr;
    {
	seam::Fixture fx;
	EXPECT_EQ(&seam::table(), vexraw::tkvexStubsPtr);
	EXPECT_EQ(VEXBASE_MAGIC, vexraw::tkvexStubsPtr->magic);
	// Leaves a nonzero counter behind, so that the next fixture can show it does not inherit it.
	fx.io.readCalls = 5;
    }
    EXPECT_EQ(before, vexraw::tkvexStubsPtr);
    seam::Fixture fx;
    EXPECT_EQ(0, fx.io.readCalls) << "the counters start afresh";
}

TEST(Fixture, CaptureStdoutTakesPrintfAndTclStdout) {
    seam::Fixture fx;
    EXPECT_EQ("one\n", fx.captureStdout([] { printf("one\n"); }));
    EXPECT_EQ("two\n", fx.captureStdout([] {
	Tcl_WriteChars(Tcl_GetStdChannel(TCL_STDOUT), "two\n", -1);
    }));
    /* Both are buffered apart and flushed at the end: no order between them. */
    std::string both = fx.captureStdout([] {
	printf("one\n");
	Tcl_WriteChars(Tcl_GetStdChannel(TCL_STDOUT), "two\n", -1);
	printf("three\n");
    });
    // 4 + 4 + 6 bytes: nothing is lost or doubled, whichever buffer is flushed first. Within the
    // printf text the order still holds.
    EXPECT_EQ(14u, both.size());
    EXPECT_NE(std::string::npos, both.find("one\nthree\n"));
    EXPECT_NE(std::string::npos, both.find("two\n"));
}

TEST(Fixture, WithoutTclStdout) {
    seam::Fixture fx;
    Tcl_Channel before = Tcl_GetStdChannel(TCL_STDOUT);
    ASSERT_NE(nullptr, before);
    // Starts out non-null, so the check below also fails if the callback is never run.
    Tcl_Channel inside = before;
    fx.withoutTclStdout([&] { inside = Tcl_GetStdChannel(TCL_STDOUT); });
    EXPECT_EQ(nullptr, inside);
    EXPECT_EQ(before, Tcl_GetStdChannel(TCL_STDOUT));
}

TEST(Fixture, DecodeHelpers) {
    seam::Fixture fx;
    EXPECT_EQ("abc", fx.decode("YWJj"));
    // The letters of "Magic" are all valid base64 digits, so the text has to be recognized by its
    // first letter to come back undecoded.
    EXPECT_EQ("Magic", fx.decode("Magic")) << "text starting with M passes through";
}

TEST(Helpers, BinaryFixtures) {
    EXPECT_EQ("Magic=RAW\nWidth=3\nHeight=2\nNumChan=1\nByteOrder=Intel\nScanOrder=TopDown\n"
	    "PixelType=float\n", seam::header(3, 2, 1, "Intel", "TopDown", "float"));
    // 1.0f is 0x3f800000, stored low byte first here and high byte first below. The explicit
    // length keeps the zero bytes in the expected string.
    EXPECT_EQ(std::string("\x00\x00\x80\x3f", 4), seam::floatsLE({1.0f}));
    EXPECT_EQ(std::string("\x3f\x80\x00\x00", 4), seam::floatsBE({1.0f}));
    // 0xff fills a whole 16-bit sample, so its zero high byte comes second here and first in the
    // big-endian form.
    EXPECT_EQ(std::string("\x34\x12\xff\x00", 4), seam::shortsLE({0x1234, 0xff}));
    EXPECT_EQ(std::string("\x12\x34\x00\xff", 4), seam::shortsBE({0x1234, 0xff}));
}

} // namespace
