/*
 * raw_layout_test.cpp --
 *
 *	rawLayout: the layout of a RAW image, from its header or from the
 *	headerless options, each described by CommonMatch as the reader
 *	describes it.
 */

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../../tests/seam/seam.h"
#include "../codes.h"
#include "../format_opts.h"
#include "../raw_header.h"
#include "../raw_layout.h"

namespace vexraw {
namespace {

// These values differ from the ones the headerless cases below fall back to (128 by 128, one
// channel, byte, top down), so a layout that ignored the header would show. The length of this
// text is also the expected data offset.
const std::string kHeader = "Magic=RAW\nWidth=640\nHeight=480\nNumChan=3\nByteOrder=Motorola\n"
	"ScanOrder=BottomUp\nPixelType=short\n";

// The list is parsed as a -format value. The stream holds the header alone, empty for the
// headerless cases; the loop appends the samples.
struct LayoutCase {
    const char *list;
    std::string stream;
    ImageLayout expected;  /* besides the fields every RAW layout leaves at their defaults */
};

// Fields without a parameter keep the defaults of ImageLayout, which the nodata comparisons rely
// on in cases that expect none.
ImageLayout layoutOf(HeaderKind kind, int64_t width, int64_t height, int64_t nchan,
	int pixelType, int byteOrder, int scanOrder, uint64_t dataOffset, int64_t depth = 1,
	uint64_t planeGap = 0, Interleave interleave = Interleave::PIXEL) {
    ImageLayout l;
    l.kind = kind;
    l.width = width;
    l.height = height;
    l.nchan = nchan;
    l.pixelType = pixelType;
    l.byteOrder = byteOrder;
    l.scanOrder = scanOrder;
    l.dataOffset = dataOffset;
    l.depth = depth;
    l.planeGap = planeGap;
    l.interleave = interleave;
    return l;
}

ImageLayout withNodata(ImageLayout l, double nodata) {
    l.hasNodata = true;
    l.nodata = nodataOfDouble(nodata);
    return l;
}

// The second case shows which side wins: the header overrides -width, -nchan, -skip, -depth, -gap
// and -interleave, while -nodata still applies. In the last case an empty -nodata means none, and
// -plane and -bands leave no trace in the layout.
TEST(RawLayout, FromHeaderAndOptions) {
    // Without a header or -byteorder the samples are expected in the host's order, so the
    // expectation is worked out at run time.
    const int hostOrder = hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA;
    const LayoutCase cases[] = {
	/* The header's fields; the headerless layout options change nothing. */
	{"raw", kHeader,
		layoutOf(HeaderKind::RAW, 640, 480, 3, PIXEL_SHORT, ORDER_MOTOROLA,
			SCAN_BOTTOM_UP, kHeader.size())},
	{"raw -width 5 -nchan 1 -skip 9 -depth 5 -gap 7 -interleave band -nodata -9999", kHeader,
		withNodata(layoutOf(HeaderKind::RAW, 640, 480, 3, PIXEL_SHORT, ORDER_MOTOROLA,
			SCAN_BOTTOM_UP, kHeader.size()), -9999.0)},
	/* Without a header the options give it all; -skip and -gap beyond 32 bits. */
	{"raw -useheader 0 -width 4 -height 2 -nchan 4 -pixeltype uint32 -byteorder Motorola "
	 "-scanorder BottomUp -skip 4294967296 -depth 9 -gap 8589934592 -interleave line", "",
		layoutOf(HeaderKind::NONE, 4, 2, 4, PIXEL_UINT32, ORDER_MOTOROLA, SCAN_BOTTOM_UP,
			4294967296ULL, 9, 8589934592ULL, Interleave::LINE)},
	{"raw -useheader 0 -interleave band -nodata 0", "",
		withNodata(layoutOf(HeaderKind::NONE, 128, 128, 1, PIXEL_BYTE, hostOrder,
			SCAN_TOP_DOWN, 0, 1, 0, Interleave::BAND), 0.0)},
	{"raw -useheader 0 -nodata {} -plane 3 -bands {0 0 0}", "",
		layoutOf(HeaderKind::NONE, 128, 128, 1, PIXEL_BYTE, hostOrder, SCAN_TOP_DOWN, 0)},
    };
    for (const LayoutCase &c : cases) {
	SCOPED_TRACE(c.list);
	seam::Fixture fx;
	FormatOpts opts;
	ASSERT_EQ(ParseFormatOpts(fx.interp, fx.obj(c.list), &opts), TCL_OK) << fx.result();
	// Only seven bytes follow any header, though 128 by 128 single bytes would need 16384: the
	// match must answer from the description, not from the amount of data.
	StreamHandle h = fx.bytes(c.stream + "samples");
	RawDescriptor desc;
	int width, height;
	// A match is answered with 1, not with TCL_OK, which is 0.
	ASSERT_EQ(CommonMatch(fx.interp, &h, &opts, &width, &height, &desc), 1) << fx.result();

	const ImageLayout l = rawLayout(desc, opts);
	const ImageLayout &e = c.expected;
	EXPECT_EQ(l.kind, e.kind);
	EXPECT_EQ(l.width, e.width);
	EXPECT_EQ(l.height, e.height);
	EXPECT_EQ(l.nchan, e.nchan);
	EXPECT_EQ(l.pixelType, e.pixelType);
	EXPECT_EQ(l.byteOrder, e.byteOrder);
	EXPECT_EQ(l.scanOrder, e.scanOrder);
	// The skip of 4294967296 is 2 to the power 32; cut to 32 bits it would become 0 and fail here.
	EXPECT_EQ(l.dataOffset, e.dataOffset);
	EXPECT_EQ(l.depth, e.depth);
	EXPECT_EQ(l.planeGap, e.planeGap);
	EXPECT_EQ(l.interleave, e.interleave);
	EXPECT_EQ(l.hasNodata, e.hasNodata);
	EXPECT_EQ(l.nodata.number, e.nodata.number);
	EXPECT_EQ(l.nodata.whole, e.nodata.whole);
	EXPECT_EQ(l.nodata.bits, e.nodata.bits);

	/* What no RAW layout states: the samples follow, stored as they are. */
	EXPECT_TRUE(l.dataFile.empty());
	EXPECT_TRUE(l.sliceFiles.empty());
	EXPECT_EQ(l.compression, Compression::NONE);
	EXPECT_EQ(l.lineSkip, 0u);
	EXPECT_FALSE(l.dataAtEnd);
	// In FITS terms a value is bzero + bscale * stored, so 0 and 1 leave a stored 7 as 7.
	EXPECT_EQ(l.bzero, 0.0);
	EXPECT_EQ(l.bscale, 1.0);
	EXPECT_TRUE(l.defaultBands.empty());
	EXPECT_TRUE(l.fields.empty());
    }
}

} // namespace
} // namespace vexraw
