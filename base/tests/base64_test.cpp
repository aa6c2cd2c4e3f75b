/*
 * base64_test.cpp --
 *
 *	The base library's codec through its table: BeginEncode, WriteBytes,
 *	PutByte and BeginDecode, ReadBytes. Tcl's own "binary encode base64"
 *	and "binary decode base64" serve as the independent reference.
 */

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../base_ops.h"
#include "../base_table.h"
#include "../../tests/seam/seam.h"

namespace {

// Runs the base64 encoder and decoder through the base function table and checks them against
// fixed vectors, against Tcl's binary command and, for the decoder's vector lanes, against its
// scalar code. Bytes go through encode in chosen piece sizes, and decode reads the text back until
// a short read or a zero ends it. The piece sizes matter because both directions keep unfinished
// groups in the handle between calls. The DecodeLanes fixture records the handle after each read
// and compares whole traces, so a difference in state shows up even where the bytes agree. Its
// choice of lanes is not tied to a handle and has to be undone after each test.
const TkvexStubs &base = vexbase::baseTable();

/* Tcl's "binary encode base64" / "binary decode base64" of bytes. */
std::string tclBinary(seam::Fixture &fx, const char *op, const std::string &bytes) {
    Tcl_Obj *objv[4] = {fx.obj("binary"), fx.obj(op), fx.obj("base64"), fx.byteObj(bytes)};
    if (Tcl_EvalObjv(fx.interp, 4, objv, 0) != TCL_OK) {
	ADD_FAILURE() << "binary " << op << ": " << fx.result();
	return "";
    }
    int length;
    // The array belongs to the interpreter's result object, so it is copied before another command
    // can replace that result. The explicit length keeps zero bytes in decoded data.
    unsigned char *b = Tcl_GetByteArrayFromObj(Tcl_GetObjResult(fx.interp), &length);
    return std::string(reinterpret_cast<char *>(b), static_cast<size_t>(length));
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Only the low 8 bits
// of each draw are used.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s) {
	c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

/* Encodes bytes, handed over in pieces of the given size (0: all at once). */
std::string encode(seam::Fixture &fx, const std::string &bytes, size_t piece) {
    StreamHandle h = fx.encoder();
    // A step of 0 would never advance the loop below. One more than the size makes a single pass,
    // with std::min cutting n back to the real length.
    if (piece == 0) {
	piece = bytes.size() + 1;
    }
    for (size_t at = 0; at < bytes.size(); at += piece) {
	int n = static_cast<int>(std::min(piece, bytes.size() - at));
	EXPECT_EQ(n, base.writeBytes(&h, bytes.data() + at, n));
    }
    return fx.finish(&h);
}

/* Reads everything a decoding handle over text yields, in pieces. */
std::string decode(seam::Fixture &, Tcl_Obj *text, int piece) {
    StreamHandle h{};
    // Data that begins with 'M' would be handed out as plain bytes, so a text passed here must
    // begin with another character to be decoded.
    base.beginDecode(text, 'M', &h);
    std::string out;
    std::vector<char> buf(static_cast<size_t>(piece));
    int n;
    // A full piece means more may follow. A short one has to be the last, which the extra read
    // confirms by returning 0; a stream that ends exactly on a piece boundary leaves through the
    // loop condition instead.
    while ((n = base.readBytes(&h, buf.data(), piece)) > 0) {
	out.append(buf.data(), static_cast<size_t>(n));
	if (n < piece) {
	    EXPECT_EQ(0, base.readBytes(&h, buf.data(), piece)) << "a short read ends the stream";
	    break;
	}
    }
    return out;
}

// The vectors leave 0, 1 and 2 bytes over after the groups of three, giving no, two and one
// padding characters. The last two reach the end of the alphabet: FB EF BE splits into four
// sextets of 62, hence "++++", and FF FE FD into 63, 63, 59, 61, hence "//79".
TEST(Base64, KnownVectors) {
    const char *cases[][2] = {
	{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
	{"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
	{"\xfb\xef\xbe", "++++"},
    };
    seam::Fixture fx;
    for (auto &c : cases) {
	SCOPED_TRACE(c[0]);
	EXPECT_EQ(c[1], encode(fx, c[0], 0));
	EXPECT_EQ(c[0], decode(fx, fx.obj(c[1]), 64));
    }
}

// Write pieces that are not a multiple of 3 leave one or two bytes waiting in the encoder between
// calls, and such read pieces split a decoded group between two reads. Neither may change the
// result, so each combination is held to the same reference text.
TEST(Base64, EveryLengthUpTo64) {
    seam::Fixture fx;
    std::string all = randomBytes(64, 1);
    for (size_t length = 0; length <= 64; length++) {
	std::string bytes = all.substr(0, length);
	std::string reference = tclBinary(fx, "encode", bytes);
	for (size_t piece : {0, 1, 2, 3, 4, 5, 7}) {
	    SCOPED_TRACE("length " + std::to_string(length) + " written in pieces of "
		    + std::to_string(piece));
	    std::string text = encode(fx, bytes, piece);
	    ASSERT_EQ(reference, text);
	    for (int readPiece : {1, 2, 3, 4, 5, 8, 100}) {
		ASSERT_EQ(bytes, decode(fx, fx.obj(text), readPiece)) << "read in " << readPiece;
	    }
	}
    }
}

TEST(Base64, MultiMegabyteBuffer) {
    seam::Fixture fx;
    // 6291457 bytes are 2097152 groups of three and one byte over, so the text ends in two padding
    // characters.
    std::string bytes = randomBytes(6 * 1024 * 1024 + 1, 2);
    std::string text = encode(fx, bytes, 16383);
    ASSERT_EQ(tclBinary(fx, "encode", bytes), text);
    EXPECT_EQ(encode(fx, bytes, 0), text);
    Tcl_Obj *obj = fx.obj(text);
    // 16384 is 3 * 5461 + 1, so successive reads end at different places within a group. Comparing
    // inside EXPECT_TRUE keeps a failure from printing megabytes.
    EXPECT_TRUE(bytes == decode(fx, obj, 16384)) << "rows";
    EXPECT_TRUE(bytes == decode(fx, obj, static_cast<int>(bytes.size()))) << "one read";
    EXPECT_TRUE(bytes == decode(fx, fx.byteObj(text), 1000)) << "text held as a byte array";
}

// The 1000 bytes make 1336 characters. A line of 76 holds 76 / 4 * 3 = 57 bytes, so reads of 57
// take one line each, while reads of 3 take one group and reads of 5 split groups around the
// skipped characters.
TEST(Base64, WhiteSpaceAndLineBreaksAreSkipped) {
    seam::Fixture fx;
    std::string bytes = randomBytes(1000, 3);
    std::string text = encode(fx, bytes, 0);
    std::string lf, crlf, spaced;
    for (size_t i = 0; i < text.size(); i++) {
	if (i > 0 && i % 76 == 0) {
	    lf += '\n';
	    crlf += "\r\n";
	}
	lf += text[i];
	crlf += text[i];
	spaced += text[i];
	spaced += " \t\n\r\v\f"[i % 6];
    }
    EXPECT_TRUE(bytes == decode(fx, fx.obj(lf), 57)) << "lines of 76";
    EXPECT_TRUE(bytes == decode(fx, fx.obj(crlf), 3)) << "CR LF";
    EXPECT_TRUE(bytes == decode(fx, fx.obj(spaced), 5)) << "white space after every character";
    EXPECT_TRUE(bytes == decode(fx, fx.obj("\n  " + lf + "\n\n"), 4096)) << "leading and trailing";
}

// An unfinished last group yields the whole bytes its sextets hold: three give 18 bits and so two
// bytes, two give 12 bits and one byte, and a single one gives 6 bits and nothing. So "Zm9vYg" is
// "foob", but "Zm9vY" is only "foo".
TEST(Base64, PaddingPresentOrAbsent) {
    struct Case {
	const char *text, *bytes;
    } cases[] = {
	{"Zm9vYg==", "foob"}, {"Zm9vYg=", "foob"}, {"Zm9vYg", "foob"},
	{"Zm9vYmE=", "fooba"}, {"Zm9vYmE", "fooba"}, {"Zm9vYmE\n=\n", "fooba"},
	{"Zg", "f"}, {"Z", ""}, {"Zm9vY", "foo"},
    };
    seam::Fixture fx;
    for (const Case &c : cases) {
	SCOPED_TRACE(c.text);
	for (int piece : {1, 2, 3, 64}) {
	    EXPECT_EQ(c.bytes, decode(fx, fx.obj(c.text), piece));
	}
    }
}

// Whole bytes collected before the offending character are still delivered. In "Zm9vYm*Fy" the Y
// and m hold 12 bits, enough for the 'b'; in "Zm9vY*mFy" the Y alone holds 6, which are dropped.
// Nothing after the stop is decoded, whatever the read size.
TEST(Base64, InvalidCharacterEndsTheStream) {
    struct Case {
	const char *text, *bytes;
    } cases[] = {
	{"Zm9v*Zm9v", "foo"},
	{"Zm9vYm*Fy", "foob"},
	{"Zm9vY*mFy", "foo"},
	{"*Zm9v", ""},
	{"Zm9v\xc3\xa9Zm9v", "foo"},     /* a character beyond ASCII */
	{"Zg==Zm8=", "f"},               /* padding ends the text */
	{"Zm9v-_Zm", "foo"},             /* the URL-safe alphabet is not this one */
    };
    seam::Fixture fx;
    for (const Case &c : cases) {
	SCOPED_TRACE(c.text);
	for (int piece : {1, 2, 3, 64}) {
	    EXPECT_EQ(c.bytes, decode(fx, fx.obj(c.text), piece));
	}
    }
}

TEST(Base64, InvalidCharacterGivesShortRead) {
    seam::Fixture fx;
    StreamHandle h = fx.decoder("TWFnaWM9UkFXCg!!" + std::string(400, 'A'), 'x');
    char buf[32];
    // The 14 characters before the first '!' hold 84 bits, so 10 bytes. The 400 letters behind it
    // could fill the buffer many times over, so a decoder that skipped the '!' would return 32.
    EXPECT_EQ(10, base.readBytes(&h, buf, 32));
    EXPECT_EQ("Magic=RAW\n", std::string(buf, 10));
    EXPECT_EQ(0, base.readBytes(&h, buf, 32));
}

// The line end is byte 10, the first of its group of three, so the other two bytes of that group
// have to wait in the handle for the next read. Of the 18 bytes, 10 go in single reads and 6 in
// the row, which leaves 2 for the short read.
TEST(Base64, DecodedRowsAreConsecutive) {
    seam::Fixture fx;
    StreamHandle h = fx.decoder(encode(fx, "Magic=RAW\nWidth=2\n", 0), 'M');
    char line[6];
    std::string got;
    int n;
    while ((n = base.readBytes(&h, line, 1)) == 1) { /* as readHeaderLine reads */
	got += line[0];
	if (line[0] == '\n') {
	    break;
	}
    }
    EXPECT_EQ("Magic=RAW\n", got);
    ASSERT_EQ(6, base.readBytes(&h, line, 6));
    EXPECT_EQ("Width=", std::string(line, 6));
    ASSERT_EQ(2, base.readBytes(&h, line, 6));
    EXPECT_EQ("2\n", std::string(line, 2));
}

TEST(BeginDecode, FirstByteSelectsPlainBytes) {
    seam::Fixture fx;
    std::string raw = seam::header(1, 1, 1, "Intel", "TopDown", "byte") + std::string("\0\xff", 2);
    struct Case {
	const char *name;
	Tcl_Obj *data;
    } cases[] = {
	{"byte array", fx.byteObj(raw)},
	{"string", fx.obj(raw)},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(c.name);
	StreamHandle h{};
	base.beginDecode(c.data, 'M', &h);
	// The 10 spare bytes make the read ask for more than there is, so its result shows where the
	// data ends.
	std::vector<char> buf(raw.size() + 10);
	ASSERT_EQ(static_cast<int>(raw.size()), base.readBytes(&h, buf.data(), static_cast<int>(buf.size())));
	EXPECT_EQ(raw, std::string(buf.data(), raw.size()));
	EXPECT_EQ(0, base.readBytes(&h, buf.data(), 1));
    }
}

TEST(BeginDecode, OtherFirstByteDecodes) {
    seam::Fixture fx;
    /* "TWFn" is "Mag": a base64 text of a header does not begin with M. */
    EXPECT_EQ("Magic", decode(fx, fx.obj("TWFnaWM="), 3));
    /* With another c, a text that begins with M is decoded after all. */
    StreamHandle h{};
    base.beginDecode(fx.obj("Mg=="), 'x', &h);
    char b[4];
    // M and g are the sextets 12 and 32, or 001100 100000; the first eight bits are 0x32, the
    // character '2'.
    ASSERT_EQ(1, base.readBytes(&h, b, 4));
    EXPECT_EQ('2', b[0]);
    EXPECT_EQ("", decode(fx, fx.obj(""), 8)) << "empty data";
}

/* Bytes written through the encoder in pieces that leave 0, 1 or 2 bytes
 * waiting, then finished. */
TEST(WriteBytes, EncoderAcrossFinish) {
    struct Case {
	std::vector<std::string> pieces;
	const char *text;
    } cases[] = {
	{{"foo"}, "Zm9v"},
	{{"fo", "o", "b"}, "Zm9vYg=="},
	{{"f", "o", "oba"}, "Zm9vYmE="},
	{{"f", "", "oobar"}, "Zm9vYmFy"},
    };
    seam::Fixture fx;
    for (const Case &c : cases) {
	SCOPED_TRACE(c.text);
	StreamHandle h{};
	Tcl_DString ds;
	Tcl_DStringInit(&ds);
	base.beginEncode(&ds, &h);
	// In the second case "fo" leaves two bytes waiting, "o" completes the group "Zm9v", and "b"
	// stays behind until the finish writes "Yg==". In the last case the empty write must leave the
	// waiting "f" in place.
	for (const std::string &p : c.pieces) {
	    EXPECT_EQ(static_cast<int>(p.size()), base.writeBytes(&h, p.data(), static_cast<int>(p.size())));
	}
	base.putByte(STREAM_FINISH, &h);
	EXPECT_EQ(c.text, std::string(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds))));
	base.putByte(STREAM_FINISH, &h);
	EXPECT_EQ(c.text, std::string(Tcl_DStringValue(&ds))) << "a second finish adds nothing";
	Tcl_DStringFree(&ds);
    }
}

TEST(PutByte, BytesMixWithWrites) {
    seam::Fixture fx;
    StreamHandle h = fx.encoder();
    base.putByte('f', &h);
    base.writeBytes(&h, "oo", 2);
    // PutByte compares the value with STREAM_FINISH before it masks it, so 0x162 is written as
    // 0x62, a 'b', and does not finish the text.
    base.putByte('b' + 0x100, &h); /* only the low byte counts */
    base.writeBytes(&h, "a", 1);
    EXPECT_EQ("Zm9vYmE=", fx.finish(&h));
}

// The encoder adds to what the string already holds, so a caller can put a prefix there first and
// have the encoded text follow it.
TEST(BeginEncode, AppendsToTheString) {
    seam::Fixture fx;
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_DStringAppend(&ds, "text:", -1);
    StreamHandle h{};
    base.beginEncode(&ds, &h);
    base.writeBytes(&h, "fo", 2);
    base.putByte(STREAM_FINISH, &h);
    EXPECT_STREQ("text:Zm8=", Tcl_DStringValue(&ds));
    Tcl_DStringFree(&ds);
}

/*
 * The decoder's vector lanes against its scalar code: the same bytes from
 * every read, nothing stored past them, and the same source, count and
 * carry in the handle after every read, for text that breaks the straight
 * runs of sextets in every way and at every place of a block.
 */
class DecodeLanes : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running, where there would be nothing but scalar
    // code to compare with itself.
    void SetUp() override {
	if (vexbase::DecodeLanesBest() == vexbase::DECODE_SCALAR) {
	    GTEST_SKIP() << "no vector lanes on this processor or in this build";
	}
    }
    // trace leaves the last lanes it chose in force, so the choice is undone here for whatever
    // runs next.
    void TearDown() override { vexbase::UseDecodeLanes(-1); }

    /* One read: its result, the whole buffer after it, the handle. */
    struct Step {
	int n;
	std::string buffer;
	// Kept as an offset from the start of the text, because each trace decodes its own object at
	// its own address and raw pointers could not be compared.
	ptrdiff_t source;
	int count, carry;
	bool operator==(const Step &o) const {
	    return n == o.n && buffer == o.buffer && source == o.source && count == o.count
		    && carry == o.carry;
	}
    };

    /* Reads text to its end with the given lanes, in pieces of the sizes
     * given, over and over; a buffer of sentinels shows any byte stored
     * past those returned. */
    std::vector<Step> trace(const std::string &text, int lanes, const std::vector<int> &pieces) {
	EXPECT_EQ(lanes, vexbase::UseDecodeLanes(lanes));
	/* Not fx.obj: the fixture would hold every one of thousands of texts. */
	Tcl_Obj *obj = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
	// The reference keeps the text alive while the handle reads from it, and is given back only
	// after the last read.
	Tcl_IncrRefCount(obj);
	StreamHandle h{};
	base.beginDecode(obj, '*', &h);
	EXPECT_EQ(vexbase::STREAM_DECODE, h.mode) << "texts here never begin with *";
	const char *start = h.source;
	std::vector<Step> steps;
	// Each character gives less than one byte, so a decoder that works needs fewer reads than the
	// text has characters, plus the one that returns 0. The bound only stops one that never
	// returns 0.
	for (size_t i = 0; steps.size() < text.size() + 2; i++) {
	    int piece = pieces[i % pieces.size()];
	    // The 40 bytes behind the piece catch a vector store that runs over its end. Since the
	    // whole buffer goes into the step, a short read that scribbles between n and piece is
	    // caught as well.
	    std::string buffer(static_cast<size_t>(piece) + 40, '\xA5');
	    int n = base.readBytes(&h, &buffer[0], piece);
	    steps.push_back({n, buffer, h.source - start, h.count, h.carry});
	    if (n == 0) {
		break;
	    }
	}
	Tcl_DecrRefCount(obj);
	return steps;
    }

    /* The traces of every set of vector lanes are that of the scalar code. */
    void expectSame(const std::string &text, const std::vector<int> &pieces, const std::string &what) {
	std::vector<Step> scalar = trace(text, vexbase::DECODE_SCALAR, pieces);
	// The loop relies on the lane constants being consecutive, from DECODE_SSSE3 up to the best
	// set the processor offers.
	for (int lanes = vexbase::DECODE_SSSE3; lanes <= vexbase::DecodeLanesBest(); lanes++) {
	    std::vector<Step> vector = trace(text, lanes, pieces);
	    size_t i = 0;
	    while (i < scalar.size() && i < vector.size() && scalar[i] == vector[i]) {
		i++;
	    }
	    // Traces are equal only if i reached the end of both, so one that matches but stops early
	    // or runs on counts as a difference too.
	    if (i < scalar.size() || i < vector.size()) {
		ADD_FAILURE() << what << ": lanes " << lanes << " differ from the scalar code at read "
			<< i << " of " << scalar.size() << " (" << vector.size() << ")"
			<< (i < scalar.size() && i < vector.size()
				? ": returned " + std::to_string(vector[i].n) + " for "
					+ std::to_string(scalar[i].n) + ", source at "
					+ std::to_string(vector[i].source) + " for "
					+ std::to_string(scalar[i].source)
				: std::string())
			<< "\n  text: " << text.substr(0, 200) << (text.size() > 200 ? "..." : "");
		// ADD_FAILURE does not end the test, so callers compare this count with 5 after their
		// calls and stop there.
		failures++;
	    }
	}
    }

    /* Text of n characters of the alphabet. */
    std::string sextets(size_t n, unsigned seed) {
	static const char alphabet[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::mt19937 gen(seed);
	std::string s(n, 'A');
	for (char &c : s) {
	    c = alphabet[gen() % 64];
	}
	return s;
    }

    seam::Fixture fx;
    int failures = 0; /* stops a broken path from printing thousands of traces */
};

TEST_F(DecodeLanes, RandomTextOfManyLengths) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 260; n++) {
	lengths.push_back(n);
    }
    for (size_t n : {1021, 1024, 4099, 65536 + 7}) {
	lengths.push_back(n);
    }
    for (size_t n : lengths) {
	std::string text = sextets(n, static_cast<unsigned>(n));
	// Decoded text is shorter than the text itself, so a piece of n + 3 takes everything in one
	// read. 24 bytes are exactly 32 characters; 25 and then 23 end in the middle of a group and
	// then back on a boundary.
	int all = static_cast<int>(n) + 3;
	for (const std::vector<int> &pieces :
		std::vector<std::vector<int>>{{all}, {16384}, {24}, {25, 23}, {3}}) {
	    expectSame(text, pieces, "length " + std::to_string(n) + ", first piece "
		    + std::to_string(pieces[0]));
	    ASSERT_LT(failures, 5);
	}
    }
}

// The 160 characters decode to 120 bytes, so a piece of 200 decodes across the gap in one read,
// while 7 makes many reads that stop at different places around it.
TEST_F(DecodeLanes, WhiteSpaceAtEveryPlace) {
    const std::string text = sextets(160, 11);
    for (const char *space : {" ", "\n", "\r\n", "\t\v\f", "\n\n\n\n"}) {
	for (size_t at = 0; at <= 64; at++) {
	    std::string spaced = text;
	    spaced.insert(at, space);
	    for (int piece : {200, 7}) {
		expectSame(spaced, {piece}, "white space at " + std::to_string(at));
	    }
	    ASSERT_LT(failures, 5);
	}
    }
    for (size_t width = 1; width <= 80; width++) {
	std::string lines;
	for (size_t at = 0; at < text.size(); at += width) {
	    lines += text.substr(at, width) + "\n";
	}
	expectSame(lines, {1000}, "lines of " + std::to_string(width));
	expectSame(lines, {57}, "lines of " + std::to_string(width) + ", read in 57");
	ASSERT_LT(failures, 5);
    }
}

// After padding, the tails must not be decoded; where the length is a multiple of 3 there is no
// padding and the letters simply continue the text. Lengths up to 70 put the end of the encoded
// part at each multiple of 4 from 0 to 96 characters.
TEST_F(DecodeLanes, Padding) {
    const std::string more = sextets(64, 12);
    for (size_t length = 0; length <= 70; length++) {
	std::string text = encode(fx, randomBytes(length, static_cast<unsigned>(length)), 0);
	for (const std::string &tail : {std::string(), std::string("="), "\n" + more, more}) {
	    expectSame(text + tail, {1000}, "padded text of " + std::to_string(length)
		    + " bytes, then " + std::to_string(tail.size()) + " characters");
	    expectSame(text + tail, {4, 5}, "the same in pieces of 4 and 5");
	    ASSERT_LT(failures, 5);
	}
    }
}

TEST_F(DecodeLanes, EveryByteAtEveryPlace) {
    const std::string text = sextets(136, 13);
    // The 64 places start after the first group and leave at least 68 characters behind the
    // changed one, so there is valid text on both sides of it.
    for (size_t at = 4; at < 4 + 64; at++) {
	for (int c = 0; c < 256; c++) {
	    std::string broken = text;
	    broken[at] = static_cast<char>(c);
	    expectSame(broken, {200}, "byte " + std::to_string(c) + " at " + std::to_string(at));
	    ASSERT_LT(failures, 5);
	}
	std::string broken = text;
	broken[at] = '!';
	expectSame(broken, {13}, "! at " + std::to_string(at) + " in pieces of 13");
    }
}

TEST_F(DecodeLanes, ReadsInPiecesOfEverySize) {
    const std::string bytes = randomBytes(2000, 14);
    const std::string text = encode(fx, bytes, 0);
    std::string lines;
    for (size_t at = 0; at < text.size(); at += 76) {
	lines += text.substr(at, 76) + "\r\n";
    }
    std::vector<int> mixed;
    for (int piece = 1; piece <= 100; piece++) {
	expectSame(text, {piece}, "pieces of " + std::to_string(piece));
	expectSame(lines, {piece}, "lines in pieces of " + std::to_string(piece));
	ASSERT_LT(failures, 5);
	// 37 and 100 have no common factor, so the 100 values are the sizes 1 to 100 once each in
	// scattered order: 38, 75, 12 and so on.
	mixed.push_back((piece * 37) % 100 + 1);
    }
    expectSame(text, mixed, "pieces of every size in turn");
    expectSame(lines, mixed, "lines in pieces of every size in turn");
}

} // namespace
