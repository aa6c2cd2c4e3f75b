// The verbose report: printImgInfo.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../tests/seam/seam.h"
#include "../../description/codes.h"
#include "../img_info.h"

using namespace vexraw;

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Chosen from the compiler's macros instead of by calling hostIsIntel, so that the expected host
// line does not come from the function the report itself asks.
const char *const kHostOrder = "Intel";
#else
const char *const kHostOrder = "Motorola";
#endif

// The report reads just the six values passed in; the magic is filled in for a complete descriptor
// but is not printed.
RawDescriptor describe(int width, int height, int nChans, int pixelType, int scanOrder,
	int byteOrder) {
    RawDescriptor d = {};
    std::memcpy(d.magic, "RAW", 4);
    d.width = width;
    d.height = height;
    d.nChans = nChans;
    d.pixelType = pixelType;
    d.scanOrder = scanOrder;
    d.byteOrder = byteOrder;
    return d;
}

// Gamma and the two map bounds are the only options the report reads.
FormatOpts options(float gamma, float minVal, float maxVal) {
    FormatOpts o = {};
    o.gamma = gamma;
    o.minVal = minVal;
    o.maxVal = maxVal;
    return o;
}

// The title carries its own colon and the report adds the space after it. printImgInfo passes an
// empty tail, so the first line ends with the file name.
std::string report(seam::Fixture &fx, const RawDescriptor &d, const FormatOpts &o,
	const char *fileName, const char *title) {
    return fx.captureStdout([&] { printImgInfo(&d, &o, fileName, title); });
}

} // namespace

TEST(PrintImgInfo, ReadDescription) {
    seam::Fixture fx;
    RawDescriptor d = describe(640, 480, 3, PIXEL_SHORT, SCAN_BOTTOM_UP, ORDER_MOTOROLA);
    EXPECT_EQ(report(fx, d, options(1.0f, 0.0f, 0.0f), "/data/scan.raw", "Reading image:"),
	std::string("Reading image: /data/scan.raw\n"
		    "\tSize in pixel    : 640 x 480\n"
		    "\tNo. of channels  : 3\n"
		    "\tPixel type       : short\n"
		    "\tVertical encoding: BottomUp\n"
		    "\tGamma correction : 1.000000\n"
		    "\tMinimum map value: 0.000000\n"
		    "\tMaximum map value: 0.000000\n"
		    "\tHost byte order  : ") + kHostOrder + "\n"
		    "\tFile byte order  : Motorola\n");
    // The report goes to the channel alone and must leave the interpreter's result empty.
    EXPECT_EQ(fx.result(), "");
}

// The numbers go through %f with six decimals: 2.2f, held as about 2.20000005, prints as 2.200000,
// and 1e6f prints in full without an exponent.
TEST(PrintImgInfo, WriteDescription) {
    seam::Fixture fx;
    RawDescriptor d = describe(2, 1, 4, PIXEL_BYTE, SCAN_TOP_DOWN, ORDER_INTEL);
    EXPECT_EQ(report(fx, d, options(2.2f, -1.5f, 1e6f), "out.raw", "Saving image:"),
	std::string("Saving image: out.raw\n"
		    "\tSize in pixel    : 2 x 1\n"
		    "\tNo. of channels  : 4\n"
		    "\tPixel type       : byte\n"
		    "\tVertical encoding: TopDown\n"
		    "\tGamma correction : 2.200000\n"
		    "\tMinimum map value: -1.500000\n"
		    "\tMaximum map value: 1000000.000000\n"
		    "\tHost byte order  : ") + kHostOrder + "\n"
		    "\tFile byte order  : Intel\n");
}

// Only the pixel type has a text for unknown codes. Scan order 5 falls back to BottomUp and byte
// order 3 to Motorola, and the height of -5 is printed unchecked.
TEST(PrintImgInfo, UnknownCodesAndInlineData) {
    seam::Fixture fx;
    // 10: no pixel type (9 is uint64 since the headers of other programs came).
    RawDescriptor d = describe(0, -5, 7, 10, 5, 3);
    EXPECT_EQ(report(fx, d, options(0.5f, 0.0f, 255.0f), "InlineData", "Reading image:"),
	std::string("Reading image: InlineData\n"
		    "\tSize in pixel    : 0 x -5\n"
		    "\tNo. of channels  : 7\n"
		    "\tPixel type       : Unknown\n"
		    "\tVertical encoding: BottomUp\n"
		    "\tGamma correction : 0.500000\n"
		    "\tMinimum map value: 0.000000\n"
		    "\tMaximum map value: 255.000000\n"
		    "\tHost byte order  : ") + kHostOrder + "\n"
		    "\tFile byte order  : Motorola\n");
}

// A name longer than the line buffer is printed whole, and the lines after
// it are intact.
TEST(PrintImgInfo, LongFileName) {
    seam::Fixture fx;
    // 5 + 291 + 4 gives 300 characters, more than the 256 bytes of the buffer that the later lines
    // are formatted in.
    std::string name = "/tmp/" + std::string(291, 'n') + ".raw";
    ASSERT_EQ(name.size(), 300u);
    RawDescriptor d = describe(4, 3, 1, PIXEL_FLOAT, SCAN_TOP_DOWN, ORDER_INTEL);
    std::string out = report(fx, d, options(1.0f, 0.0f, 0.0f), name.c_str(), "Saving image:");
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Saving image: " + name + "\n");
    // The size line takes 26 characters with its tab and line feed; the other three are the start
    // of the next line, which shows that nothing stray lies between them.
    EXPECT_EQ(out.substr(out.find('\n') + 1, 29), "\tSize in pixel    : 4 x 3\n\tNo");
    // 315 is the first line: 13 for the title, 1 for the space, 300 for the name and 1 for the
    // line feed. The host line is counted without its value, whose length, 5 or 8, is added at the
    // end.
    EXPECT_EQ(out.size(), 315 + std::string("\tSize in pixel    : 4 x 3\n"
		    "\tNo. of channels  : 1\n"
		    "\tPixel type       : float\n"
		    "\tVertical encoding: TopDown\n"
		    "\tGamma correction : 1.000000\n"
		    "\tMinimum map value: 0.000000\n"
		    "\tMaximum map value: 0.000000\n"
		    "\tHost byte order  : \n"
		    "\tFile byte order  : Intel\n").size() + std::strlen(kHostOrder));
}

TEST(PrintImgInfo, NoStandardOutputChannel) {
    seam::Fixture fx;
    Tcl_Channel saved = Tcl_GetStdChannel(TCL_STDOUT);
    // With the slot set to null, Tcl_GetStdChannel gives null and the report returns before its
    // first write.
    Tcl_SetStdChannel(nullptr, TCL_STDOUT);
    // A marker result: it must survive, so a missing channel is neither reported as an error nor
    // allowed to reset the result.
    Tcl_SetObjResult(fx.interp, Tcl_NewStringObj("kept", -1));
    RawDescriptor d = describe(1, 1, 1, PIXEL_BYTE, SCAN_TOP_DOWN, ORDER_INTEL);
    std::string out = report(fx, d, options(1.0f, 0.0f, 0.0f), "x.raw", "Reading image:");
    // Put back before the checks, since the channel is shared by the tests that run later in this
    // process.
    Tcl_SetStdChannel(saved, TCL_STDOUT);
    EXPECT_EQ(out, "");
    EXPECT_EQ(fx.result(), "kept");
}
