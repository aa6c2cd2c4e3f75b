/*
 * streams_test.cpp --
 *
 *	The base library's byte streams over channels and byte arrays, output
 *	file opening, lists and byte arrays, through its table.
 */

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../base_table.h"
#include "../../tests/seam/seam.h"

namespace {

// Drives the stream, file, list and byte-array entries of the base function table with channels,
// byte arrays and decoded text made by the shared fixture. The stream tests read part of the data
// first and then check what comes next, because the handle's position is the state that reading,
// describing and skipping must agree on. The file tests work on real temporary files and remove
// them at the end.
const TkvexStubs &base = vexbase::baseTable();

// mkstemp fills in the X's within the array and creates the file, so the path returned names an
// existing, empty file that the caller has to remove.
std::string tempPath() {
    char path[] = "/tmp/vexbase-test-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    return path;
}

std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The reserved slots must stay null, while hooks must be set: the DescribeStream and SkipBytes
// tests call through it.
TEST(BaseTable, SlotsInPlace) {
    EXPECT_EQ(VEXBASE_MAGIC, base.magic);
    EXPECT_NE(nullptr, base.openFileChannel);
    EXPECT_NE(nullptr, base.beginDecode);
    EXPECT_NE(nullptr, base.beginEncode);
    EXPECT_NE(nullptr, base.readBytes);
    EXPECT_NE(nullptr, base.putByte);
    EXPECT_NE(nullptr, base.writeBytes);
    EXPECT_NE(nullptr, base.putPhotoBlock);
    EXPECT_NE(nullptr, base.expandPhoto);
    EXPECT_NE(nullptr, base.getByteArray);
    EXPECT_NE(nullptr, base.splitList);
    EXPECT_NE(nullptr, base.hooks);
    EXPECT_EQ(nullptr, base.reserved3);
    EXPECT_EQ(nullptr, base.reserved9);
    for (VexReservedProc *p : base.reserved12to30) {
	EXPECT_EQ(nullptr, p);
    }
}

TEST(ReadBytes, ChannelReadsEndAtEndOfFile) {
    seam::Fixture fx;
    std::string data;
    for (int i = 0; i < 100000; i++) {
	data += static_cast<char>(i * 7);
    }
    // Line-end translation or an end-of-file character would alter or cut off this tail, so it
    // shows that the channel is read in binary.
    data += "\r\n\x1a\r";
    StreamHandle h = fx.channel(data);
    std::string got;
    char row[4096];
    int n;
    while ((n = base.readBytes(&h, row, sizeof row)) == static_cast<int>(sizeof row)) {
	got.append(row, sizeof row);
    }
    // 100004 bytes are 24 rows of 4096 and 1700 more, so the loop ends with n at 1700.
    EXPECT_EQ(static_cast<int>(data.size() % sizeof row), n) << "the last row comes back short";
    got.append(row, static_cast<size_t>(n));
    EXPECT_TRUE(data == got) << "bytes unchanged, binary";
    EXPECT_EQ(0, base.readBytes(&h, row, sizeof row));
}

TEST(ReadBytes, ChannelOneByteReadsThenRows) {
    // A header read a byte at a time fills the channel's small buffer;
    // the row reads that follow go through a wider one, and no byte may be
    // lost or repeated at the change.
    seam::Fixture fx;
    std::string data;
    for (int i = 0; i < 700000; i++) {
	// The product alone would repeat every 256 bytes and hide a slip of that distance; mixing in i
	// >> 8 makes neighbouring blocks differ.
	data += static_cast<char>((i * 131) ^ (i >> 8));
    }
    StreamHandle h = fx.channel(data);
    std::string got;
    char buf[70000];
    for (int i = 0; i < 37; i++) {
	ASSERT_EQ(1, base.readBytes(&h, buf, 1));
	got.append(buf, 1);
    }
    const int sizes[] = {70000, 1, 4096, 3, 65536, 5000};
    int n;
    for (int i = 0; (n = base.readBytes(&h, buf, sizes[i % 6])) > 0; i++) {
	got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_TRUE(data == got);
}

TEST(ReadBytes, ChannelWholeImageInOneRead) {
    seam::Fixture fx;
    std::string data(3 << 20, 'x');
    data[data.size() - 1] = 'y';
    StreamHandle h = fx.channel(data);
    std::string buf(data.size() + 1, '\0');
    // The buffer is one byte larger than the file, so the result is the file's length and not
    // merely the count asked for. The single call has to gather 3 MB from many fillings of the
    // channel's buffer.
    EXPECT_EQ(static_cast<int>(data.size()), base.readBytes(&h, &buf[0], static_cast<int>(buf.size())));
    EXPECT_EQ('y', buf[data.size() - 1]);
}

// The count falls from 7 to 4 to 0 as the source moves on. A read of 0 bytes changes nothing, a
// read past the end gives what is left, and the zero byte passes like the others.
TEST(ReadBytes, ByteArrayMode) {
    seam::Fixture fx;
    StreamHandle h = fx.bytes(std::string("ab\0cdef", 7));
    char buf[8];
    EXPECT_EQ(3, base.readBytes(&h, buf, 3));
    EXPECT_EQ(std::string("ab\0", 3), std::string(buf, 3));
    EXPECT_EQ(4, h.count);
    EXPECT_EQ(0, base.readBytes(&h, buf, 0));
    EXPECT_EQ(4, base.readBytes(&h, buf, 8));
    EXPECT_EQ("cdef", std::string(buf, 4));
    EXPECT_EQ(0, h.count);
    EXPECT_EQ(0, base.readBytes(&h, buf, 8));
}

/*
 * DescribeStream, through the base's own hooks: what each kind of handle
 * can tell of the bytes it has still to yield, after part of them was
 * read, and positional reads that leave the stream where it was.
 */
TEST(DescribeStream, EachKindOfHandle) {
    ASSERT_NE(nullptr, base.hooks);
    EXPECT_EQ(VEXBASE_HOOKS_MAGIC, base.hooks->magic);
    EXPECT_EQ(VEXBASE_HOOK_SLOTS, base.hooks->slots);
    seam::Fixture fx;
    std::string data;
    for (int i = 0; i < 10000; i++) {
	data += static_cast<char>(i * 13);
    }
    char buf[16];
    StreamAccess a;

    StreamHandle bytes = fx.bytes(data);
    ASSERT_EQ(3, base.readBytes(&bytes, buf, 3));
    base.hooks->describeStream(&bytes, &a);
    EXPECT_EQ(9997, a.length);
    EXPECT_EQ(1, a.exact);
    // The pointer is the handle's own, already 3 bytes on, so it and the length together describe
    // just the remaining bytes.
    EXPECT_EQ(bytes.source, a.bytes);
    EXPECT_EQ(nullptr, a.readAt);

    // The channel has buffered far past the 3 bytes read; the length and
    // the positional reads count from the handle's position all the same.
    StreamHandle file = fx.channel(data);
    ASSERT_EQ(3, base.readBytes(&file, buf, 3));
    base.hooks->describeStream(&file, &a);
    EXPECT_EQ(9997, a.length);
    EXPECT_EQ(1, a.exact);
    EXPECT_EQ(nullptr, a.bytes);
    ASSERT_NE(nullptr, a.readAt);
    // Offsets count from the 3 bytes already read, so 9992 is byte 9995 of the file and only 5 of
    // the 16 bytes asked for exist.
    EXPECT_EQ(5, a.readAt(&a, 9992, buf, 16)) << "fewer at the end";
    EXPECT_EQ(data.substr(9995), std::string(buf, 5));
    EXPECT_EQ(4, a.readAt(&a, 0, buf, 4));
    EXPECT_EQ(data.substr(3, 4), std::string(buf, 4));
    // pread leaves the descriptor's position alone, so the ordinary read goes on at byte 3 as if
    // no positional read had taken place.
    ASSERT_EQ(2, base.readBytes(&file, buf, 2)) << "the channel has not moved";
    EXPECT_EQ(data.substr(3, 2), std::string(buf, 2));

    // Base64 text: at most three bytes per four characters (here exactly).
    StreamHandle text = fx.decoder("QUJDREVGR0g=");
    ASSERT_EQ(1, base.readBytes(&text, buf, 1));
    base.hooks->describeStream(&text, &a);
    EXPECT_EQ(0, a.exact);
    EXPECT_EQ(nullptr, a.readAt);
    // The text holds 8 bytes and one has been read. A reader may size its buffer by this length,
    // so it may exceed the remaining 7 but must not fall below them.
    EXPECT_GE(a.length, 7);
    EXPECT_LE(a.length, 8);

    // Channels whose length nobody knows, or whose bytes pass through a
    // transformation.
    for (StreamHandle h : {fx.pipe(data), fx.stacked(data)}) {
	base.hooks->describeStream(&h, &a);
	// A length of -1 means unknown, as distinct from 0, which a byte array or plain file gives at
	// its end.
	EXPECT_EQ(-1, a.length);
	EXPECT_EQ(nullptr, a.readAt);
	EXPECT_EQ(nullptr, a.bytes);
    }
}

TEST(SkipBytes, AsReadingWouldLeaveTheHandle) {
    seam::Fixture fx;
    const std::string data = "0123456789abcdef";
    char buf[16];
    StreamHandle bytes = fx.bytes(data);
    EXPECT_EQ(10, base.hooks->skipBytes(&bytes, 10));
    EXPECT_EQ(6, base.hooks->skipBytes(&bytes, 100)) << "no further than the end";
    EXPECT_EQ(0, bytes.count);
    // The plain file is skipped by seeking, bounded by its size; the other two offer no positional
    // reads, so their bytes are read and thrown away. After 2 bytes read and 10 skipped, all three
    // must stand at byte 12, the 'c', and at the end a skip must pass 0 bytes.
    for (StreamHandle h : {fx.channel(data), fx.pipe(data), fx.stacked(data)}) {
	ASSERT_EQ(2, base.readBytes(&h, buf, 2));
	EXPECT_EQ(10, base.hooks->skipBytes(&h, 10));
	ASSERT_EQ(4, base.readBytes(&h, buf, 16));
	EXPECT_EQ("cdef", std::string(buf, 4));
	EXPECT_EQ(0, base.hooks->skipBytes(&h, 5));
    }
    StreamHandle text = fx.decoder("YWJjZGVmZ2hpamtsbW5vcA==");  /* a .. p */
    // Decoded text has no position to move, so these 12 bytes are decoded into a scratch buffer,
    // which leaves the handle as 12 bytes of reading would.
    EXPECT_EQ(12, base.hooks->skipBytes(&text, 12));
    ASSERT_EQ(4, base.readBytes(&text, buf, 16));
    EXPECT_EQ("mnop", std::string(buf, 4));
}

TEST(OpenFileChannel, CreatesTruncatesBinary) {
    seam::Fixture fx;
    std::string path = tempPath();
    {
	std::ofstream old(path, std::ios::binary);
	old << "old contents that must go";
    }
    Tcl_Channel chan = base.openFileChannel(fx.interp, path.c_str(), 0644);
    ASSERT_NE(nullptr, chan) << fx.result();
    StreamHandle h{};
    h.source = reinterpret_cast<char *>(chan);
    h.mode = STREAM_CHANNEL;
    std::string bytes("a\nb\r\n\0\x1a\xff", 9);
    EXPECT_EQ(9, base.writeBytes(&h, bytes.data(), 9));
    EXPECT_EQ(TCL_OK, base.putByte('z', &h));
    // Tcl may hold written bytes in the channel's buffer until it is closed, so the file is
    // compared only after a successful close.
    ASSERT_EQ(TCL_OK, Tcl_Close(fx.interp, chan));
    EXPECT_TRUE(bytes + "z" == fileBytes(path));
    unlink(path.c_str());
}

TEST(OpenFileChannel, NewFileGetsPermissions) {
    seam::Fixture fx;
    std::string path = tempPath();
    // Permissions apply only when a file is created, so the one tempPath made has to go first.
    unlink(path.c_str());
    mode_t mask = umask(022);
    Tcl_Channel chan = base.openFileChannel(fx.interp, path.c_str(), 0640);
    // The mask belongs to the whole process and is put back before an assertion can leave the
    // test. 022 clears write permission for group and others, which 0640 does not grant, so the
    // mode comes out unchanged.
    umask(mask);
    ASSERT_NE(nullptr, chan) << fx.result();
    Tcl_Close(nullptr, chan);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777u);
    unlink(path.c_str());
}

TEST(OpenFileChannel, FailureLeavesTclsMessage) {
    seam::Fixture fx;
    EXPECT_EQ(nullptr, base.openFileChannel(fx.interp, "/nonexistent-dir/x.raw", 0644));
    EXPECT_EQ("couldn't open \"/nonexistent-dir/x.raw\": no such file or directory", fx.result());
}

TEST(SplitList, NullMalformedAndWords) {
    seam::Fixture fx;
    int count = -1;
    Tcl_Obj **words = nullptr;
    // A null list counts as an empty one: success with no words, not an error.
    EXPECT_EQ(TCL_OK, base.splitList(fx.interp, nullptr, &count, &words));
    EXPECT_EQ(0, count);

    EXPECT_EQ(TCL_ERROR, base.splitList(fx.interp, fx.obj("raw {-width 3"), &count, &words));
    EXPECT_EQ("unmatched open brace in list", fx.result());
    // The first message is cleared so that the next check cannot pass or fail on what was left
    // over.
    fx.resetResult();
    EXPECT_EQ(TCL_ERROR, base.splitList(fx.interp, fx.obj("raw {a}b"), &count, &words));
    EXPECT_EQ("list element in braces followed by \"b\" instead of space", fx.result());

    ASSERT_EQ(TCL_OK, base.splitList(fx.interp, fx.obj("raw -width {3}"), &count, &words));
    ASSERT_EQ(3, count);
    EXPECT_STREQ("raw", Tcl_GetString(words[0]));
    EXPECT_STREQ("3", Tcl_GetString(words[2]));
}

TEST(GetByteArray, BytesOfAnyObject) {
    seam::Fixture fx;
    int length = -1;
    unsigned char *b = base.getByteArray(fx.byteObj(std::string("\0\x80\xff", 3)), &length);
    ASSERT_EQ(3, length);
    EXPECT_EQ(0x80, b[1]);
    EXPECT_EQ(0xff, b[2]);
    b = base.getByteArray(fx.obj(""), &length);
    // An empty object still gives a pointer that is not null, so a caller has to tell emptiness by
    // the length.
    EXPECT_NE(nullptr, b);
    EXPECT_EQ(0, length);
    b = base.getByteArray(fx.obj("Magic"), &length);
    EXPECT_EQ(5, length);
    EXPECT_EQ('M', b[0]);
}

} // namespace
