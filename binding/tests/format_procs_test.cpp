/*
 * format_procs_test.cpp --
 *
 *	The six format procedures over the test seam. A recording layer on
 *	top of the seam's table notes every handle that reaches the base
 *	library, so that the tests see how each procedure set its handle up;
 *	an in-memory output channel whose close can fail stands in for the
 *	file of ChnWrite where the close outcome matters.
 */

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../tests/seam/seam.h"
#include "../../writer/common_write.h"
#include "../../description/format_opts.h"
#include "../../description/raw_header.h"
#include "../../basecall/base_binding.h"
#include "../format_procs.h"

using namespace vexraw;

namespace {

/* One call that reached the base library, in call order. */
struct Call {
    enum Slot { OPEN, DECODE, ENCODE, READ, PUTBYTE, WRITE, BYTEARRAY } slot;
    StreamHandle *handle = nullptr;
    /* The handle's caller-set fields as the slot found them. */
    int mode = 0;
    char *source = nullptr;
    int count = 0;
    /* Slot arguments. */
    Tcl_Obj *obj = nullptr;
    int value = 0;          /* BeginDecode's character, PutByte's value, permissions. */
    int *lengthPtr = nullptr;
    Tcl_DString *dsPtr = nullptr;
    std::string path;
};

std::vector<Call> calls;
const TkvexStubs *below = nullptr;  /* The seam's table. */
TkvexStubs recording;

/* When set, OpenFileChannel hands out this channel instead of a file. */
Tcl_Channel openInstead = nullptr;

Call seen(Call::Slot slot, StreamHandle *handle) {
    Call c;
    c.slot = slot;
    c.handle = handle;
    if (handle) {
	c.mode = handle->mode;
	c.source = handle->source;
	c.count = handle->count;
    }
    return c;
}

Tcl_Channel recOpen(Tcl_Interp *interp, const char *path, int permissions) {
    Call c = seen(Call::OPEN, nullptr);
    c.path = path;
    c.value = permissions;
    calls.push_back(c);
    return openInstead ? openInstead : below->openFileChannel(interp, path, permissions);
}
int recDecode(Tcl_Obj *data, int ch, StreamHandle *handle) {
    Call c = seen(Call::DECODE, handle);
    c.obj = data;
    c.value = ch;
    calls.push_back(c);
    return below->beginDecode(data, ch, handle);
}
int recEncode(Tcl_DString *dsPtr, StreamHandle *handle) {
    Call c = seen(Call::ENCODE, handle);
    c.dsPtr = dsPtr;
    calls.push_back(c);
    return below->beginEncode(dsPtr, handle);
}
int recRead(StreamHandle *handle, char *dst, int count) {
    calls.push_back(seen(Call::READ, handle));
    return below->readBytes(handle, dst, count);
}
int recPutByte(int value, StreamHandle *handle) {
    Call c = seen(Call::PUTBYTE, handle);
    c.value = value;
    calls.push_back(c);
    return below->putByte(value, handle);
}
int recWrite(StreamHandle *handle, const char *src, int count) {
    calls.push_back(seen(Call::WRITE, handle));
    return below->writeBytes(handle, src, count);
}
unsigned char *recByteArray(Tcl_Obj *obj, int *lengthPtr) {
    Call c = seen(Call::BYTEARRAY, nullptr);
    c.obj = obj;
    c.lengthPtr = lengthPtr;
    calls.push_back(c);
    return below->getByteArray(obj, lengthPtr);
}

/* The seam's table with the recording slots on top, installed while it lives. */
struct Recorder {
    Recorder() {
	below = tkvexStubsPtr;
	recording = *below;
	recording.openFileChannel = recOpen;
	recording.beginDecode = recDecode;
	recording.beginEncode = recEncode;
	recording.readBytes = recRead;
	recording.putByte = recPutByte;
	recording.writeBytes = recWrite;
	recording.getByteArray = recByteArray;
	tkvexStubsPtr = &recording;
	calls.clear();
	openInstead = nullptr;
    }
    ~Recorder() {
	tkvexStubsPtr = below;
	openInstead = nullptr;
    }
    std::vector<Call> of(Call::Slot slot) const {
	std::vector<Call> out;
	for (const Call &c : calls) {
	    if (c.slot == slot) out.push_back(c);
	}
	return out;
    }
};

/*
 * An output channel in memory. Its close fails with EIO when asked to,
 * like a file whose last buffer cannot be flushed.
 */
struct MemoryFile {
    std::string bytes;
    int closes = 0;
    bool failClose = false;
    Tcl_Channel chan = nullptr;

    static int close(ClientData cd, Tcl_Interp *) {
	MemoryFile *m = static_cast<MemoryFile *>(cd);
	m->closes++;
	m->chan = nullptr;
	return m->failClose ? EIO : 0;
    }
    static int input(ClientData, char *, int, int *errorCodePtr) {
	*errorCodePtr = EINVAL;
	return -1;
    }
    static int output(ClientData cd, const char *buf, int toWrite, int *) {
	static_cast<MemoryFile *>(cd)->bytes.append(buf, toWrite);
	return toWrite;
    }
    static void watch(ClientData, int) {}

    MemoryFile() {
	static Tcl_ChannelType type = {"vexmemory", TCL_CHANNEL_VERSION_5, close, input, output,
	    nullptr, nullptr, nullptr, watch, nullptr, nullptr, nullptr, nullptr, nullptr,
	    nullptr, nullptr, nullptr};
	chan = Tcl_CreateChannel(&type, "vexmemory", this, TCL_WRITABLE);
	Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
    }
    ~MemoryFile() {
	if (chan) Tcl_Close(nullptr, chan);
    }
};

/* A 2 by 2 byte image with its header, as the writer writes the block below. */
const std::string &image() {
    static const std::string bytes =
	    seam::header(2, 2, 1, "Intel", "TopDown", "byte") + "\x10\x20\x30\x40";
    return bytes;
}
const std::string notRaw = "P5\n2 2\n255\n\x10\x20\x30\x40";

std::string encode(seam::Fixture &fx, const std::string &bytes) {
    StreamHandle e = fx.encoder();
    seam::table().writeBytes(&e, bytes.data(), static_cast<int>(bytes.size()));
    return fx.finish(&e);
}

std::string fileContents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A photo block of w by h grey-ish RGBA pixels. */
struct Block {
    seam::Photo photo;
    Tk_PhotoImageBlock block;
    Block(int w, int h) {
	std::vector<std::array<unsigned char, 4>> px;
	for (int i = 0; i < w * h; i++) {
	    unsigned char v = static_cast<unsigned char>(16 * (i + 1));
	    px.push_back({v, v, v, 255});
	}
	photo.fill(w, h, px);
	block = photo.block();
    }
};

const char *const pixelTypeMessage = "invalid pixel type \"bad\": should be float, short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64";

/*
 *----------------------------------------------------------------------
 * The read side: how each procedure sets up the handle that the cores
 * read from.
 *----------------------------------------------------------------------
 */

enum Source { CHANNEL, BYTES, DECODED };

struct ReadCase {
    const char *name;
    bool match;        /* ChnMatch/ObjMatch, else ChnRead/ObjRead. */
    Source source;
};

const ReadCase readCases[] = {
    {"ChnMatch", true, CHANNEL},
    {"ChnRead", false, CHANNEL},
    {"ObjMatch -uuencode 0", true, BYTES},
    {"ObjRead -uuencode 0", false, BYTES},
    {"ObjMatch", true, DECODED},
    {"ObjRead", false, DECODED},
};

TEST(FormatProcs, ReadHandleSetUp) {
    for (const ReadCase &c : readCases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	seam::Photo photo;
	Tcl_Obj *formatObj = fx.obj(c.source == BYTES ? "raw -uuencode 0" : "raw");
	Tcl_Channel chan = nullptr;
	Tcl_Obj *dataObj = nullptr;
	if (c.source == CHANNEL) {
	    chan = reinterpret_cast<Tcl_Channel>(fx.channel(image()).source);
	} else if (c.source == BYTES) {
	    dataObj = fx.byteObj(image());
	} else {
	    dataObj = fx.obj(encode(fx, image()));
	}

	Recorder rec;
	int width = 77, height = 77, code;
	if (c.match && chan) {
	    code = ChnMatch(chan, "ignored.raw", formatObj, &width, &height, fx.interp);
	} else if (c.match) {
	    code = ObjMatch(dataObj, formatObj, &width, &height, fx.interp);
	} else if (chan) {
	    code = ChnRead(fx.interp, chan, "f.raw", formatObj, photo.handle(), 0, 0, 2, 2, 0, 0);
	} else {
	    code = ObjRead(fx.interp, dataObj, formatObj, photo.handle(), 0, 0, 2, 2, 0, 0);
	}
	EXPECT_EQ(fx.result(), "");
	if (c.match) {
	    EXPECT_EQ(code, 1);
	    EXPECT_EQ(width, 2);
	    EXPECT_EQ(height, 2);
	} else {
	    EXPECT_EQ(code, TCL_OK);
	    EXPECT_EQ(photo.pixel(1, 1)[0], 0x40);
	}

	std::vector<Call> reads = rec.of(Call::READ);
	ASSERT_FALSE(reads.empty());
	StreamHandle *handle = reads[0].handle;
	for (const Call &r : reads) {
	    EXPECT_EQ(r.handle, handle);
	}
	std::vector<Call> arrays = rec.of(Call::BYTEARRAY);
	std::vector<Call> decodes = rec.of(Call::DECODE);
	switch (c.source) {
	case CHANNEL:
	    EXPECT_EQ(reads[0].mode, STREAM_CHANNEL);
	    EXPECT_EQ(reads[0].source, reinterpret_cast<char *>(chan));
	    EXPECT_TRUE(arrays.empty());
	    EXPECT_TRUE(decodes.empty());
	    break;
	case BYTES: {
	    int length;
	    unsigned char *bytes = Tcl_GetByteArrayFromObj(dataObj, &length);
	    ASSERT_EQ(arrays.size(), 1u);
	    EXPECT_EQ(arrays[0].obj, dataObj);
	    EXPECT_EQ(arrays[0].lengthPtr, &handle->count);
	    EXPECT_EQ(reads[0].mode, STREAM_BYTES);
	    EXPECT_EQ(reads[0].source, reinterpret_cast<char *>(bytes));
	    EXPECT_EQ(reads[0].count, static_cast<int>(image().size()));
	    EXPECT_TRUE(decodes.empty());
	    break;
	}
	case DECODED:
	    ASSERT_EQ(decodes.size(), 1u);
	    EXPECT_EQ(decodes[0].obj, dataObj);
	    EXPECT_EQ(decodes[0].value, 'M');
	    EXPECT_EQ(decodes[0].handle, handle);
	    EXPECT_TRUE(arrays.empty());
	    break;
	}
    }
}

/* With -uuencode 0 the object's bytes are read as they are: text is not decoded. */
TEST(FormatProcs, ObjMatchPlainBytesAreNotDecoded) {
    seam::Fixture fx;
    int width = 77, height = 77;
    Tcl_Obj *encoded = fx.obj(encode(fx, image()));
    EXPECT_EQ(ObjMatch(encoded, fx.obj("raw"), &width, &height, fx.interp), 1);
    EXPECT_EQ(ObjMatch(encoded, fx.obj("raw -uuencode 0"), &width, &height, fx.interp), 0);
}

/*
 *----------------------------------------------------------------------
 * Option errors: the match procedures answer "yes" with width and height
 * 0 and leave the result alone; the read that follows fails with the
 * message, once, whatever the match left.
 *----------------------------------------------------------------------
 */

TEST(FormatProcs, ObjMatchInvalidOptions) {
    const struct {
	const char *list;
	const char *message;
    } cases[] = {
	{"raw -pixeltype bad", pixelTypeMessage},
	{"raw -uuencode 0 -pixeltype bad", pixelTypeMessage},
	{"raw -width", "No value for option \"-width\""},
	{"raw -uuencode maybe",
	    "invalid uuencode mode \"maybe\": should be 1 or 0, on or off, true or false"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.list);
	seam::Fixture fx;
	seam::Photo photo;
	Tcl_Obj *dataObj = fx.byteObj(image());
	Recorder rec;
	int width = 77, height = 77;
	EXPECT_EQ(ObjMatch(dataObj, fx.obj(c.list), &width, &height, fx.interp), 1);
	EXPECT_EQ(width, 0);
	EXPECT_EQ(height, 0);
	EXPECT_EQ(fx.result(), "");
	EXPECT_TRUE(calls.empty());

	EXPECT_EQ(ObjRead(fx.interp, dataObj, fx.obj(c.list), photo.handle(), 0, 0, 2, 2, 0, 0),
		TCL_ERROR);
	EXPECT_EQ(fx.result(), c.message);
	EXPECT_TRUE(calls.empty());
	EXPECT_TRUE(photo.puts.empty());
    }
}

TEST(FormatProcs, ChnMatchInvalidOptions) {
    seam::Fixture fx;
    Tcl_Channel chan = reinterpret_cast<Tcl_Channel>(fx.channel(image()).source);
    int width = 77, height = 77;
    EXPECT_EQ(ChnMatch(chan, "f.raw", fx.obj("raw -pixeltype bad"), &width, &height, fx.interp),
	    1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(fx.result(), "");
    seam::Photo photo;
    Tcl_SetObjResult(fx.interp, Tcl_NewStringObj("left by Tk's match; ", -1));
    EXPECT_EQ(ChnRead(fx.interp, chan, "f.raw", fx.obj("raw -pixeltype bad"), photo.handle(), 0,
		  0, 2, 2, 0, 0),
	    TCL_ERROR);
    EXPECT_EQ(fx.result(), pixelTypeMessage);
}

/*
 * A headerless layout of no area is never handed to Tk as a size (Tk would
 * size the photo with it); the read refuses it by name.
 */
TEST(FormatProcs, MatchHidesHeaderlessSizeOfNoArea) {
    const struct {
	const char *list;
	const char *message;
    } cases[] = {
	{"raw -uuencode 0 -useheader 0 -width -5 -height 1",
	    "RAW handler: Invalid value -5 for option -width without a header: must be greater "
	    "than zero"},
	{"raw -uuencode 0 -useheader 0 -width abc",
	    "RAW handler: Invalid value 0 for option -width without a header: must be greater "
	    "than zero"},
	{"raw -uuencode 0 -useheader 0 -width 3 -height -2147483648",
	    "RAW handler: Invalid value -2147483648 for option -height without a header: must be "
	    "greater than zero"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.list);
	seam::Fixture fx;
	seam::Photo photo;
	Tcl_Obj *dataObj = fx.byteObj(std::string(64, '\0'));
	int width = 77, height = 77;
	EXPECT_EQ(ObjMatch(dataObj, fx.obj(c.list), &width, &height, fx.interp), 1);
	EXPECT_EQ(width, 0);
	EXPECT_EQ(height, 0);
	EXPECT_EQ(ObjRead(fx.interp, dataObj, fx.obj(c.list), photo.handle(), 0, 0, 0, 0, 0, 0),
		TCL_ERROR);
	EXPECT_EQ(fx.result(), c.message);
	EXPECT_TRUE(photo.puts.empty());
	EXPECT_TRUE(photo.expands.empty());
    }
}

/*
 * Data known to end before the image they describe are answered 0 by 0,
 * so that Tk takes no photo of that size; the read Tk then asks for (of
 * no region) gives the message of the short data. A size Tk would refuse
 * before taking any memory is handed over as it stands, so that a read of
 * a region gets the reader's own message (a read of no region gives the
 * message of a whole read); data that hold the image, and data whose
 * length nobody knows, keep their size.
 */
TEST(FormatProcs, MatchHidesTheSizeOfDataTooShort) {
    const std::string claims = seam::header(30000, 30000, 1, "Intel", "TopDown", "byte");
    const std::string whole = seam::header(3, 2, 1, "Intel", "TopDown", "short")
	    + std::string(12, '\x01');
    const struct {
	const char *name;
	std::string data;
	bool base64;
	int width, height;
	const char *message;  /* of the read of no region; "" for none */
    } cases[] = {
	{"30000 x 30000 bytes claimed, 100 given", claims + std::string(100, 'x'), false, 0, 0,
	    "RAW handler: Unexpected end of image data: 0 of 30000 rows read, 100 of 30000 bytes "
	    "of the next row"},
	{"the same as base64 text", claims + std::string(100, 'x'), true, 0, 0,
	    "RAW handler: Unexpected end of image data: 0 of 30000 rows read, 100 of 30000 bytes "
	    "of the next row"},
	{"one byte short", whole.substr(0, whole.size() - 1), false, 0, 0,
	    "RAW handler: Unexpected end of image data: 1 of 2 rows read, 5 of 6 bytes of the next "
	    "row"},
	{"a photo Tk would refuse", seam::header(100000, 100000, 3, "Intel", "TopDown", "float")
	    + "abcd", false, 100000, 100000,
	    "RAW handler: Image too large (width 100000, height 100000, channels 3, pixel type "
	    "float)"},
	{"whole", whole, false, 3, 2, ""},
	{"whole as base64 text", whole, true, 3, 2, ""},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	seam::Photo photo;
	Tcl_Obj *format = fx.obj(c.base64 ? "raw" : "raw -uuencode 0");
	Tcl_Obj *dataObj = c.base64 ? fx.obj(encode(fx, c.data)) : fx.byteObj(c.data);
	int width = -1, height = -1;
	EXPECT_EQ(ObjMatch(dataObj, format, &width, &height, fx.interp), 1);
	EXPECT_EQ(width, c.width);
	EXPECT_EQ(height, c.height);
	EXPECT_EQ(ObjRead(fx.interp, dataObj, format, photo.handle(), 0, 0, 0, 0, 0, 0),
		*c.message ? TCL_ERROR : TCL_OK);
	EXPECT_EQ(fx.result(), c.message);
	EXPECT_TRUE(photo.puts.empty());
	EXPECT_TRUE(photo.expands.empty());
    }
    // The same through a file, and through a pipe, whose length is unknown.
    seam::Fixture fx;
    const std::string shortFile = claims + std::string(100, 'x');
    int width = -1, height = -1;
    StreamHandle file = fx.channel(shortFile);
    EXPECT_EQ(ChnMatch(reinterpret_cast<Tcl_Channel>(file.source), "f.raw", fx.obj("raw"), &width,
		      &height, fx.interp), 1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    StreamHandle pipe = fx.pipe(shortFile);
    EXPECT_EQ(ChnMatch(reinterpret_cast<Tcl_Channel>(pipe.source), "f.raw", fx.obj("raw"), &width,
		      &height, fx.interp), 1);
    EXPECT_EQ(width, 30000);
    EXPECT_EQ(height, 30000);
}

/*
 *----------------------------------------------------------------------
 * A refused match leaves the interpreter result as it was: Tk tries this
 * format first for unnamed data, and a later read in another format must
 * not come back with our header messages.
 *----------------------------------------------------------------------
 */

TEST(FormatProcs, RefusedMatchRestoresResult) {
    const struct {
	const char *name;
	Source source;
	std::string data;
    } cases[] = {
	{"ChnMatch, not RAW", CHANNEL, notRaw},
	{"ChnMatch, empty", CHANNEL, ""},
	{"ChnMatch, header cut short", CHANNEL, image().substr(0, 20)},
	{"ObjMatch -uuencode 0, not RAW", BYTES, notRaw},
	{"ObjMatch, not RAW", DECODED, notRaw},
	{"ObjMatch, not even base64", DECODED, "%%%"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	Tcl_Obj *formatObj = fx.obj(c.source == BYTES ? "raw -uuencode 0" : "raw");

	/* The core alone leaves a message here; the procedure must not. */
	StreamHandle probe = c.source == CHANNEL ? fx.channel(c.data)
		: c.source == BYTES ? fx.bytes(c.data) : fx.decoder(c.data);
	int width, height;
	FormatOpts opts;
	ASSERT_EQ(ParseFormatOpts(fx.interp, formatObj, &opts), TCL_OK);
	ASSERT_EQ(CommonMatch(fx.interp, &probe, &opts, &width, &height, nullptr), 0);
	ASSERT_NE(fx.result(), "");

	Tcl_SetObjResult(fx.interp, Tcl_NewStringObj("earlier", -1));
	Tcl_SetErrorCode(fx.interp, "EARLIER", nullptr);
	int answer;
	if (c.source == CHANNEL) {
	    Tcl_Channel chan = reinterpret_cast<Tcl_Channel>(fx.channel(c.data).source);
	    answer = ChnMatch(chan, "f", formatObj, &width, &height, fx.interp);
	} else {
	    Tcl_Obj *dataObj = c.source == BYTES ? fx.byteObj(c.data) : fx.obj(c.data);
	    answer = ObjMatch(dataObj, formatObj, &width, &height, fx.interp);
	}
	EXPECT_EQ(answer, 0);
	EXPECT_EQ(fx.result(), "earlier");
	EXPECT_EQ(fx.errorCode(), "EARLIER");
    }
}

/* A match keeps what the result held: nothing is taken away or added. */
TEST(FormatProcs, AcceptedMatchKeepsResult) {
    seam::Fixture fx;
    Tcl_SetObjResult(fx.interp, Tcl_NewStringObj("earlier", -1));
    int width, height;
    EXPECT_EQ(ObjMatch(fx.byteObj(image()), fx.obj("raw -uu 0"), &width, &height, fx.interp), 1);
    EXPECT_EQ(fx.result(), "earlier");

    fx.resetResult();
    Tcl_AppendResult(fx.interp, "earlier; ", static_cast<char *>(nullptr));
    EXPECT_EQ(ObjMatch(fx.byteObj(image()), fx.obj("raw -nomap x"), &width, &height, fx.interp),
	    1);
    EXPECT_EQ(fx.result(), "earlier; ");
}

/*
 *----------------------------------------------------------------------
 * The write side.
 *----------------------------------------------------------------------
 */

/* The encoder whatever -uuencode says, finished once after the last write. */
TEST(FormatProcs, StringWriteEncodes) {
    std::string plain;
    for (const char *list : {"raw", "raw -uuencode 0", "raw -uuencode 1"}) {
	SCOPED_TRACE(list);
	seam::Fixture fx;
	Block b(2, 2);
	Recorder rec;
	ASSERT_EQ(StringWrite(fx.interp, fx.obj(list), &b.block), TCL_OK);

	std::string text = fx.result();
	std::string decoded = fx.decode(text);
	EXPECT_EQ(decoded.compare(0, 18, "Magic=RAW\nWidth=2\n"), 0) << decoded;
	EXPECT_EQ(text.find("Magic"), std::string::npos);
	if (plain.empty()) plain = decoded;
	EXPECT_EQ(decoded, plain);

	ASSERT_GE(calls.size(), 3u);
	EXPECT_EQ(calls.front().slot, Call::ENCODE);
	StreamHandle *handle = calls.front().handle;
	for (size_t i = 1; i + 1 < calls.size(); i++) {
	    EXPECT_EQ(calls[i].slot, Call::WRITE) << i;
	    EXPECT_EQ(calls[i].handle, handle) << i;
	}
	EXPECT_EQ(calls.back().slot, Call::PUTBYTE);
	EXPECT_EQ(calls.back().value, STREAM_FINISH);
	EXPECT_EQ(calls.back().handle, handle);
	EXPECT_EQ(fx.io.putByteValues, std::vector<int>{STREAM_FINISH});
    }
}

/*
 * A failed write keeps the writer's message; an encoder once begun is
 * finished anyway. Options are parsed before any encoder is begun.
 */
TEST(FormatProcs, StringWriteFails) {
    const struct {
	const char *name;
	const char *list;
	int failWriteAt;
    } cases[] = {
	{"invalid option", "raw -pixeltype bad", 0},
	{"short header write", "raw", 1},
	{"short row write", "raw", 8},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	Block b(2, 2);
	fx.io.failWriteAt = c.failWriteAt;

	/* The writer's own message, for the same block through a plain encoder. */
	StreamHandle e = fx.encoder();
	FormatOpts opts;
	ASSERT_TRUE(ParseFormatOpts(fx.interp, fx.obj(c.list), &opts) != TCL_OK
		|| CommonWrite(fx.interp, "InlineData", &opts, &e, &b.block) == TCL_ERROR);
	std::string writerMessage = fx.result();
	fx.finish(&e);
	fx.resetResult();
	fx.io.writeCalls = 0;
	fx.io.putByteValues.clear();

	Tcl_AppendResult(fx.interp, "earlier; ", static_cast<char *>(nullptr));
	EXPECT_EQ(StringWrite(fx.interp, fx.obj(c.list), &b.block), TCL_ERROR);
	EXPECT_EQ(fx.result(), "earlier; " + writerMessage);
	EXPECT_EQ(fx.io.putByteValues,
		c.failWriteAt ? std::vector<int>{STREAM_FINISH} : std::vector<int>{});
    }
}

/*
 * A device is written in place, through the base library's file channel;
 * regular files go through a new file beside them (writer/tests).
 */
TEST(FormatProcs, ChnWriteHandleSetUp) {
    seam::Fixture fx;
    Block b(2, 2);
    MemoryFile file;
    Recorder rec;
    openInstead = file.chan;
    Tcl_Channel chan = file.chan;

    ASSERT_EQ(ChnWrite(fx.interp, "/dev/null", fx.obj("raw"), &b.block), TCL_OK);
    EXPECT_EQ(fx.result(), "");
    std::vector<Call> opens = rec.of(Call::OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, "/dev/null");
    EXPECT_EQ(opens[0].value, 0644);
    std::vector<Call> writes = rec.of(Call::WRITE);
    ASSERT_FALSE(writes.empty());
    for (const Call &w : writes) {
	EXPECT_EQ(w.mode, STREAM_CHANNEL);
	EXPECT_EQ(w.source, reinterpret_cast<char *>(chan));
    }
    EXPECT_EQ(file.closes, 1);
    EXPECT_EQ(file.bytes, image());
}

/*
 * The write and the close each decide: TCL_OK only when both succeed, and
 * the channel is closed whatever the writer returned. Either failure names
 * the file; a short write without an errno and the close's EIO are both
 * Tcl's "I/O error".
 */
TEST(FormatProcs, ChnWriteCloseOutcomes) {
    const struct {
	const char *name;
	bool failWrite, failClose;
	int code;
    } cases[] = {
	{"write ok, close ok", false, false, TCL_OK},
	{"write ok, close fails", false, true, TCL_ERROR},
	{"write fails, close ok", true, false, TCL_ERROR},
	{"write fails, close fails", true, true, TCL_ERROR},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	Block b(2, 2);
	MemoryFile file;
	file.failClose = c.failClose;
	Recorder rec;
	openInstead = file.chan;
	fx.io.failWriteAt = c.failWrite ? 2 : 0;

	EXPECT_EQ(ChnWrite(fx.interp, "/dev/null", fx.obj("raw"), &b.block), c.code);
	EXPECT_EQ(file.closes, 1);
	if (c.failClose || c.failWrite) {
	    EXPECT_EQ(fx.result(), "error writing \"/dev/null\": I/O error");
	    EXPECT_EQ(fx.errorCode(), "POSIX EIO {I/O error}");
	} else {
	    EXPECT_EQ(fx.result(), "");
	}
    }
}

/* A file that cannot be opened: no writer, no report, the base library's message. */
TEST(FormatProcs, ChnWriteUnopenable) {
    seam::Fixture fx;
    Block b(2, 2);
    const char *path = "/nonexistent-vexraw-dir/out.raw";
    ASSERT_EQ(seam::table().openFileChannel(fx.interp, path, 0644), nullptr);
    std::string openMessage = fx.result();
    ASSERT_NE(openMessage, "");
    fx.resetResult();

    Recorder rec;
    int code = 0;
    std::string out = fx.captureStdout([&] {
	code = ChnWrite(fx.interp, path, fx.obj("raw -verbose 1"), &b.block);
    });
    EXPECT_EQ(code, TCL_ERROR);
    EXPECT_EQ(fx.result(), openMessage);
    EXPECT_EQ(out, "");
    EXPECT_EQ(rec.of(Call::OPEN).size(), 1u);
    EXPECT_TRUE(rec.of(Call::WRITE).empty());
}

/*
 * A write refused for its options opens nothing, so an existing file keeps
 * its contents; the message appears once. A good write then replaces it.
 */
TEST(FormatProcs, ChnWriteRefusedKeepsFile) {
    char path[] = "/tmp/vexraw-chnwrite-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "precious", 8), 8);
    close(fd);

    std::string nchanMessage;
    {
	seam::Fixture fx;
	ASSERT_EQ(CheckWriteChannels(fx.interp, 2), TCL_ERROR);
	nchanMessage = fx.result();
    }
    const struct {
	const char *list;
	std::string message;
    } cases[] = {
	{"raw -pixeltype bad", pixelTypeMessage},
	{"raw -width", "No value for option \"-width\""},
	{"raw -nchan 2", nchanMessage},
	{"raw -nchan 0", ""},
	{"raw -nchan 5 -verbose 1", ""},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.list);
	seam::Fixture fx;
	Block b(2, 2);
	std::string message = c.message;
	if (message.empty()) {
	    FormatOpts opts;
	    ASSERT_EQ(ParseFormatOpts(fx.interp, fx.obj(c.list), &opts), TCL_OK);
	    ASSERT_EQ(CheckWriteChannels(fx.interp, opts.nchan), TCL_ERROR);
	    message = fx.result();
	    fx.resetResult();
	}
	Recorder rec;
	std::string out = fx.captureStdout([&] {
	    EXPECT_EQ(ChnWrite(fx.interp, path, fx.obj(c.list), &b.block), TCL_ERROR);
	});
	EXPECT_EQ(fx.result(), message);
	EXPECT_EQ(out, "");
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(fileContents(path), "precious");
    }

    seam::Fixture fx;
    Block b(2, 2);
    ASSERT_EQ(ChnWrite(fx.interp, path, fx.obj("raw"), &b.block), TCL_OK);
    EXPECT_EQ(fileContents(path), image());
    unlink(path);
}

} // namespace

/* The name that reaches the report: the path for files, "InlineData" for strings. */
TEST(FormatProcs, ReportNamesTheSource) {
    enum Proc { CHN_READ, OBJ_READ, CHN_WRITE, STRING_WRITE };
    const struct {
	Proc proc;
	const char *name;
    } cases[] = {
	{CHN_READ, "scan.raw"},
	{OBJ_READ, "InlineData"},
	{CHN_WRITE, "/dev/null"},
	{STRING_WRITE, "InlineData"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	seam::Photo photo;
	Block b(2, 2);
	MemoryFile file;
	Tcl_Obj *formatObj = fx.obj("raw -verbose 1 -uuencode 0");
	Tcl_Channel chan = reinterpret_cast<Tcl_Channel>(fx.channel(image()).source);
	Tcl_Obj *dataObj = fx.byteObj(image());
	Recorder rec;
	openInstead = file.chan;
	int code = -1;
	std::string out = fx.captureStdout([&] {
	    switch (c.proc) {
	    case CHN_READ:
		code = ChnRead(fx.interp, chan, c.name, formatObj, photo.handle(), 0, 0, 2, 2, 0, 0);
		break;
	    case OBJ_READ:
		code = ObjRead(fx.interp, dataObj, formatObj, photo.handle(), 0, 0, 2, 2, 0, 0);
		break;
	    case CHN_WRITE:
		code = ChnWrite(fx.interp, c.name, formatObj, &b.block);
		break;
	    case STRING_WRITE:
		code = StringWrite(fx.interp, formatObj, &b.block);
		break;
	    }
	});
	EXPECT_EQ(code, TCL_OK) << fx.result();
	std::string first = out.substr(0, out.find('\n'));
	std::string tail = std::string(" ") + c.name;
	ASSERT_GE(first.size(), tail.size()) << out;
	EXPECT_EQ(first.substr(first.size() - tail.size()), tail) << out;
    }
}
