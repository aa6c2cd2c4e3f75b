// CommonRead through the test seam: exact 8-bit values, gamma bounds,
// layout (byte order, channels, scan order, clipping), the puts into the
// photo, the statistics printout and the failures (bad header, channel
// counts, sizes, short reads, memory).

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../../tests/seam/seam.h"
#include "../common_read.h"
#include "../plane_view.h"
#include "../read_tuning.h"

using namespace vexraw;
using seam::floatsBE;
using seam::floatsLE;
using seam::header;
using seam::shortsBE;
using seam::shortsLE;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Outcome {
    int code;
    std::string result;  // interpreter result
    std::string out;     // standard output
};

// One fixture and photo per test; read() runs CommonRead over the data.
struct Reader {
    seam::Fixture fx;
    seam::Photo photo;

    StreamHandle handle{};  // as the last read left it

    Outcome read(const std::string &data, const std::string &format, int width, int height,
	    int srcX = 0, int srcY = 0, int destX = 0, int destY = 0, bool channel = false) {
	return readFrom(channel ? fx.channel(data) : fx.bytes(data), format, width, height, srcX,
		srcY, destX, destY);
    }

    Outcome readFrom(StreamHandle h, const std::string &format, int width, int height,
	    int srcX = 0, int srcY = 0, int destX = 0, int destY = 0) {
	Tcl_Obj *formatObj = format.empty() ? nullptr : fx.obj(format);
	Outcome o{-1, "", ""};
	o.out = fx.captureStdout([&] {
	    /* As the read procedures do: the options once, then the core. */
	    FormatOpts opts;
	    o.code = ParseFormatOpts(fx.interp, formatObj, &opts);
	    if (o.code == TCL_OK) {
		o.code = CommonRead(fx.interp, &h, "f.raw", &opts, photo.handle(), destX, destY,
			width, height, srcX, srcY);
	    }
	});
	o.result = fx.result();
	handle = h;
	return o;
    }

    // The red components of row y, x from 0 to n - 1.
    std::vector<int> reds(int n, int y = 0) const {
	std::vector<int> v;
	for (int x = 0; x < n; x++) {
	    v.push_back(photo.pixel(x, y)[0]);
	}
	return v;
    }
};

// Reads in the scope take the tuning as the scope changed it; scopes nest,
// and the last to go leaves reads to the environment again.
struct TuningChange {
    template <class F> explicit TuningChange(F change) : before_(currentReadTuning()) {
	ReadTuning t = before_;
	change(t);
	setReadTuning(&t);
	depth()++;
    }
    ~TuningChange() { setReadTuning(--depth() == 0 ? nullptr : &before_); }
    TuningChange(const TuningChange &) = delete;
    TuningChange &operator=(const TuningChange &) = delete;

private:
    static int &depth() {
	static int d = 0;
	return d;
    }
    ReadTuning before_;
};

// Reads in the scope cut their work into pieces of about pieceBytes, put
// about putBytes (by default one piece) at a time, and use up to threads
// threads, small reads included.
struct TuningScope : TuningChange {
    TuningScope(size_t pieceBytes, int threads, size_t putBytes = 1)
	    : TuningChange([&](ReadTuning &t) {
		  t.pieceBytes = pieceBytes;
		  t.putBytes = putBytes;
		  t.threads = threads;
		  t.threadMinBytes = 1;
		  t.threadStartBytes = 0;
	      }) {}
};

// Reads in the scope take a plain file's samples in two positional
// passes, however small it is (or once, up to readOnceBytes), and read a
// region's rows one by one (or across gaps up to rowGapBytes).
struct PassesScope : TuningChange {
    explicit PassesScope(size_t readOnceBytes, size_t rowGapBytes = 0)
	    : TuningChange([&](ReadTuning &t) {
		  t.readOnceBytes = readOnceBytes;
		  t.rowGapBytes = rowGapBytes;
	      }) {}
};

std::string floatImage(const std::vector<float> &v) {
    return header(static_cast<int>(v.size()), 1, 1, "Intel", "TopDown", "float") + floatsLE(v);
}
std::string shortImage(const std::vector<uint16_t> &v) {
    return header(static_cast<int>(v.size()), 1, 1, "Intel", "TopDown", "short") + shortsLE(v);
}
std::string byteImage(const std::vector<uint8_t> &v) {
    return header(static_cast<int>(v.size()), 1, 1, "Intel", "TopDown", "byte")
	    + std::string(v.begin(), v.end());
}

// A pseudo-random stream of floats with NaNs, zeros of both signs and a
// spread of values, and one of shorts.
std::vector<float> mixedFloats(size_t n, unsigned seed) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; i++) {
	seed = seed * 1103515245u + 12345u;
	const unsigned r = (seed >> 8) % 1000;
	v[i] = r == 0 ? kNaN : r == 1 ? -0.0f : r == 2 ? 0.0f : static_cast<float>(r) * 0.37f - 50.0f;
    }
    return v;
}
std::vector<uint16_t> mixedShorts(size_t n, unsigned seed) {
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; i++) {
	seed = seed * 1103515245u + 12345u;
	v[i] = static_cast<uint16_t>(seed >> 12);
    }
    return v;
}

// ---------------------------------------------------------------- values

struct ValueCase {
    const char *what;
    std::string data;  // a one-row, one-channel image
    const char *format;
    std::vector<int> expect;
};

TEST(CommonRead, Values) {
    const ValueCase cases[] = {
	{"float -min 0 -max 1", floatImage({0.25f, 0.5f}), "raw -min 0 -max 1", {64, 128}},
	{"float -min 0 -max 1 -gamma 2", floatImage({0.25f, 0.5f}), "raw -min 0 -max 1 -gamma 2",
	    {127, 180}},
	{"float -gamma 1 is the plain conversion", floatImage({0.5f}),
	    "raw -min 0 -max 1 -gamma 1", {128}},
	{"float -nomap", floatImage({127.5f, 255.0f, 1000.0f, -3.0f}), "raw -nomap 1",
	    {128, 255, 255, 0}},
	{"short measured range", shortImage({1000, 2000, 3000}), "raw", {0, 127, 255}},
	{"short measured range -gamma 2", shortImage({1000, 2000, 3000}), "raw -gamma 2",
	    {0, 180, 255}},
	{"short -max 255 alone saturates", shortImage({300, 255, 128}), "raw -max 255",
	    {255, 255, 128}},
	{"float -min 10 alone", floatImage({0.0f, 5.0f, 10.0f}), "raw -min 10", {255, 128, 0}},
	{"float all equal", floatImage({3.0f, 3.0f}), "raw", {0, 0}},
	{"float all equal -gamma 2", floatImage({3.0f, 3.0f}), "raw -gamma 2", {255, 255}},
	{"short all equal", shortImage({7, 7}), "raw", {0, 0}},
	{"short all equal -gamma 2", shortImage({7, 7}), "raw -gamma 2", {0, 0}},
	{"float NaN", floatImage({kNaN, 0.0f, 1.0f}), "raw", {0, 0, 255}},
	{"float NaN -gamma 2", floatImage({kNaN, 0.0f, 1.0f}), "raw -gamma 2", {0, 0, 255}},
	{"float infinities outside the measured range", floatImage({kInf, 1.0f, 3.0f, -kInf}),
	    "raw", {255, 0, 255, 0}},
	{"float infinities under a reversed range", floatImage({kInf, 1.0f, -kInf, kNaN}),
	    "raw -min 2 -max 0 -gamma 2", {255, 180, 0, 0}},
	{"byte ignores -min -max -gamma", byteImage({0, 100, 255}), "raw -min 10 -max 20 -gamma 2",
	    {0, 100, 255}},
	{"byte fast path", byteImage({0, 100, 255}), "raw -nomap 1",
	    {0, 100, 255}},
	{"invalid gamma: float without the table", floatImage({0.25f, 0.5f}),
	    "raw -min 0 -max 1 -gamma 0", {64, 128}},
	{"invalid gamma: short without the table", shortImage({1000, 2000, 3000}),
	    "raw -gamma 1000", {0, 127, 255}},
    };
    for (const ValueCase &c : cases) {
	Reader r;
	const int n = static_cast<int>(c.expect.size());
	Outcome o = r.read(c.data, c.format, n, 1);
	EXPECT_EQ(o.code, TCL_OK) << c.what << ": " << o.result;
	EXPECT_EQ(r.reds(n), c.expect) << c.what;
    }
}

TEST(CommonRead, OneChannelIsGrey) {
    Reader r;
    ASSERT_EQ(r.read(shortImage({1000, 2000, 3000}), "raw", 3, 1).code, TCL_OK);
    EXPECT_EQ(r.photo.pixel(1, 0), (std::array<unsigned char, 4>{127, 127, 127, 255}));
    ASSERT_EQ(r.photo.puts.size(), 1u);
    const seam::Put &p = r.photo.puts[0];
    EXPECT_EQ(p.pixelSize, 1);
    EXPECT_EQ(p.offset[0], 0);
    EXPECT_EQ(p.offset[1], 0);
    EXPECT_EQ(p.offset[2], 0);
    EXPECT_EQ(p.offset[3], 0);
}

TEST(CommonRead, ThreeChannelsNormalisedPerChannel) {
    // Channel 0 spans 0..2, channel 1 10..30, channel 2 100..300.
    Reader r;
    const std::string data = header(3, 1, 3, "Intel", "TopDown", "float")
	    + floatsLE({0.0f, 30.0f, 200.0f, 1.0f, 20.0f, 100.0f, 2.0f, 10.0f, 300.0f});
    ASSERT_EQ(r.read(data, "raw", 3, 1).code, TCL_OK);
    EXPECT_EQ(r.photo.pixel(0, 0), (std::array<unsigned char, 4>{0, 255, 128, 255}));
    EXPECT_EQ(r.photo.pixel(1, 0), (std::array<unsigned char, 4>{128, 128, 0, 255}));
    EXPECT_EQ(r.photo.pixel(2, 0), (std::array<unsigned char, 4>{255, 0, 255, 255}));
    const seam::Put &p = r.photo.puts.at(0);
    EXPECT_EQ(p.pixelSize, 3);
    EXPECT_EQ(p.pitch, 9);
    EXPECT_EQ(p.offset[1], 1);
    EXPECT_EQ(p.offset[2], 2);
    EXPECT_EQ(p.offset[3], 0);
}

TEST(CommonRead, WideRowsTakeTheVectorPathsToo) {
    // 37 pixels: whole vector blocks and a tail, three channels, swapped.
    Reader r;
    std::vector<uint16_t> v;
    for (int i = 0; i < 37 * 3; i++) {
	v.push_back(static_cast<uint16_t>(i % 3 == 0 ? i * 100 : i % 3 == 1 ? 500 + i : 7));
    }
    const std::string data = header(37, 1, 3, "Motorola", "TopDown", "short") + shortsBE(v);
    ASSERT_EQ(r.read(data, "raw", 37, 1).code, TCL_OK);
    // Channel 0 runs 0..10800, channel 1 501..609, channel 2 is constant.
    for (int x = 0; x < 37; x++) {
	const auto px = r.photo.pixel(x, 0);
	const float s0 = 65535.0f / 10800.0f, s1 = 65535.0f / 108.0f;
	const int c0 = static_cast<int>(static_cast<float>(v[3 * x]) * s0 + (0.0f - 0.0f * s0)) & 0xffff;
	const int c1 = static_cast<int>(static_cast<float>(v[3 * x + 1]) * s1 + (0.0f - 501.0f * s1))
		& 0xffff;
	EXPECT_EQ(px[0], c0 >> 8) << x;
	EXPECT_EQ(px[1], c1 >> 8) << x;
	EXPECT_EQ(px[2], 0) << x;
    }
}

// ----------------------------------------------------------- gamma bounds

TEST(CommonRead, GammaBounds) {
    struct Case {
	const char *gamma;
	const char *message;  // "" when accepted
    } cases[] = {
	{"0.01", "Invalid gamma value 0.010000\n"},
	{"0", "Invalid gamma value 0.000000\n"},
	{"100", ""},
	{"100.0001", "Invalid gamma value 100.000099\n"},
	{"0.0101", ""},
    };
    for (const Case &c : cases) {
	for (const char *type : {"float", "short", "byte"}) {
	    Reader r;
	    const std::string data = header(1, 1, 1, "Intel", "TopDown", type) + std::string(4, '\0');
	    Outcome o = r.read(data, std::string("raw -gamma ") + c.gamma, 1, 1);
	    EXPECT_EQ(o.code, TCL_OK) << c.gamma << " " << type;
	    EXPECT_EQ(o.out, c.message) << c.gamma << " " << type;
	}
    }
    // The fast path has no gamma step at all; bottom-up bytes have one.
    Reader fast;
    EXPECT_EQ(fast.read(byteImage({1, 2}), "raw -nomap 1 -gamma 0", 2, 1).out, "");
    Reader slow;
    const std::string bottomUp = header(2, 1, 1, "Intel", "BottomUp", "byte") + "\x01\x02";
    EXPECT_EQ(slow.read(bottomUp, "raw -nomap 1 -gamma 0", 2, 1).out,
	    "Invalid gamma value 0.000000\n");
}

// ----------------------------------------------------------------- layout

TEST(CommonRead, ByteOrders) {
    struct Case {
	const char *what;
	std::string data;
	std::vector<int> expect;
    } cases[] = {
	{"float Motorola swapped",
	    header(3, 1, 1, "Motorola", "TopDown", "float") + floatsBE({0.0f, 0.5f, 1.0f}),
	    {0, 128, 255}},
	{"float Intel copied",
	    header(3, 1, 1, "Intel", "TopDown", "float") + floatsLE({0.0f, 0.5f, 1.0f}),
	    {0, 128, 255}},
	{"short Motorola swapped",
	    header(3, 1, 1, "Motorola", "TopDown", "short") + shortsBE({1000, 2000, 3000}),
	    {0, 127, 255}},
	{"short Intel copied",
	    header(3, 1, 1, "Intel", "TopDown", "short") + shortsLE({1000, 2000, 3000}),
	    {0, 127, 255}},
	{"byte Motorola never swapped",
	    header(3, 1, 1, "Motorola", "TopDown", "byte") + "\x01\x02\x03", {1, 2, 3}},
	{"-useheader 0 Motorola short",
	    shortsBE({1000, 2000, 3000}), {0, 127, 255}},
    };
    for (const Case &c : cases) {
	Reader r;
	const std::string format = std::string(c.what).find("useheader") != std::string::npos
		? "raw -useheader 0 -width 3 -height 1 -pixeltype short -byteorder Motorola"
		: "raw -min 0 -max 0";
	Outcome o = r.read(c.data, format, 3, 1);
	EXPECT_EQ(o.code, TCL_OK) << c.what << ": " << o.result;
	EXPECT_EQ(r.reds(3), c.expect) << c.what;
    }
}

TEST(CommonRead, ScanOrderPicksBufferRows) {
    // Height 10, one byte per row holding 10 * its stored row number.
    for (const char *order : {"TopDown", "BottomUp"}) {
	Reader r;
	std::string data = header(1, 10, 1, "Intel", order, "byte");
	for (int row = 0; row < 10; row++) {
	    data += static_cast<char>(10 * row);
	}
	ASSERT_EQ(r.read(data, "raw", 1, 3, 0, 2, 4, 5).code, TCL_OK) << order;
	const std::vector<int> rows = std::string(order) == "TopDown" ? std::vector<int>{2, 3, 4}
								       : std::vector<int>{7, 6, 5};
	for (int k = 0; k < 3; k++) {
	    EXPECT_EQ(r.photo.pixel(4, 5 + k), (std::array<unsigned char, 4>{
		static_cast<unsigned char>(10 * rows[k]), static_cast<unsigned char>(10 * rows[k]),
		static_cast<unsigned char>(10 * rows[k]), 255})) << order << " row " << k;
	}
	EXPECT_EQ(r.photo.pixel(4, 8)[3], 0) << order;
	EXPECT_EQ(r.photo.pixel(3, 5)[3], 0) << order;
    }
}

TEST(CommonRead, UseHeaderOffLayout) {
    // 2 x 2, three channels, short, Motorola, bottom-up, from the first byte.
    Reader r;
    const std::string data = shortsBE({0, 0, 0, 100, 100, 100, 200, 200, 200, 300, 300, 300})
	    + "tail";
    Outcome o = r.read(data,
	    "raw -useheader 0 -width 2 -height 2 -nchan 3 -pixeltype short "
	    "-byteorder Motorola -scanorder BottomUp", 2, 2);
    ASSERT_EQ(o.code, TCL_OK) << o.result;
    // Stored row 1 (200, 300) is the top row.
    EXPECT_EQ(r.photo.pixel(0, 0)[1], (static_cast<int>(200 * (65535.0f / 300.0f)) & 0xffff) >> 8);
    EXPECT_EQ(r.photo.pixel(1, 0)[2], 255);
    EXPECT_EQ(r.photo.pixel(0, 1)[0], 0);
    // The samples are 24 bytes: the stream stands at what follows them.
    EXPECT_EQ(std::string(r.handle.source, r.handle.count), "tail");
}

TEST(CommonRead, ClipsAtTheRightAndBottomEdges) {
    // 4 x 3 image; region from (2, 1), 5 by 5 asked: 2 columns, 2 rows.
    Reader r;
    std::string data = header(4, 3, 1, "Intel", "TopDown", "byte");
    for (int i = 0; i < 12; i++) {
	data += static_cast<char>(i);
    }
    ASSERT_EQ(r.read(data, "raw", 5, 5, 2, 1, 10, 20).code, TCL_OK);
    ASSERT_EQ(r.photo.expands.size(), 1u);
    EXPECT_EQ(r.photo.expands[0], std::make_pair(12, 22));
    // The puts cover the clipped rows only, each block the clipped columns
    // and the area the width asked, which Tk fills by repeating the block.
    for (const seam::Put &p : r.photo.puts) {
	EXPECT_EQ(p.blockWidth, 2);
	EXPECT_EQ(p.width, 5);
	EXPECT_EQ(p.x, 10);
    }
    EXPECT_EQ(r.photo.width, 15);
    EXPECT_EQ(r.photo.height, 22);
    for (int k = 0; k < 2; k++) {
	for (int x = 0; x < 5; x++) {
	    EXPECT_EQ(r.photo.pixel(10 + x, 20 + k)[0], 4 * (1 + k) + 2 + x % 2) << x << "," << k;
	}
    }
    EXPECT_EQ(r.photo.pixel(9, 20)[3], 0);
}

TEST(CommonRead, RegionWhollyOutside) {
    const std::string data = header(4, 3, 1, "Intel", "TopDown", "byte") + std::string(12, 'x');
    struct Case {
	int srcX, srcY, width, height;
    } cases[] = {{4, 0, 2, 2}, {0, 3, 2, 2}, {0, 0, 0, 2}, {0, 0, 2, 0}};
    for (const Case &c : cases) {
	Reader r;
	Outcome o = r.read(data, "raw -verbose 1", c.width, c.height, c.srcX, c.srcY);
	EXPECT_EQ(o.code, TCL_OK);
	EXPECT_EQ(o.result, "");
	EXPECT_TRUE(r.photo.expands.empty());
	EXPECT_TRUE(r.photo.puts.empty());
	EXPECT_EQ(r.fx.io.bytesRead, static_cast<long long>(data.size() - 12));  // the header only
	EXPECT_EQ(o.out.rfind("Reading image: f.raw\n", 0), 0u) << o.out;
	EXPECT_EQ(o.out.find("pixel values"), std::string::npos);
    }
}

// ------------------------------------------------------------------- puts

TEST(CommonRead, FastPathIsOnePut) {
    Reader r;
    const std::string data = header(3, 2, 3, "Intel", "TopDown", "byte") + "abcdefghijklmnopqr";
    ASSERT_EQ(r.read(data, "raw -nomap 1", 3, 2, 0, 0, 7, 8).code, TCL_OK);
    ASSERT_EQ(r.photo.puts.size(), 1u);
    const seam::Put &p = r.photo.puts[0];
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.compRule, 0);
    EXPECT_EQ(p.blockWidth, 3);
    EXPECT_EQ(p.blockHeight, 2);
    EXPECT_EQ(p.pitch, 9);
    EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), "abcdefghijklmnopqr");
    EXPECT_EQ(r.photo.expands, (std::vector<std::pair<int, int>>{{10, 10}}));
}

TEST(CommonRead, PutsCoverEachRowOfTheRegionOnce) {
    // However the region is cut into puts (pieces of one row, of a few
    // rows, or all of it, made by one thread or several), the puts go down
    // the region in order, each row once, with the set rule, and the
    // photo shows the same pixels.
    const int w = 7, h = 40;
    const std::string data = header(w, h, 1, "Intel", "BottomUp", "float")
	    + floatsLE(mixedFloats(static_cast<size_t>(w) * h, 21));
    Reader reference;
    ASSERT_EQ(reference.read(data, "raw", 5, 33, 1, 3, 2, 6).code, TCL_OK);
    for (size_t pieceBytes : {size_t(1), size_t(3 * w * 4), size_t(1) << 20}) {
	for (int threads : {1, 4}) {
	    TuningScope tuning(pieceBytes, threads, pieceBytes == 1 ? 2 * 5 : 1);
	    Reader r;
	    ASSERT_EQ(r.read(data, "raw", 5, 33, 1, 3, 2, 6).code, TCL_OK);
	    int next = 6;
	    for (const seam::Put &p : r.photo.puts) {
		EXPECT_EQ(p.y, next) << pieceBytes << " " << threads;
		EXPECT_EQ(p.x, 2);
		EXPECT_EQ(p.width, 5);
		EXPECT_EQ(p.blockHeight, p.height);
		EXPECT_EQ(p.compRule, 0);
		next = p.y + p.height;
	    }
	    EXPECT_EQ(next, 6 + 33) << pieceBytes << " " << threads;
	    EXPECT_EQ(r.photo.rgba, reference.photo.rgba) << pieceBytes << " " << threads;
	}
    }
}

TEST(CommonRead, FailingThirdPut) {
    // A put that fails ends the read with Tk's message: no put after it,
    // whether workers have made the pieces that follow or not.
    const std::string data = header(2, 40, 1, "Intel", "TopDown", "float")
	    + floatsLE(mixedFloats(80, 4));
    Reader whole;
    ASSERT_EQ(whole.read(data, "raw", 2, 40).code, TCL_OK);
    for (int threads : {1, 4}) {
	TuningScope tuning(2 * 4, threads);  // one row a piece
	Reader r;
	r.photo.failPutAt = 3;
	Outcome o = r.read(data, "raw", 2, 40);
	EXPECT_EQ(o.code, TCL_ERROR);
	EXPECT_EQ(o.result, "not enough free memory for image buffer");
	EXPECT_EQ(r.photo.puts.size(), 3u);  // no fourth
	EXPECT_EQ(r.photo.pixel(1, 0), whole.photo.pixel(1, 0));
	EXPECT_EQ(r.photo.pixel(1, 1), whole.photo.pixel(1, 1));
	EXPECT_EQ(r.photo.pixel(0, 2)[3], 0);  // never written
    }
}

TEST(CommonRead, FailingExpand) {
    Reader r;
    r.photo.failExpand = true;
    Outcome o = r.read(floatImage({1.0f, 2.0f}), "raw", 2, 1);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "not enough free memory for image buffer");
    EXPECT_TRUE(r.photo.puts.empty());
}

// ------------------------------------------------------------- statistics

TEST(CommonRead, StatisticsPrintout) {
    struct Case {
	const char *what;
	std::string data;
	const char *expect;
    } cases[] = {
	{"float", floatImage({1.5f, -2.0f, 3.0f}),
	    "\tMinimum pixel values : -2.000000\n\tMaximum pixel values : 3.000000\n"},
	{"short", shortImage({1000, 65535, 3}),
	    "\tMinimum pixel values : 3\n\tMaximum pixel values : 65535\n"},
	{"three-channel byte", header(2, 1, 3, "Intel", "TopDown", "byte") + "\x01\x14\x03\x0a\x02\x1e",
	    "\tMinimum pixel values : 1 2 3\n\tMaximum pixel values : 10 20 30\n"},
	{"huge floats keep the starting minimum", floatImage({1e31f, 2e31f}),
	    "\tMinimum pixel values : 1000000015047466219876688855040.000000\n"
	    "\tMaximum pixel values : 19999999696486414590219189747712.000000\n"},
	{"no finite float shows nan", floatImage({kNaN, kInf}),
	    "\tMinimum pixel values : nan\n\tMaximum pixel values : nan\n"},
	{"infinities are left out", floatImage({-kInf, 2.5f}),
	    "\tMinimum pixel values : 2.500000\n\tMaximum pixel values : 2.500000\n"},
	{"nan in the position of the channel without a finite sample",
	    header(2, 1, 3, "Intel", "TopDown", "float")
		    + floatsLE({1.0f, kNaN, 3.0f, 2.0f, -kInf, -kInf}),
	    "\tMinimum pixel values : 1.000000 nan 3.000000\n"
	    "\tMaximum pixel values : 2.000000 nan 3.000000\n"},
	{"the first of two zeros counts", floatImage({-0.0f, 0.0f}),
	    "\tMinimum pixel values : -0.000000\n\tMaximum pixel values : -0.000000\n"},
    };
    for (const Case &c : cases) {
	Reader r;
	Outcome o = r.read(c.data, "raw -verbose 1", 2, 1);
	EXPECT_EQ(o.code, TCL_OK) << c.what;
	// The ten-line report comes first, through Tcl's channel.
	const size_t at = o.out.find("\tMinimum pixel values");
	ASSERT_NE(at, std::string::npos) << c.what << ": " << o.out;
	EXPECT_EQ(o.out.substr(at), c.expect) << c.what;
	EXPECT_NE(o.out.find("\tFile byte order  : Intel\n"), std::string::npos) << c.what;
	Reader quiet;
	EXPECT_EQ(quiet.read(c.data, "raw", 2, 1).out, "") << c.what;
    }
    Reader nomap;
    Outcome o = nomap.read(floatImage({1.5f, -2.0f}), "raw -verbose 1 -nomap 1", 2, 1);
    EXPECT_NE(o.out.find("Reading image: f.raw"), std::string::npos);
    EXPECT_EQ(o.out.find("pixel values"), std::string::npos);
}

// ---------------------------------------------- loading and mapping paths

TEST(CommonRead, MotorolaSwappedInPlaceMeasuresAsIntel) {
    // 53 pixels a row (whole vectors and a tail), NaN and both zeros among
    // the samples: the statistics and the pixels of the swapped stream are
    // those of the same samples stored little-endian.
    for (int nChans : {1, 3}) {
	for (const char *type : {"float", "short"}) {
	    const size_t n = 53 * 4 * static_cast<size_t>(nChans);
	    const bool isFloat = std::string(type) == "float";
	    const std::vector<float> f = mixedFloats(n, 99);
	    const std::vector<uint16_t> u = mixedShorts(n, 99);
	    const std::string be = header(53, 4, nChans, "Motorola", "TopDown", type)
		    + (isFloat ? floatsBE(f) : shortsBE(u));
	    const std::string le = header(53, 4, nChans, "Intel", "TopDown", type)
		    + (isFloat ? floatsLE(f) : shortsLE(u));
	    Reader a, b;
	    const Outcome oa = a.read(be, "raw -verbose 1", 53, 4);
	    const Outcome ob = b.read(le, "raw -verbose 1", 53, 4);
	    ASSERT_EQ(oa.code, TCL_OK) << oa.result;
	    ASSERT_EQ(ob.code, TCL_OK) << ob.result;
	    const size_t at = oa.out.find("\tMinimum pixel values");
	    ASSERT_NE(at, std::string::npos) << type << nChans;
	    EXPECT_EQ(oa.out.substr(at), ob.out.substr(ob.out.find("\tMinimum pixel values")))
		    << type << nChans;
	    EXPECT_EQ(a.photo.rgba, b.photo.rgba) << type << nChans;
	}
    }
}

TEST(CommonRead, SubRegionOfABottomUpImageMatchesTheWholeRead) {
    // Only the requested samples are mapped; the measured range is still
    // that of the whole image, so the region shows the very pixels of a
    // whole read, for each type, gamma and channel count.
    const int w = 101, h = 37;
    for (int nChans : {1, 3}) {
	for (const char *type : {"float", "short"}) {
	    for (const char *gamma : {"1", "2.2"}) {
		const size_t n = static_cast<size_t>(w) * h * nChans;
		const std::string data = header(w, h, nChans, "Intel", "BottomUp", type)
			+ (std::string(type) == "float" ? floatsLE(mixedFloats(n, 7))
							: shortsLE(mixedShorts(n, 7)));
		const std::string format = std::string("raw -gamma ") + gamma;
		Reader whole, part;
		ASSERT_EQ(whole.read(data, format, w, h).code, TCL_OK);
		const int srcX = 13, srcY = 5, pw = 60, ph = 20, destX = 2, destY = 3;
		ASSERT_EQ(part.read(data, format, pw, ph, srcX, srcY, destX, destY).code, TCL_OK);
		for (int y = 0; y < ph; y++) {
		    for (int x = 0; x < pw; x++) {
			ASSERT_EQ(part.photo.pixel(destX + x, destY + y),
				whole.photo.pixel(srcX + x, srcY + y))
				<< type << " " << nChans << " gamma " << gamma << " at " << x << "," << y;
		    }
		}
	    }
	}
    }
}

TEST(CommonRead, LargeGammaShortReadsShowTheSamplesOfASmallRead) {
    // A whole read of 1024 x 256 pixels maps its shorts through per-channel
    // byte tables, a small region maps each sample: the same pixels, for
    // measured ranges and for -max 255 alone (saturates).
    const int w = 1024, h = 256;
    for (int nChans : {1, 3}) {
	for (const char *format : {"raw -gamma 2.2", "raw -gamma 0.5 -max 255"}) {
	    const size_t n = static_cast<size_t>(w) * h * nChans;
	    const std::string data = header(w, h, nChans, "Intel", "TopDown", "short")
		    + shortsLE(mixedShorts(n, 11));
	    Reader whole, part;
	    ASSERT_EQ(whole.read(data, format, w, h).code, TCL_OK);
	    const int srcX = 900, srcY = 200, pw = 124, ph = 56;
	    ASSERT_EQ(part.read(data, format, pw, ph, srcX, srcY).code, TCL_OK);
	    for (int y = 0; y < ph; y++) {
		for (int x = 0; x < pw; x++) {
		    ASSERT_EQ(part.photo.pixel(x, y), whole.photo.pixel(srcX + x, srcY + y))
			    << format << " " << nChans << " at " << x << "," << y;
		}
	    }
	}
    }
}

TEST(CommonRead, LargeImagesThroughAChannel) {
    // Over a megabyte of samples: the base library reads the rows through
    // a wider channel buffer, which must change nothing in the pixels and
    // still let a stream that ends early be caught.
    const int w = 700, h = 400;
    const std::vector<float> v = mixedFloats(static_cast<size_t>(w) * h, 3);
    const std::string data = header(w, h, 1, "Motorola", "TopDown", "float") + floatsBE(v);
    Reader fromBytes, fromChannel;
    ASSERT_EQ(fromBytes.read(data, "raw", w, h).code, TCL_OK);
    StreamHandle handle = fromChannel.fx.channel(data);
    Tcl_SetChannelBufferSize(reinterpret_cast<Tcl_Channel>(handle.source), 8192);
    FormatOpts defaults;
    ASSERT_EQ(ParseFormatOpts(fromChannel.fx.interp, nullptr, &defaults), TCL_OK);
    ASSERT_EQ(CommonRead(fromChannel.fx.interp, &handle, "f.raw", &defaults,
		      fromChannel.photo.handle(), 0, 0, w, h, 0, 0),
	    TCL_OK);
    EXPECT_EQ(fromChannel.photo.rgba, fromBytes.photo.rgba);
    Reader cut;
    const Outcome o = cut.read(data.substr(0, data.size() - 10), "raw", w, h, 0, 0, 0, 0, true);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "RAW handler: Unexpected end of image data: 399 of 400 rows read, 2790 of 2800 bytes of the next row");
    EXPECT_TRUE(cut.photo.puts.empty());
}

// ---------------------------------------------------------------- sources

// A float image of w x h with mixed samples (NaN, both zeros), bottom-up
// and big-endian, so that every pass swaps and reverses.
std::string mixedFloatImage(int w, int h, int nChans, unsigned seed) {
    return header(w, h, nChans, "Motorola", "BottomUp", "float")
	    + floatsBE(mixedFloats(static_cast<size_t>(w) * h * nChans, seed));
}

TEST(CommonRead, EverySourceShowsTheSamePixels) {
    // A byte array, a plain file (read once into a buffer when it is
    // measured, or in two positional passes), and the streams that can be
    // read only once (a pipe, a stacked channel), which are loaded into a
    // buffer first: the same pixels and statistics, each taking its bytes
    // the way its kind allows.
    const int w = 333, h = 41;
    for (const char *format : {"raw -verbose 1", "raw -gamma 2.2 -verbose 1", "raw -min 3 -max 9"}) {
	const std::string data = mixedFloatImage(w, h, 3, 5) + "after";
	const long long headerBytes = static_cast<long long>(header(w, h, 3, "Motorola", "BottomUp", "float").size());
	const long long samples = static_cast<long long>(data.size()) - headerBytes - 5;
	const bool measured = std::string(format).find("-min") == std::string::npos;
	Reader bytes;
	const Outcome ob = bytes.read(data, format, w, h);
	ASSERT_EQ(ob.code, TCL_OK) << ob.result;
	EXPECT_EQ(bytes.fx.io.bytesRead, headerBytes) << format;
	EXPECT_EQ(bytes.fx.io.positionalBytes, 0);
	struct Kind {
	    const char *name;
	    StreamHandle (seam::Fixture::*make)(const std::string &);
	    int passes;             // over a plain file, when measured; 0: none
	} kinds[] = {
	    {"file, read once", &seam::Fixture::channel, 1},
	    {"file, two passes", &seam::Fixture::channel, 2},
	    {"pipe", &seam::Fixture::pipe, 0},
	    {"stacked", &seam::Fixture::stacked, 0},
	};
	for (const Kind &k : kinds) {
	    PassesScope passes(k.passes == 1 ? size_t(1) << 30 : 0);
	    Reader r;
	    const Outcome o = r.readFrom((r.fx.*k.make)(data), format, w, h);
	    ASSERT_EQ(o.code, TCL_OK) << k.name << ": " << o.result;
	    EXPECT_EQ(o.out, ob.out) << k.name << " " << format;
	    EXPECT_EQ(r.photo.rgba, bytes.photo.rgba) << k.name << " " << format;
	    if (k.passes) {
		EXPECT_EQ(r.fx.io.bytesRead, headerBytes) << format;
		EXPECT_EQ(r.fx.io.positionalBytes, (measured ? k.passes : 1) * samples)
			<< k.name << " " << format;
	    } else {
		EXPECT_EQ(r.fx.io.bytesRead, headerBytes + samples) << k.name << " " << format;
		EXPECT_EQ(r.fx.io.positionalBytes, 0) << k.name;
	    }
	    // Whichever way the samples were taken, the channel delivers what
	    // follows them next.
	    char next[5];
	    EXPECT_EQ(Tcl_Read(reinterpret_cast<Tcl_Channel>(r.handle.source), next, 5), 5) << k.name;
	    EXPECT_EQ(std::string(next, 5), "after") << k.name;
	}
    }
}

TEST(CommonRead, LargeImagesThroughStreamsReadOnce) {
    // A stream read only once is loaded into a buffer that starts at a
    // megabyte and doubles as the samples come, its last step cut to the
    // image: complete images of several steps whose sizes are no power of
    // two show the pixels of their bytes through a pipe and a stacked
    // channel, and the stream stands just past them.
    struct Case {
	int w, h, nChans;
	std::string data;
    } cases[] = {
	{700, 400, 3, mixedFloatImage(700, 400, 3, 9)},   // 3 360 000 bytes of samples
	{1000, 700, 1, header(1000, 700, 1, "Intel", "TopDown", "short")
		+ shortsLE(mixedShorts(1000 * 700, 4))},   // 1 400 000
    };
    for (const Case &c : cases) {
	const std::string data = c.data + "after";
	Reader bytes;
	const Outcome ob = bytes.read(data, "raw -gamma 2.2", c.w, c.h);
	ASSERT_EQ(ob.code, TCL_OK) << ob.result;
	for (bool stacked : {false, true}) {
	    Reader r;
	    const Outcome o = r.readFrom(stacked ? r.fx.stacked(data) : r.fx.pipe(data),
		    "raw -gamma 2.2", c.w, c.h);
	    const char *name = stacked ? "stacked" : "pipe";
	    ASSERT_EQ(o.code, TCL_OK) << name << " " << c.w << "x" << c.h << ": " << o.result;
	    EXPECT_EQ(r.photo.rgba, bytes.photo.rgba) << name << " " << c.w << "x" << c.h;
	    char next[5];
	    EXPECT_EQ(Tcl_Read(reinterpret_cast<Tcl_Channel>(r.handle.source), next, 5), 5) << name;
	    EXPECT_EQ(std::string(next, 5), "after") << name;
	}
    }
}

// The threads of the process, as the kernel counts them.
int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
	if (line.compare(0, 8, "Threads:") == 0) {
	    return std::stoi(line.substr(8));
	}
    }
    return -1;
}

TEST(CommonRead, ThreadedReadsShowTheSamePixelsAndLeaveNoThread) {
    // Measured and mapped by up to 4 threads in small pieces, from every
    // kind of source: the pixels and statistics of one thread, and no
    // thread of the read left once it returns.
    const int w = 301, h = 67;
    for (const char *format : {"raw -verbose 1", "raw -gamma 0.7 -verbose 1"}) {
	for (const char *type : {"float", "short"}) {
	    const size_t n = static_cast<size_t>(w) * h * 3;
	    const std::string data = header(w, h, 3, "Motorola", "BottomUp", type)
		    + (std::string(type) == "float" ? floatsBE(mixedFloats(n, 17))
						    : shortsBE(mixedShorts(n, 17)));
	    Reader one;
	    const Outcome o1 = one.read(data, format, 250, 60, 20, 3, 1, 2);
	    ASSERT_EQ(o1.code, TCL_OK) << o1.result;
	    TuningScope tuning(4096, 4, 4096);
	    // A byte array, a file read once, a file in two passes, a pipe.
	    for (int kind = 0; kind < 4; kind++) {
		PassesScope passes(kind == 2 ? 0 : size_t(1) << 30);
		Reader r;
		StreamHandle hd = kind == 0 ? r.fx.bytes(data) : kind < 3 ? r.fx.channel(data)
									 : r.fx.pipe(data);
		const int before = processThreads();
		const Outcome o = r.readFrom(hd, format, 250, 60, 20, 3, 1, 2);
		ASSERT_EQ(o.code, TCL_OK) << o.result;
		EXPECT_EQ(o.out, o1.out) << type << " " << kind;
		EXPECT_EQ(r.photo.rgba, one.photo.rgba) << type << " " << kind;
		EXPECT_GT(r.photo.puts.size(), 4u);
		if (kind < 3) {  // a pipe's writer may end while the read runs
		    EXPECT_EQ(processThreads(), before) << "a thread of the read outlived it";
		}
	    }
	}
    }
}

TEST(CommonRead, WiderHeaderlessTypesFromEverySource) {
    // int16, int32, uint32 and double, big-endian, bottom-up, after 13
    // bytes of -skip: a file (two positional passes) and a pipe (loaded)
    // on four threads in small pieces show the pixels and statistics of a
    // byte array read on one.
    const int w = 97, h = 23;
    struct Type {
	const char *word;
	int bytes;
    } types[] = {{"int16", 2}, {"int32", 4}, {"uint32", 4}, {"double", 8}};
    for (const Type &t : types) {
	std::string data(13, 'h');
	unsigned seed = 5;
	for (int i = 0; i < w * h * 3; i++) {
	    seed = seed * 1103515245u + 12345u;
	    unsigned long long v = (static_cast<unsigned long long>(seed) << 32) | (seed >> 3);
	    if (std::string(t.word) == "double") {
		const double d = static_cast<double>(static_cast<int>(seed >> 8)) * 0.001;
		std::memcpy(&v, &d, sizeof d);
	    }
	    for (int b = t.bytes - 1; b >= 0; b--) {
		data.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
	    }
	}
	const std::string format = std::string("raw -verbose 1 -useheader 0 -width 97 -height 23 "
		"-nchan 3 -byteorder Motorola -scanorder BottomUp -skip 13 -pixeltype ") + t.word;
	Reader one;
	const Outcome o1 = one.read(data, format, w, h);
	ASSERT_EQ(o1.code, TCL_OK) << t.word << ": " << o1.result;
	TuningScope tuning(1000, 4, 1000);
	for (bool file : {true, false}) {
	    Reader r;
	    const Outcome o = r.readFrom(file ? r.fx.channel(data) : r.fx.pipe(data), format, w, h);
	    ASSERT_EQ(o.code, TCL_OK) << t.word << ": " << o.result;
	    EXPECT_EQ(o.out, o1.out) << t.word << (file ? " file" : " pipe");
	    EXPECT_EQ(r.photo.rgba, one.photo.rgba) << t.word << (file ? " file" : " pipe");
	}
    }
}

TEST(CommonRead, FileCutShortBetweenThePasses) {
    // The file is measured whole, then found shorter before the mapping
    // starts (as when another process truncates it): an error that says
    // where the data end now, and the photo untouched.
    const int w = 64, h = 50;
    const std::string data = mixedFloatImage(w, h, 1, 9);
    PassesScope twoPasses(0);
    for (long long keep : {0LL, 1000LL, 256LL * 49}) {
	Reader r;
	r.fx.io.shrinkAtDescribe = 2;
	r.fx.io.shrinkTo = keep;
	const Outcome o = r.read(data, "raw", w, h, 0, 0, 0, 0, true);
	EXPECT_EQ(o.code, TCL_ERROR);
	EXPECT_EQ(o.result, "RAW handler: Unexpected end of image data: " + std::to_string(keep / 256)
		+ " of 50 rows read, " + std::to_string(keep % 256) + " of 256 bytes of the next row");
	EXPECT_EQ(r.fx.io.describeCalls, 2);
	EXPECT_TRUE(r.photo.expands.empty());
	EXPECT_TRUE(r.photo.puts.empty());
    }
    // Cut short while it is measured: the measuring pass finds where.
    Reader measuring;
    measuring.fx.io.positionalBudget = 12800 - 1000;
    Outcome o = measuring.read(data, "raw", w, h, 0, 0, 0, 0, true);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "RAW handler: Unexpected end of image data: 46 of 50 rows read, 24 of 256 bytes of the next row");
    EXPECT_TRUE(measuring.photo.expands.empty());
    // Cut short while it is mapped (no measuring under -min and -max),
    // after rows were put already: the same message, and what reached the
    // photo are rows of the image before the end, as a whole read shows.
    const std::string topDown = header(w, h, 1, "Intel", "TopDown", "float")
	    + floatsLE(mixedFloats(static_cast<size_t>(w) * h, 9));
    Reader whole, mapping;
    ASSERT_EQ(whole.read(topDown, "raw -min 0 -max 1", w, h).code, TCL_OK);
    mapping.fx.io.positionalBudget = 12800 - 1000;
    o = mapping.read(topDown, "raw -min 0 -max 1", w, h, 0, 0, 0, 0, true);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "RAW handler: Unexpected end of image data: 46 of 50 rows read, 24 of 256 bytes of the next row");
    for (const seam::Put &p : mapping.photo.puts) {
	EXPECT_LE(p.y + p.height, 46);
	for (int y = p.y; y < p.y + p.height; y++) {
	    for (int x = 0; x < w; x++) {
		ASSERT_EQ(mapping.photo.pixel(x, y), whole.photo.pixel(x, y)) << x << "," << y;
	    }
	}
    }
}

TEST(CommonRead, SmallFileMeasuredIsReadOnce) {
    // Measured, a small file is read once, piece by piece into a buffer
    // that the mapping takes its samples from: one positional pass and no
    // second look at the file's length. Cut short while it is read, on
    // one thread or four, it is told as the two passes tell it, and the
    // photo is untouched.
    const int w = 64, h = 50;
    const std::string data = mixedFloatImage(w, h, 1, 9);
    {
	PassesScope once(size_t(1) << 30);
	Reader r;
	const Outcome o = r.read(data, "raw", w, h, 0, 0, 0, 0, true);
	ASSERT_EQ(o.code, TCL_OK) << o.result;
	EXPECT_EQ(r.fx.io.positionalBytes, 12800);
	EXPECT_EQ(r.fx.io.positionalCalls, 1);
	EXPECT_EQ(r.fx.io.describeCalls, 1);
    }
    for (long long budget : {0LL, 255LL, 256LL, 12800LL - 1000, 12799LL}) {
	for (int threads : {1, 4}) {
	    TuningScope tuning(threads == 1 ? size_t(1) << 20 : 1000, threads, 1000);
	    std::string message[2];
	    for (int passes : {1, 2}) {
		PassesScope scope(passes == 1 ? size_t(1) << 30 : 0);
		Reader r;
		r.fx.io.positionalBudget = budget;
		const Outcome o = r.read(data, "raw", w, h, 0, 0, 0, 0, true);
		EXPECT_EQ(o.code, TCL_ERROR) << budget;
		EXPECT_TRUE(r.photo.expands.empty()) << budget << " " << passes;
		EXPECT_TRUE(r.photo.puts.empty()) << budget << " " << passes;
		message[passes - 1] = o.result;
	    }
	    EXPECT_EQ(message[0], message[1]) << budget << " on " << threads;
	    EXPECT_EQ(message[0], "RAW handler: Unexpected end of image data: "
		    + std::to_string(budget / 256) + " of 50 rows read, "
		    + std::to_string(budget % 256) + " of 256 bytes of the next row");
	}
    }
}

TEST(CommonRead, RegionRowsOfAFileReadAcrossGaps) {
    // Where the bytes between a region's rows are few, the rows of a file
    // come in one read with them: the pixels of a read row by row (swapped
    // and reversed, measured or not) in fewer calls. Cut short while it
    // is mapped, the read tells where as the read row by row does, the
    // end in a row's samples or in the gap after them.
    const int w = 64, h = 50, srcX = 10, srcY = 5, pw = 30, ph = 20;
    const std::string data = mixedFloatImage(w, h, 1, 4);
    for (const char *format : {"raw -min -20 -max 300", "raw -gamma 2.2 -verbose 1"}) {
	const bool measured = std::string(format).find("-min") == std::string::npos;
	Outcome o[2];
	std::vector<std::array<unsigned char, 4>> pixels[2];
	for (int gap : {0, 1}) {
	    PassesScope scope(0, gap ? size_t(1) << 20 : 0);
	    Reader r;
	    o[gap] = r.read(data, format, pw, ph, srcX, srcY, 1, 2, true);
	    ASSERT_EQ(o[gap].code, TCL_OK) << o[gap].result;
	    EXPECT_EQ(r.fx.io.positionalCalls, (measured ? 1 : 0) + (gap ? 1 : ph)) << format;
	    pixels[gap] = r.photo.rgba;
	}
	EXPECT_EQ(o[1].out, o[0].out) << format;
	EXPECT_EQ(pixels[1], pixels[0]) << format;
    }
    // The region's stored rows are 25 .. 44, its samples bytes 40 .. 159
    // of each row of 256.
    struct Cut {
	const char *where;
	long long budget;
    } cuts[] = {
	{"before the region", 25 * 256 + 20},
	{"in its first row", 25 * 256 + 100},
	{"in a gap", 30 * 256 + 200},
	{"at a row's start", 31 * 256},
	{"in its last row", 44 * 256 + 159},
    };
    for (const Cut &c : cuts) {
	std::string message[2];
	for (int gap : {0, 1}) {
	    PassesScope scope(0, gap ? size_t(1) << 20 : 0);
	    Reader r;
	    r.fx.io.positionalBudget = c.budget;
	    const Outcome o = r.read(data, "raw -min 0 -max 1", pw, ph, srcX, srcY, 0, 0, true);
	    EXPECT_EQ(o.code, TCL_ERROR) << c.where;
	    EXPECT_TRUE(r.photo.puts.empty()) << c.where;
	    message[gap] = o.result;
	}
	EXPECT_EQ(message[1], message[0]) << c.where;
    }
    Reader r;
    r.fx.io.positionalBudget = 30 * 256 + 200;
    EXPECT_EQ(r.read(data, "raw -min 0 -max 1", pw, ph, srcX, srcY, 0, 0, true).result,
	    "RAW handler: Unexpected end of image data: 31 of 50 rows read, 40 of 256 bytes of the next row");
}

// ---------------------------------------------------------------- failures

TEST(CommonRead, OwnMatchFailingIsAnError) {
    Reader r;
    const std::string data = "Magic=RAX\n" + header(1, 1, 1, "Intel", "TopDown", "byte").substr(10) + "x";
    Outcome o = r.read(data, "raw -verbose 1", 1, 1);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "Invalid value for header field Magic:Must be \"RAW\"\n");
    EXPECT_EQ(o.out, "");  // no report of a description that was never read
    EXPECT_TRUE(r.photo.expands.empty());
    Reader empty;
    o = empty.read("", "", 1, 1);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "RAW handler: Error reading header line ()\nUnable to parse header field Magic\n");
}

TEST(CommonRead, BadOptionsFailOnce) {
    Reader r;
    Outcome o = r.read(floatImage({1.0f}), "raw -verbose 1 -pixeltype ushort", 1, 1);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "invalid pixel type \"ushort\": should be float, short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(r.fx.io.bytesRead, 0);
}

TEST(CommonRead, ChannelCountsBelowOneAreOptionErrors) {
    for (int n : {0, -1}) {
	Reader r;
	const std::string format = "raw -useheader 0 -width 2 -height 2 -nchan " + std::to_string(n);
	Outcome o = r.read(std::string(64, '\x10'), format, 2, 2);
	EXPECT_EQ(o.code, TCL_ERROR) << n;
	EXPECT_EQ(o.result, "RAW handler: Invalid value " + std::to_string(n)
		+ " for option -nchan: must be greater than zero") << n;
	EXPECT_EQ(r.fx.io.bytesRead, 0) << n;
	EXPECT_TRUE(r.photo.expands.empty()) << n;
    }
}

// Any other count shows channel 0 as grey; four bytes are red, green, blue
// and alpha, set as they are stored.
TEST(CommonRead, ChannelCountsBeyondThree) {
    const std::string pixels = "\x10\x20\x30\x40\x50\x60\x70\x80";
    for (int n : {2, 4, 8}) {
	Reader r;
	const std::string format = "raw -useheader 0 -width " + std::to_string(8 / n)
		+ " -height 1 -nchan " + std::to_string(n);
	Outcome o = r.read(pixels, format, 8 / n, 1);
	ASSERT_EQ(o.code, TCL_OK) << n << " " << o.result;
	for (int x = 0; x < 8 / n; x++) {
	    const auto p = r.photo.pixel(x, 0);
	    const unsigned char first = static_cast<unsigned char>(pixels[x * n]);
	    if (n == 4) {
		EXPECT_EQ(p, (std::array<unsigned char, 4>{first,
			static_cast<unsigned char>(pixels[x * n + 1]),
			static_cast<unsigned char>(pixels[x * n + 2]),
			static_cast<unsigned char>(pixels[x * n + 3])})) << n;
	    } else {
		EXPECT_EQ(p, (std::array<unsigned char, 4>{first, first, first, 255})) << n;
	    }
	}
    }
}

TEST(CommonRead, ShortReads) {
    // 3 rows of 2 floats (8 bytes a row), cut at several places.
    const std::string head = header(2, 3, 1, "Intel", "TopDown", "float");
    const std::string body = floatsLE({1, 2, 3, 4, 5, 6});
    struct Case {
	const char *what;
	size_t keep;  // sample bytes left
	const char *message;
    } cases[] = {
	{"first row, no data", 0, "0 of 3 rows read, 0 of 8 bytes of the next row"},
	{"first row, part", 5, "0 of 3 rows read, 5 of 8 bytes of the next row"},
	{"middle row", 12, "1 of 3 rows read, 4 of 8 bytes of the next row"},
	{"last byte", 23, "2 of 3 rows read, 7 of 8 bytes of the next row"},
    };
    for (const Case &c : cases) {
	for (bool channel : {false, true}) {
	    Reader r;
	    Outcome o = r.read(head + body.substr(0, c.keep), "raw -verbose 1", 2, 3, 0, 0, 0, 0, channel);
	    EXPECT_EQ(o.code, TCL_ERROR) << c.what;
	    EXPECT_EQ(o.result, std::string("RAW handler: Unexpected end of image data: ") + c.message)
		    << c.what;
	    EXPECT_TRUE(r.photo.expands.empty()) << c.what;
	    EXPECT_TRUE(r.photo.puts.empty()) << c.what;
	    EXPECT_EQ(o.out.find("pixel values"), std::string::npos) << c.what;
	}
    }
    // A stream that yields less than its bytes (a budget) is as short.
    Reader bytes;
    bytes.fx.io.readBudget = static_cast<long long>(header(4, 2, 1, "Intel", "TopDown", "byte").size()) + 6;
    Outcome o = bytes.read(header(4, 2, 1, "Intel", "TopDown", "byte") + "abcdefgh", "raw", 4, 2);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "RAW handler: Unexpected end of image data: 1 of 2 rows read, 2 of 4 bytes of the next row");
    EXPECT_TRUE(bytes.photo.puts.empty());
}

TEST(CommonRead, SizesBeyondTheLimits) {
    struct Case {
	const char *what;
	std::string data;
	const char *format;
	const char *message;
    } cases[] = {
	{"100000 x 100000 x 3 floats over a few bytes",
	    header(100000, 100000, 3, "Intel", "TopDown", "float") + "abcd", "raw",
	    "RAW handler: Image too large (width 100000, height 100000, channels 3, pixel type float)"},
	{"a row beyond an int count", header(600000000, 1, 1, "Intel", "TopDown", "float") + "abcd",
	    "raw", "RAW handler: Image too large (width 600000000, height 1, channels 1, pixel type float)"},
	{"a product past 32 bits", "abcd", "raw -useheader 0 -width 2000000000 -height 3 -nchan 3",
	    "RAW handler: Image too large (width 2000000000, height 3, channels 3, pixel type byte)"},
    };
    for (const Case &c : cases) {
	Reader r;
	const long long headerBytes = static_cast<long long>(c.data.size()) - 4;
	Outcome o = r.read(c.data, c.format, 1, 1);
	EXPECT_EQ(o.code, TCL_ERROR) << c.what;
	EXPECT_EQ(o.result, c.message) << c.what;
	EXPECT_EQ(r.fx.io.bytesRead, headerBytes > 0 ? headerBytes : 0) << c.what;
	EXPECT_TRUE(r.photo.expands.empty()) << c.what;
    }
    // The far corner of the region in the photo must fit an int.
    Reader r;
    Outcome o = r.read(byteImage({1, 2, 3, 4}), "raw", 4, 1, 0, 0, 2147483645, 0);
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "RAW handler: Destination out of range (width 4, height 1, channels 1, pixel type byte)");
    EXPECT_TRUE(r.photo.expands.empty());
}

// The process's address space in use, in bytes.
long long addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    return pages * 4096;
}

// Runs fn with the address space limited to what is in use plus headroom.
template <class F> void withAddressSpaceLimit(long long headroom, F fn) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(addressSpaceInUse() + headroom);
    if (saved.rlim_max != RLIM_INFINITY && tight.rlim_cur > saved.rlim_max) {
	tight.rlim_cur = saved.rlim_max;
    }
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    fn();
    setrlimit(RLIMIT_AS, &saved);
}

#if defined(__SANITIZE_ADDRESS__)
#define VEX_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEX_NO_ADDRESS_LIMIT 1
#endif
#endif

#ifndef VEX_NO_ADDRESS_LIMIT
TEST(CommonRead, LyingHeaderCostsOnlyTheDataThatCame) {
    // 20000 x 20000 floats (1.6 GB) promised, a few bytes given: the read
    // fails on the short stream within 512 MB of address space.
    Reader r;
    Outcome o;
    withAddressSpaceLimit(512LL << 20, [&] {
	o = r.read(header(20000, 20000, 1, "Intel", "TopDown", "float") + "abcdefgh", "raw",
		20000, 20000);
    });
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result, "RAW handler: Unexpected end of image data: 0 of 20000 rows read, 8 of 80000 bytes of the next row");
    EXPECT_TRUE(r.photo.expands.empty());
}

TEST(CommonRead, LyingHeaderThroughAPipeCostsOnlyTheDataThatCame) {
    // A stream of unknown length is loaded as it comes, in steps within a
    // row too: 20000 x 20000 floats, and one row of 1.2 GB, promised over a
    // few bytes fail on the short stream within 8 MB of address space.
    struct Case {
	std::string head;
	const char *message;
    } cases[] = {
	{header(20000, 20000, 1, "Intel", "TopDown", "float"),
	    "RAW handler: Unexpected end of image data: 0 of 20000 rows read, 8 of 80000 bytes of the next row"},
	{header(300000000, 1, 1, "Intel", "TopDown", "float"),
	    "RAW handler: Unexpected end of image data: 0 of 1 rows read, 8 of 1200000000 bytes of the next row"},
    };
    for (const Case &c : cases) {
	Reader r;
	StreamHandle h = r.fx.pipe(c.head + "abcdefgh");
	Outcome o;
	withAddressSpaceLimit(8LL << 20, [&] { o = r.readFrom(h, "raw", 20000, 20000); });
	EXPECT_EQ(o.code, TCL_ERROR);
	EXPECT_EQ(o.result, c.message);
	EXPECT_TRUE(r.photo.expands.empty());
    }
}

TEST(CommonRead, OutOfMemoryLeavesThePhotoUntouched) {
    // All of 64 MB of samples come through a pipe, but memory runs out
    // while they are loaded: the photo is not touched.
    Reader r;
    const int n = 4096;
    StreamHandle h = r.fx.pipe(header(n, n, 1, "Intel", "TopDown", "float")
	    + std::string(static_cast<size_t>(n) * n * 4, '\x3f'));
    Outcome o;
    withAddressSpaceLimit(16LL << 20, [&] { o = r.readFrom(h, "raw", n, n); });
    EXPECT_EQ(o.code, TCL_ERROR);
    EXPECT_EQ(o.result,
	    "RAW handler: Not enough memory for the image (width 4096, height 4096, channels 1, pixel type float)");
    EXPECT_TRUE(r.photo.expands.empty());
    EXPECT_TRUE(r.photo.puts.empty());
}

TEST(CommonRead, ByteArrayIsReadWhereItLies) {
    // 32 MB of float samples in a byte array read within 16 MB of address
    // space: neither copied nor loaded into a buffer of the image's size.
    Reader r;
    const int n = 2048;
    std::vector<float> v(static_cast<size_t>(n) * n);
    for (size_t i = 0; i < v.size(); i++) {
	v[i] = static_cast<float>(i % n % 1000);
    }
    const std::string data = header(n, n, 1, "Intel", "TopDown", "float") + floatsLE(v);
    StreamHandle h = r.fx.bytes(data);
    Outcome o;
    withAddressSpaceLimit(16LL << 20, [&] { o = r.readFrom(h, "raw", n, n); });
    ASSERT_EQ(o.code, TCL_OK) << o.result;
    EXPECT_EQ(r.reds(8, 0), (std::vector<int>{0, 0, 1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(r.photo.pixel(999, 5)[0], 255);
    EXPECT_EQ(r.photo.pixel(1000, 5)[0], 0);
}
#endif

} // namespace

// ---------------------------------------------------------------- planes and bands

namespace {

/* The bytes of depth planes of h rows of w pixels of n float channels, each
 * sample its own number, laid out by interleave, planes gap bytes apart
 * after skip bytes; and one plane's chosen channels as a plain image. */
struct Cube {
    int w, h, n, depth;
    float at(int k, int y, int x, int c) const {
	return static_cast<float>(((k * 7 + y) * 13 + x) * 11 + c * 3) * (c == 1 ? -1.0f : 1.0f);
    }
    std::string file(const std::string &interleave, int skip, int gap) const {
	std::string s(static_cast<size_t>(skip), 'S');
	for (int k = 0; k < depth; k++) {
	    if (k) {
		s += std::string(static_cast<size_t>(gap), 'G');
	    }
	    for (int a = 0; a < (interleave == "band" ? n : h); a++) {
		for (int b = 0; b < (interleave == "pixel" ? w : interleave == "line" ? n : h); b++) {
		    for (int c = 0; c < (interleave == "pixel" ? n : w); c++) {
			const int y = interleave == "band" ? b : a;
			const int x = interleave == "pixel" ? b : c;
			const int ch = interleave == "band" ? a : interleave == "line" ? b : c;
			const float v = at(k, y, x, ch);
			s.append(reinterpret_cast<const char *>(&v), 4);
		    }
		}
	    }
	}
	return s;
    }
    std::string plain(int k, const std::vector<int> &bands) const {
	std::string s;
	for (int y = 0; y < h; y++) {
	    for (int x = 0; x < w; x++) {
		for (int b : bands) {
		    const float v = at(k, y, x, b);
		    s.append(reinterpret_cast<const char *>(&v), 4);
		}
	    }
	}
	return s;
    }
};

} // namespace

// Every interleave, from bytes and from a file, measured once and twice, in
// small pieces on several threads:
// the photo of the shown plane and bands is the photo of the plain image of
// those samples.
TEST(CommonRead, PlanesAndBandsAsTheirPlainImage) {
    const Cube cube{5, 4, 4, 3};
    const std::string layout = "raw -useheader 0 -width 5 -height 4 -pixeltype float -byteorder "
	    + std::string(hostIsIntel() ? "Intel" : "Motorola");
    for (const char *interleave : {"pixel", "line", "band"}) {
	const std::string data = cube.file(interleave, 3, 5);
	for (int k : {0, 2}) {
	    for (const std::vector<int> &bands : std::vector<std::vector<int>>{{3}, {2, 0, 2}}) {
		for (bool channel : {false, true}) {
		    for (bool once : {true, false}) {
			SCOPED_TRACE(std::string(interleave) + " plane " + std::to_string(k) + " "
				+ std::to_string(bands.size()) + " bands" + (channel ? " file" : " bytes")
				+ (once ? " once" : " twice"));
			// Small pieces on three threads, read once or twice.
			TuningChange scope([&](ReadTuning &t) {
			    t.readOnceBytes = once ? size_t(1) << 20 : 0;
			    t.pieceBytes = 40;
			    t.putBytes = 1;
			    t.threads = 3;
			    t.threadMinBytes = 1;
			    t.threadStartBytes = 0;
			});
			std::string list;
			for (int b : bands) {
			    list += (list.empty() ? "" : " ") + std::to_string(b);
			}
			Reader got, want;
			const Outcome o = got.read(data, layout + " -nchan 4 -depth 3 -skip 3 -gap 5"
				" -interleave " + interleave + " -plane " + std::to_string(k)
				+ " -bands {" + list + "}", 5, 4, 0, 0, 0, 0, channel);
			ASSERT_EQ(o.code, TCL_OK) << o.result;
			const Outcome p = want.read(cube.plain(k, bands), layout + " -nchan "
				+ std::to_string(bands.size()), 5, 4, 0, 0, 0, 0, channel);
			ASSERT_EQ(p.code, TCL_OK) << p.result;
			EXPECT_EQ(got.photo.rgba, want.photo.rgba);
		    }
		}
	    }
	}
    }
}

// A float no-data value shows and measures as a NaN does; an integer one
// as 0, left out of the range.
TEST(CommonRead, NodataAsNaN) {
    const float f[4] = {1.0f, -9999.0f, 3.0f, 5.0f};
    const float n[4] = {1.0f, std::nanf(""), 3.0f, 5.0f};
    const std::string order = hostIsIntel() ? "Intel" : "Motorola";
    Reader a, b;
    ASSERT_EQ(a.read(std::string(reinterpret_cast<const char *>(f), 16), "raw -useheader 0 -width 4"
	    " -height 1 -pixeltype float -byteorder " + order + " -nodata -9999", 4, 1).code, TCL_OK);
    ASSERT_EQ(b.read(std::string(reinterpret_cast<const char *>(n), 16), "raw -useheader 0 -width 4"
	    " -height 1 -pixeltype float -byteorder " + order, 4, 1).code, TCL_OK);
    EXPECT_EQ(a.photo.rgba, b.photo.rgba);
    const int16_t s[4] = {10, -32768, 30, 50};
    Reader c;
    ASSERT_EQ(c.read(std::string(reinterpret_cast<const char *>(s), 8), "raw -useheader 0 -width 4"
	    " -height 1 -pixeltype int16 -byteorder " + order + " -nodata -32768", 4, 1).code, TCL_OK);
    EXPECT_EQ(c.reds(4), (std::vector<int>{0, 0, 128, 255}));
    // -verbose's figures leave it out; a value the type cannot hold (here
    // beyond int16, or not whole) matches nothing.
    for (const char *value : {"-32768", "-40000", "10.5"}) {
	Reader v;
	const Outcome o = v.read(std::string(reinterpret_cast<const char *>(s), 8),
		std::string("raw -useheader 0 -width 4 -height 1 -pixeltype int16 -verbose 1 -byteorder ")
			+ order + " -nodata " + value, 4, 1);
	ASSERT_EQ(o.code, TCL_OK);
	const bool matches = std::string(value) == "-32768";
	EXPECT_NE(o.out.find(matches ? "\tMinimum pixel values : 10\n" : "\tMinimum pixel values : -32768\n"),
		std::string::npos) << o.out;
	EXPECT_NE(o.out.find("\tMaximum pixel values : 50\n"), std::string::npos) << o.out;
    }
}

// The no-data value in each sample type: whole numbers in range for the
// integers, the nearest value for floats unless beyond their range.
TEST(PlaneView, NodataInTheSampleType) {
    int16_t s;
    EXPECT_TRUE(nodataAs<int16_t>(nodataOfDouble(-32768.0), &s));
    EXPECT_EQ(s, -32768);
    EXPECT_FALSE(nodataAs<int16_t>(nodataOfDouble(32768.0), &s));
    EXPECT_FALSE(nodataAs<int16_t>(nodataOfDouble(1.5), &s));
    uint8_t b;
    EXPECT_FALSE(nodataAs<uint8_t>(nodataOfDouble(-1.0), &b));
    uint32_t u;
    EXPECT_TRUE(nodataAs<uint32_t>(nodataOfDouble(4294967295.0), &u));
    EXPECT_EQ(u, 4294967295u);
    // 64-bit integers: the double of their largest value is the power of
    // two past it, which no sample equals (casting it would be undefined).
    int64_t w;
    EXPECT_TRUE(nodataAs<int64_t>(nodataOfDouble(-0x1p63), &w));
    EXPECT_EQ(w, INT64_MIN);
    EXPECT_FALSE(nodataAs<int64_t>(nodataOfDouble(0x1p63), &w));
    EXPECT_TRUE(nodataAs<int64_t>(nodataOfDouble(0x1p62), &w));
    EXPECT_EQ(w, int64_t(1) << 62);
    uint64_t uw;
    EXPECT_FALSE(nodataAs<uint64_t>(nodataOfDouble(0x1p64), &uw));
    EXPECT_TRUE(nodataAs<uint64_t>(nodataOfDouble(0x1p63), &uw));
    EXPECT_EQ(uw, uint64_t(1) << 63);
    float f;
    EXPECT_TRUE(nodataAs<float>(nodataOfDouble(0.1), &f));
    EXPECT_EQ(f, 0.1f);
    EXPECT_TRUE(nodataAs<float>(nodataOfDouble(-3.4028235e38), &f));
    EXPECT_EQ(f, -FLT_MAX);
    EXPECT_FALSE(nodataAs<float>(nodataOfDouble(1e39), &f));
    EXPECT_FALSE(nodataAs<float>(nodataOfDouble(static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103)), &f));
    EXPECT_TRUE(nodataAs<float>(nodataOfDouble(static_cast<double>(FLT_MAX) + std::ldexp(1.0, 102)), &f));
    EXPECT_EQ(f, FLT_MAX);
    EXPECT_TRUE(nodataAs<float>(nodataOfDouble(-INFINITY), &f));
    EXPECT_EQ(f, -INFINITY);
    double d;
    EXPECT_TRUE(nodataAs<double>(nodataOfDouble(1e300), &d));
    EXPECT_EQ(d, 1e300);
}

// Whole no-data values compare with 64-bit integers as integers: those
// beyond 2^53, which their doubles round, mark their own sample alone.
TEST(PlaneView, NodataOf64BitIntegersExactly) {
    int64_t w;
    EXPECT_TRUE(nodataAs<int64_t>(nodataOfSigned(INT64_MAX), &w));
    EXPECT_EQ(w, INT64_MAX);
    EXPECT_TRUE(nodataAs<int64_t>(nodataOfSigned((int64_t(1) << 53) + 1), &w));
    EXPECT_EQ(w, (int64_t(1) << 53) + 1);
    EXPECT_TRUE(nodataAs<int64_t>(nodataOfSigned(INT64_MIN), &w));
    EXPECT_EQ(w, INT64_MIN);
    EXPECT_FALSE(nodataAs<int64_t>(nodataOfUnsigned(uint64_t(1) << 63), &w));
    uint64_t u;
    EXPECT_TRUE(nodataAs<uint64_t>(nodataOfUnsigned(UINT64_MAX), &u));
    EXPECT_EQ(u, UINT64_MAX);
    EXPECT_TRUE(nodataAs<uint64_t>(nodataOfSigned(INT64_MAX), &u));
    EXPECT_EQ(u, uint64_t(INT64_MAX));
    EXPECT_FALSE(nodataAs<uint64_t>(nodataOfSigned(-1), &u));
    // The narrower types by the same rule.
    int8_t c;
    EXPECT_TRUE(nodataAs<int8_t>(nodataOfSigned(-128), &c));
    EXPECT_EQ(c, -128);
    EXPECT_FALSE(nodataAs<int8_t>(nodataOfSigned(-129), &c));
    EXPECT_FALSE(nodataAs<int8_t>(nodataOfUnsigned(UINT64_MAX), &c));
    uint16_t h;
    EXPECT_FALSE(nodataAs<uint16_t>(nodataOfSigned(65536), &h));
    EXPECT_FALSE(nodataAs<uint16_t>(nodataOfSigned(-1), &h));
    // A float type takes the value's nearest double's nearest float.
    float f;
    EXPECT_TRUE(nodataAs<float>(nodataOfUnsigned(UINT64_MAX), &f));
    EXPECT_EQ(f, 0x1p64f);
}
