/*
 * header_read_test.cpp --
 *
 *	The preparation of a read of another program's header over the test
 *	seam: the layout handed to the reader, the samples decoded into
 *	memory (64-bit, scaled, sign-flipped, compressed), the refusals of a
 *	decoded stream longer or shorter than the header gives (within bounded
 *	memory) and of a detached header given as data, and the header found
 *	beside a data file. Also run under the sanitizers (scripts/sanitize.sh).
 */

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../../basecall/base_binding.h"
#include "../../headers/header_pairing.h"
#include "../../tests/seam/seam.h"
#include "../header_read.h"

namespace vexraw {

namespace {

/* The bytes the prepared handle yields. */
std::string yielded(HeaderRead &r) {
    std::string out;
    char buf[256];
    int n;
    // The loop ends on zero and on a negative count alike, so a failed read shows up as a string
    // shorter than the caller expected.
    while ((n = ReadBytes(&r.handle, buf, sizeof buf)) > 0) {
	out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Copies the vector's memory as it stands, so the result is in host byte order and can be compared
// directly with what a decoded read yields.
template <class T> std::string bytesOf(const std::vector<T> &v) {
    return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
}

// Keeps only the low 16 bits of each int, high byte first as FITS stores them, so -1 and 0xffff
// give the same two bytes.
std::string bigEndian16(const std::vector<int> &v) {
    std::string s;
    for (int x : v) {
	s.push_back(static_cast<char>((x >> 8) & 0xff));
	s.push_back(static_cast<char>(x & 0xff));
    }
    return s;
}

/* A FITS header of the cards, padded to a 2880-byte record. */
std::string fitsHeader(const std::vector<std::string> &cards) {
    std::string s;
    for (std::string c : cards) {
	// Pads a short card with blanks to the fixed 80 characters; a longer one would be cut there.
	c.resize(80, ' ');
	s += c;
    }
    std::string end = "END";
    end.resize(80, ' ');
    s += end;
    // Rounds up to whole records: six cards and END make 560 bytes, which become 2880, while an
    // exact multiple stays as it is. The samples must start on this boundary.
    s.resize((s.size() + 2879) / 2880 * 2880, ' ');
    return s;
}

// Tcl leaves the compressed bytes in the interpreter's result, which the next command replaces, so
// they are copied into a string before returning. EXPECT is used since ASSERT cannot return from a
// function that has a value.
std::string deflate(seam::Fixture &fx, int format, const std::string &bytes) {
    Tcl_Obj *in = fx.byteObj(bytes);
    EXPECT_EQ(Tcl_ZlibDeflate(fx.interp, format, in, 6, nullptr), TCL_OK);
    int n = 0;
    const unsigned char *b = Tcl_GetByteArrayFromObj(Tcl_GetObjResult(fx.interp), &n);
    return std::string(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
}

FormatOpts defaults(seam::Fixture &fx, const char *options = "raw") {
    FormatOpts o;
    EXPECT_EQ(ParseFormatOpts(fx.interp, fx.obj(options), &o), TCL_OK);
    return o;
}

} // namespace

// Each kind is recognised over a different sort of handle, and the one-byte read that follows must
// still give the first character of the header. A peek that consumed input would make the later
// parse start in mid-header.
TEST(HeaderRead, PeekTakesNoBytes) {
    seam::Fixture fx;
    StreamHandle h = fx.bytes("NRRD0004\ntype: uchar\n");
    EXPECT_EQ(peekHeaderKind(&h), HeaderKind::NRRD);
    char c;
    ASSERT_EQ(ReadBytes(&h, &c, 1), 1);
    EXPECT_EQ(c, 'N');
    StreamHandle f = fx.channel("SIMPLE  =                    T");
    EXPECT_EQ(peekHeaderKind(&f), HeaderKind::FITS);
    ASSERT_EQ(ReadBytes(&f, &c, 1), 1);
    EXPECT_EQ(c, 'S');
    StreamHandle p = fx.pipe("ENVI\nsamples = 1\n");
    EXPECT_EQ(peekHeaderKind(&p), HeaderKind::ENVI);
    ASSERT_EQ(ReadBytes(&p, &c, 1), 1);
    EXPECT_EQ(c, 'E');
}

TEST(HeaderRead, StoredSamplesAreLeftWhereTheyLie) {
    seam::Fixture fx;
    // Two planes of three floats, 24 bytes in all, matching the sizes 3 1 2 below. The four bytes
    // SKIP before them are passed over by the byte skip field and must not appear in the output.
    const std::string samples = bytesOf(std::vector<float>{1, 2, 3, 4, 5, 6});
    const std::string file = "NRRD0004\ntype: float\ndimension: 3\nsizes: 3 1 2\nendian: little\n"
	    "encoding: raw\nbyte skip: 4\n\nSKIP" + samples;
    StreamHandle h = fx.channel(file);
    HeaderRead r;
    // The width of 99 conflicts with the header on purpose: the header's 3 must win. The plane is
    // a choice among the samples, not part of their layout, so it is kept.
    FormatOpts o = defaults(fx, "raw -plane 1 -width 99");
    ASSERT_EQ(prepareHeaderRead(fx.interp, &h, "x.nrrd", o, HeaderKind::NRRD,
		HeaderSamples::SHOWN, &r), TCL_OK) << fx.result();
    EXPECT_EQ(r.desc.width, 3);
    EXPECT_EQ(r.desc.height, 1);
    EXPECT_EQ(r.desc.pixelType, PIXEL_FLOAT);
    EXPECT_EQ(r.opts.useHeader, 0);
    EXPECT_EQ(r.opts.depth, 2);
    EXPECT_EQ(r.opts.plane, 1);
    EXPECT_EQ(r.handle.mode, STREAM_CHANNEL);
    EXPECT_EQ(r.store, nullptr);
    // Both planes come through although plane 1 was asked for: with the samples left in the
    // channel, the depth of 2 and the plane stay in the options for the reader to apply.
    EXPECT_EQ(yielded(r), samples);
}

TEST(HeaderRead, DecodedSamples) {
    struct Case {
	const char *name;
	std::vector<std::string> cards;
	std::string data;
	int pixelType;
	std::string want;   /* host order */
	const char *options;
    };
    // NaN is unequal to itself, so the expected value is kept as bytes and compared as bytes.
    const std::string nan = bytesOf(std::vector<float>{std::numeric_limits<float>::quiet_NaN()});
    // The stored values are signed. With BZERO 32768, 0x8000 is -32768 and becomes 0, and 0x7fff
    // becomes 65535. In the scaled case 4 * 0.5 + 10 is 12, 0xffff is -1 and so equals BLANK and
    // becomes NaN, and 0xfffe is -2, giving 9. The 64-bit sample is -2^63, which a float holds
    // exactly; its string needs the explicit length 8 because of the zero bytes. In the cube,
    // plane 1 holds 0x8002 and 0x8003, which become 2 and 3.
    const std::vector<Case> cases = {
	{"uint16 by BZERO 32768", {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3",
	     "NAXIS2  = 1", "BZERO   = 32768"}, bigEndian16({0x8000, 0x0000, 0x7fff}), PIXEL_SHORT,
	 bytesOf(std::vector<uint16_t>{0, 32768, 65535}), "raw"},
	{"scaled int16", {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3",
	     "NAXIS2  = 1", "BZERO   = 10", "BSCALE  = 0.5", "BLANK   = -1"},
	 bigEndian16({4, 0xffff, 0xfffe}), PIXEL_FLOAT,
	 bytesOf(std::vector<float>{12.0f}) + nan + bytesOf(std::vector<float>{9.0f}), "raw"},
	{"int64 as floats", {"SIMPLE  = T", "BITPIX  = 64", "NAXIS   = 2", "NAXIS1  = 1",
	     "NAXIS2  = 1"}, std::string("\x80\0\0\0\0\0\0\0", 8), PIXEL_FLOAT,
	 bytesOf(std::vector<float>{-9223372036854775808.0f}), "raw"},
	{"plane 1 of a cube", {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 3", "NAXIS1  = 2",
	     "NAXIS2  = 1", "NAXIS3  = 2", "BZERO   = 32768"}, bigEndian16({0x8000, 0x8001, 0x8002, 0x8003}),
	 PIXEL_SHORT, bytesOf(std::vector<uint16_t>{2, 3}), "raw -plane 1"},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(c.name);
	seam::Fixture fx;
	std::string file = fitsHeader(c.cards) + c.data;
	// Fills the last data record with zeros, so the input runs on past the samples and the size
	// check below also shows that the padding is not yielded.
	file.resize((file.size() + 2879) / 2880 * 2880, '\0');
	StreamHandle h = fx.bytes(file);
	HeaderRead r;
	ASSERT_EQ(prepareHeaderRead(fx.interp, &h, nullptr, defaults(fx, c.options),
		    HeaderKind::FITS, HeaderSamples::SHOWN, &r), TCL_OK) << fx.result();
	EXPECT_EQ(r.desc.pixelType, c.pixelType);
	EXPECT_EQ(r.desc.scanOrder, SCAN_BOTTOM_UP);
	// Only the chosen plane is decoded, so what remains is a single plane numbered 0, even for the
	// cube read with -plane 1. Leaving the plane at 1 would select it twice.
	EXPECT_EQ(r.opts.depth, 1);
	EXPECT_EQ(r.opts.plane, 0);
	EXPECT_NE(r.store, nullptr);
	const std::string got = yielded(r);
	// The sizes must agree before the comparison, or memcmp could read past the end of the
	// expected bytes.
	ASSERT_EQ(got.size(), c.want.size());
	EXPECT_EQ(std::memcmp(got.data(), c.want.data(), got.size()), 0);
    }
}

TEST(HeaderRead, CompressedDataBoundedByTheHeader) {
    seam::Fixture fx;
    // Sizes 3 by 2 of one-byte samples give 6 bytes, the count that the decoded stream must match
    // exactly.
    const std::string head = "NRRD0004\ntype: uchar\ndimension: 2\nsizes: 3 2\nencoding: gzip\n\n";
    {
	StreamHandle h = fx.bytes(head + deflate(fx, TCL_ZLIB_FORMAT_GZIP, "abcdef"));
	HeaderRead r;
	ASSERT_EQ(prepareHeaderRead(fx.interp, &h, nullptr, defaults(fx), HeaderKind::NRRD,
		    HeaderSamples::SHOWN, &r), TCL_OK) << fx.result();
	EXPECT_EQ(yielded(r), "abcdef");
    }
    // One stream expands to 64 MiB of zeros from a small input, the other stops at 3 bytes. Both
    // are refused, as neither gives the 6 bytes.
    const struct {
	std::string data;
	const char *message;
    } refused[] = {
	{deflate(fx, TCL_ZLIB_FORMAT_GZIP, std::string(64 << 20, '\0')),
	 "RAW handler: nrrd header \"InlineData\": the gzip data decode to more than the 6 bytes the header gives"},
	{deflate(fx, TCL_ZLIB_FORMAT_GZIP, "abc"),
	 "RAW handler: nrrd header \"InlineData\": the gzip data end after 3 of the 6 bytes the header gives"},
    };
    // The fixture is shared, so the message and error code checked are those left by the latest
    // call.
    for (const auto &c : refused) {
	StreamHandle h = fx.bytes(head + c.data);
	HeaderRead r;
	EXPECT_EQ(prepareHeaderRead(fx.interp, &h, nullptr, defaults(fx), HeaderKind::NRRD,
		    HeaderSamples::SHOWN, &r), TCL_ERROR);
	EXPECT_EQ(fx.result(), c.message);
	EXPECT_EQ(fx.errorCode(), "VEXRAW HEADER nrrd encoding");
    }
}

TEST(HeaderRead, DetachedHeaderGivenAsData) {
    seam::Fixture fx;
    StreamHandle h = fx.bytes("NDims = 2\nDimSize = 2 1\nElementType = MET_UCHAR\nElementDataFile = d.raw\n");
    HeaderRead r;
    EXPECT_EQ(prepareHeaderRead(fx.interp, &h, nullptr, defaults(fx), HeaderKind::METAIMAGE,
		HeaderSamples::SHOWN, &r), TCL_ERROR);
    EXPECT_EQ(fx.result(), "RAW handler: metaimage header \"InlineData\": the samples are in a "
	    "separate file (\"d.raw\"), which data given as a value cannot name");
    EXPECT_EQ(fx.errorCode(), "VEXRAW HEADER metaimage ElementDataFile");
    /* Described only, it is no error: info reads the header alone. */
    StreamHandle again = fx.bytes("NDims = 2\nDimSize = 2 1\nElementType = MET_UCHAR\nElementDataFile = d.raw\n");
    HeaderRead d;
    EXPECT_EQ(prepareHeaderRead(fx.interp, &again, nullptr, defaults(fx), HeaderKind::METAIMAGE,
		HeaderSamples::NONE, &d), TCL_OK);
    EXPECT_EQ(d.desc.width, 2);
}

TEST(HeaderPairing, NamesBesideEachOther) {
    // A relative data file name is taken from the header's directory, not the current one; an
    // absolute name is kept, and a header without a directory adds nothing.
    EXPECT_EQ(besideHeader("dir/scan.mhd", "scan.raw"), "dir/scan.raw");
    EXPECT_EQ(besideHeader("dir/scan.mhd", "/abs/scan.raw"), "/abs/scan.raw");
    EXPECT_EQ(besideHeader("scan.mhd", "scan.raw"), "scan.raw");
    // Names with the extension appended come before those with it replaced, and the order is part
    // of what is checked.
    EXPECT_EQ(headerCandidates("d/scan.raw"),
	    (std::vector<std::string>{"d/scan.raw.mhd", "d/scan.raw.hdr", "d/scan.raw.nhdr",
		"d/scan.mhd", "d/scan.hdr", "d/scan.nhdr"}));
    // The dot belongs to the directory, so the file has no extension to replace and each candidate
    // is listed once.
    EXPECT_EQ(headerCandidates("d.x/scan"),
	    (std::vector<std::string>{"d.x/scan.mhd", "d.x/scan.hdr", "d.x/scan.nhdr"}));
    // The extension is matched without regard to case. The bare name comes first, then .img, and a
    // name that does not end in .hdr gives no candidates.
    EXPECT_EQ(enviDataCandidates("d/cube.HDR").front(), "d/cube");
    EXPECT_EQ(enviDataCandidates("d/cube.hdr")[1], "d/cube.img");
    EXPECT_TRUE(enviDataCandidates("d/cube.mhd").empty());

    ParsedHeader m;
    m.layout.kind = HeaderKind::METAIMAGE;
    m.layout.dataFile = "scan.raw";
    EXPECT_TRUE(headerPairsWith(m, "d/scan.mhd", "d/scan.raw"));
    EXPECT_FALSE(headerPairsWith(m, "d/scan.mhd", "d/other.raw"));
    // An attached header carries its own samples, so it pairs with no separate file, even the one
    // it still names.
    m.attached = true;
    EXPECT_FALSE(headerPairsWith(m, "d/scan.mhd", "d/scan.raw"));
    ParsedHeader s;
    s.layout.kind = HeaderKind::NRRD;
    s.layout.sliceFiles = {"a.raw", "b.raw"};
    // Matching the second slice shows that the whole list is searched, not just its first entry.
    EXPECT_TRUE(headerPairsWith(s, "d/v.nhdr", "d/b.raw"));
    ParsedHeader e;
    // No data file is set here, so pairing rests on the file names alone: both cube.hdr and
    // cube.img.hdr lead to cube.img.
    e.layout.kind = HeaderKind::ENVI;
    EXPECT_TRUE(headerPairsWith(e, "d/cube.hdr", "d/cube.img"));
    EXPECT_TRUE(headerPairsWith(e, "d/cube.img.hdr", "d/cube.img"));
    EXPECT_FALSE(headerPairsWith(e, "d/cube.hdr", "d/other.img"));
}

} // namespace vexraw
