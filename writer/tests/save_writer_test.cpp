// The header writers of $d save: every pixel type under every header kind
// read back bit for bit by the project's own header parsers (the header's
// layout, then each sample where that layout says it lies), the no-data
// value and band names they carry, the names of the files written, and
// the refusals of the kinds that cannot name an image.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../headers/byte_source.h"
#include "../../headers/foreign_header.h"
#include "../../headers/header_detect.h"
#include "../header_writers.h"
#include "../sample_writer.h"
#include "../save_plan.h"

using namespace vexraw;

namespace {

const int allTypes[] = {PIXEL_BYTE, PIXEL_INT8, PIXEL_SHORT, PIXEL_INT16, PIXEL_INT32,
    PIXEL_UINT32, PIXEL_INT64, PIXEL_UINT64, PIXEL_FLOAT, PIXEL_DOUBLE};

// Samples of an image, planes x rows x pixels x channels, in host order:
// bit patterns that tell each sample apart and hit the top bit, zero and
// all ones (NaN payloads and infinities among the floats).
struct Fixture : SavedRows {
    SavedImage img;
    std::vector<char> bytes;
    size_t rowBytes = 0;

    Fixture(int type, int64_t w, int64_t h, int64_t d, int64_t c) {
	img.pixelType = type;
	img.width = w;
	img.height = h;
	img.depth = d;
	img.nchan = c;
	const size_t n = static_cast<size_t>(pixelTypeBytes(type));
	rowBytes = static_cast<size_t>(w * c) * n;
	const size_t count = static_cast<size_t>(w * h * d * c);
	bytes.resize(count * n);
	for (size_t i = 0; i < count; i++) {
	    uint64_t v = (i + 1) * 0x9E3779B97F4A7C15ull;
	    if (i % 5 == 1) v = 0;
	    if (i % 5 == 2) v = ~0ull;
	    if (i % 5 == 3) v = 1ull << (8 * n - 1);
	    std::memcpy(&bytes[i * n], &v, n);   // the host's low bytes
	}
    }
    const char *row(int64_t k, int64_t y) override {
	return bytes.data() + static_cast<size_t>(k * img.height + y) * rowBytes;
    }
    // The bits of sample (plane k, row y from the top, pixel x, channel c).
    uint64_t bits(int64_t k, int64_t y, int64_t x, int64_t c) {
	const size_t n = static_cast<size_t>(pixelTypeBytes(img.pixelType));
	uint64_t v = 0;
	std::memcpy(&v, row(k, y) + static_cast<size_t>(x * img.nchan + c) * n, n);
	return v;
    }
};

// A save into memory: the header and the data as the files would hold them.
struct Saved {
    SavePlan plan;
    std::string data;
};

Saved save(SaveKind kind, Fixture &f, const std::string &name) {
    Saved s;
    s.plan = planSave(kind, f.img, name);
    EXPECT_EQ(writeSavedSamples(f.img, s.plan.encoding, f, [&](const char *b, size_t n) {
	s.data.append(b, n);
	return true;
    }), 0);
    uint64_t bytes = 0;
    EXPECT_TRUE(savedDataBytes(f.img, s.plan.encoding, &bytes));
    EXPECT_EQ(bytes, s.data.size());
    return s;
}

// The bits of a stored sample where the parsed layout says it lies.
uint64_t storedBits(const ImageLayout &l, const std::string &data, uint64_t start, int64_t k,
	int64_t y, int64_t x, int64_t c) {
    const int64_t n = pixelTypeBytes(l.pixelType);
    const int64_t row = l.scanOrder == SCAN_BOTTOM_UP ? l.height - 1 - y : y;
    int64_t index = 0;
    switch (l.interleave) {
    case Interleave::PIXEL: index = (row * l.width + x) * l.nchan + c; break;
    case Interleave::LINE: index = (row * l.nchan + c) * l.width + x; break;
    case Interleave::BAND: index = (c * l.height + row) * l.width + x; break;
    }
    index += k * l.width * l.height * l.nchan;
    const size_t at = static_cast<size_t>(start + l.dataOffset) + static_cast<size_t>(index * n);
    unsigned char b[8];
    std::memcpy(b, data.data() + at, static_cast<size_t>(n));
    const bool big = l.byteOrder == ORDER_MOTOROLA;
    uint64_t v = 0;
    for (int64_t i = 0; i < n; i++) {
	v |= static_cast<uint64_t>(b[big ? n - 1 - i : i]) << (8 * i);
    }
    if (l.flipSignBit) {
	v ^= 1ull << (8 * n - 1);
    }
    return v;
}

struct KindCase {
    SaveKind kind;
    const char *name;        // the file name saved to
    HeaderKind parsedAs;
    bool attached;
};

const KindCase kindCases[] = {
    {SaveKind::METAIMAGE, "dir/scan.mha", HeaderKind::METAIMAGE, true},
    {SaveKind::METAIMAGE, "dir/scan.mhd", HeaderKind::METAIMAGE, false},
    {SaveKind::NRRD, "dir/scan.nrrd", HeaderKind::NRRD, true},
    {SaveKind::NRRD, "dir/scan.nhdr", HeaderKind::NRRD, false},
    {SaveKind::ENVI, "dir/scan.hdr", HeaderKind::ENVI, false},
    {SaveKind::FITS, "dir/scan.fits", HeaderKind::FITS, true},
};

// Parses a saved header and compares every sample with the source, the
// saved plane k and channel c found where the kind puts them.
void expectRoundTrip(const KindCase &kc, Fixture &f) {
    SCOPED_TRACE(std::string(kc.name) + " " + pixelTypeText(f.img.pixelType) + " "
	    + std::to_string(f.img.depth) + " planes " + std::to_string(f.img.nchan)
	    + " channels");
    const Saved s = save(kc.kind, f, kc.name);
    const std::string file = kc.attached ? s.plan.header + s.data : s.plan.header;
    EXPECT_EQ(detectHeaderKind(reinterpret_cast<const unsigned char *>(file.data()),
		      file.size()), kc.parsedAs);
    MemorySource source(file.data(), file.size());
    ParsedHeader parsed;
    HeaderError error;
    ASSERT_TRUE(parseForeignHeader(kc.parsedAs, source, HeaderRequest(), &parsed, &error))
	    << error.message << "\n" << s.plan.header;
    const ImageLayout &l = parsed.layout;
    EXPECT_EQ(parsed.attached, kc.attached);
    EXPECT_EQ(l.pixelType, f.img.pixelType);
    ASSERT_EQ(l.width, f.img.width);
    ASSERT_EQ(l.height, f.img.height);
    ASSERT_EQ(l.depth * l.nchan, f.img.depth * f.img.nchan);
    const std::string &data = kc.attached ? file : s.data;
    const uint64_t start = kc.attached ? parsed.headerBytes : 0;
    ASSERT_GE(data.size(), start + static_cast<uint64_t>(l.width * l.height * l.depth * l.nchan)
	    * static_cast<uint64_t>(pixelTypeBytes(l.pixelType)));
    int64_t wrong = 0;
    for (int64_t k = 0; k < f.img.depth; k++) {
	for (int64_t c = 0; c < f.img.nchan; c++) {
	    // ENVI: the planes' channels as bands; FITS: as planes.
	    const int64_t pk = l.depth == f.img.depth ? k : k * f.img.nchan + c;
	    const int64_t pc = l.nchan == f.img.nchan ? c : k * f.img.nchan + c;
	    for (int64_t y = 0; y < f.img.height; y++) {
		for (int64_t x = 0; x < f.img.width; x++) {
		    wrong += storedBits(l, data, start, l.depth == 1 ? 0 : pk,
				     y, x, l.nchan == 1 ? 0 : pc) != f.bits(k, y, x, c);
		}
	    }
	}
    }
    EXPECT_EQ(wrong, 0);
}

TEST(SaveWriter, EveryTypeUnderEveryKindReadsBackBitForBit) {
    struct Shape { int64_t w, h, d, c; };
    const Shape shapes[] = {{5, 3, 1, 1}, {4, 3, 1, 3}, {3, 4, 3, 1}, {3, 2, 2, 3}, {1, 1, 1, 2}};
    for (const KindCase &kc : kindCases) {
	for (int type : allTypes) {
	    for (const Shape &sh : shapes) {
		Fixture f(type, sh.w, sh.h, sh.d, sh.c);
		if (!saveRefusal(kc.kind, f.img).empty()) {
		    continue;
		}
		expectRoundTrip(kc, f);
	    }
	}
    }
}

TEST(SaveWriter, FitsKeepsItsBlocksAndConventions) {
    struct Case { int type; const char *bitpix; const char *bzero; };
    const Case cases[] = {
	{PIXEL_BYTE, "8", nullptr}, {PIXEL_INT8, "8", "-128"}, {PIXEL_SHORT, "16", "32768"},
	{PIXEL_INT16, "16", nullptr}, {PIXEL_UINT32, "32", "2147483648"},
	{PIXEL_INT32, "32", nullptr}, {PIXEL_UINT64, "64", "9223372036854775808"},
	{PIXEL_INT64, "64", nullptr}, {PIXEL_FLOAT, "-32", nullptr}, {PIXEL_DOUBLE, "-64", nullptr},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(pixelTypeText(c.type));
	Fixture f(c.type, 7, 5, 1, 1);
	const Saved s = save(SaveKind::FITS, f, "a.fits");
	ASSERT_EQ(s.plan.header.size(), 2880u);
	ASSERT_EQ(s.data.size(), 2880u);
	EXPECT_EQ(s.plan.header.substr(80, 80),
		(std::string("BITPIX  = ") + std::string(20 - std::strlen(c.bitpix), ' ') + c.bitpix)
			.append(50, ' '));
	const size_t at = s.plan.header.find("BZERO   = ");
	if (c.bzero) {
	    ASSERT_NE(at, std::string::npos);
	    EXPECT_EQ(s.plan.header.substr(at + 10, 20),
		    std::string(20 - std::strlen(c.bzero), ' ') + c.bzero);
	} else {
	    EXPECT_EQ(at, std::string::npos);
	}
	const size_t used = 35 * static_cast<size_t>(pixelTypeBytes(c.type));
	EXPECT_EQ(s.data.find_first_not_of('\0', used), std::string::npos);
	// The header's END card, then spaces to the block's end.
	const size_t end = s.plan.header.find("END     ");
	ASSERT_NE(end, std::string::npos);
	EXPECT_EQ(end % 80, 0u);
	EXPECT_EQ(s.plan.header.find_first_not_of(' ', end + 3), std::string::npos);
    }
}

// The no-data value of the load: ENVI's data ignore value, FITS's BLANK
// (integers only, stored as BZERO makes it), read back as the same value.
TEST(SaveWriter, NoDataValueReadsBack) {
    struct Case { SaveKind kind; const char *name; HeaderKind as; int type; double nodata; bool kept; };
    const Case cases[] = {
	{SaveKind::ENVI, "a.hdr", HeaderKind::ENVI, PIXEL_INT16, -32768, true},
	{SaveKind::ENVI, "a.hdr", HeaderKind::ENVI, PIXEL_FLOAT, -9999.5, true},
	{SaveKind::ENVI, "a.hdr", HeaderKind::ENVI, PIXEL_DOUBLE, 0.1, true},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_SHORT, 65535, true},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_INT8, -128, false},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_UINT64, 18446744073709549568.0, true},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_INT64, -4, true},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_UINT32, 0, true},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_INT32, -2147483648.0, true},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_BYTE, 255, true},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, PIXEL_FLOAT, -1, false},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(std::string(c.name) + " " + pixelTypeText(c.type));
	Fixture f(c.type, 2, 2, 1, 1);
	f.img.hasNodata = true;
	f.img.nodata = c.nodata;
	const SavePlan plan = planSave(c.kind, f.img, c.name);
	MemorySource source(plan.header.data(), plan.header.size());
	ParsedHeader parsed;
	HeaderError error;
	ASSERT_TRUE(parseForeignHeader(c.as, source, HeaderRequest(), &parsed, &error))
		<< error.message;
	EXPECT_EQ(parsed.layout.hasNodata, c.kept);
	if (c.kept) {
	    EXPECT_EQ(parsed.layout.nodata, c.nodata);
	}
    }
}

TEST(SaveWriter, EnviCarriesBandNamesOfOnePlane) {
    Fixture f(PIXEL_FLOAT, 2, 2, 1, 3);
    f.img.meta.bandNames = {"red, 650 nm", "green", "blue}"};
    SavePlan plan = planSave(SaveKind::ENVI, f.img, "a.hdr");
    MemorySource source(plan.header.data(), plan.header.size());
    ParsedHeader parsed;
    HeaderError error;
    ASSERT_TRUE(parseForeignHeader(HeaderKind::ENVI, source, HeaderRequest(), &parsed, &error))
	    << error.message;
    EXPECT_EQ(parsed.layout.bandNames,
	    (std::vector<std::string>{"red  650 nm", "green", "blue"}));
    // A stack's bands are its planes' channels: the names would not fit them.
    f.img.depth = 2;
    plan = planSave(SaveKind::ENVI, f.img, "a.hdr");
    EXPECT_EQ(plan.header.find("band names"), std::string::npos);
}

// The loaded file's geometry behind each kind that holds it, read back by
// the parsers: of channels kept as NRRD's vector axis (its direction none,
// its spacing nan), of a stack, with the origin moved by a region from
// column 2 and row 3 of a file of 8 rows stored top first.
TEST(SaveWriter, GeometryReadsBack) {
    typedef std::vector<double> Numbers;
    typedef std::vector<std::string> Words;
    struct Case {
	SaveKind kind; const char *name; HeaderKind as; int64_t d, c;
	Numbers spacing, origin; Words units;           // loaded
	Numbers savedSpacing, savedOrigin; Words savedUnits;
    };
    const Numbers xyz = {0.5, 0.25, 3}, at = {10, 20, 5};
    const Words mm = {"mm", "mm", "s"};
    const Case cases[] = {
	{SaveKind::NRRD, "a.nrrd", HeaderKind::NRRD, 1, 3, xyz, at, mm, {0.5, 0.25}, {11, 20.75}, {"mm", "mm"}},
	{SaveKind::NRRD, "a.nrrd", HeaderKind::NRRD, 1, 3, xyz, {}, mm, {0.5, 0.25}, {}, {"mm", "mm"}},
	{SaveKind::NRRD, "a.nrrd", HeaderKind::NRRD, 2, 1, xyz, at, mm, xyz, {11, 20.75, 5}, mm},
	{SaveKind::METAIMAGE, "a.mha", HeaderKind::METAIMAGE, 2, 3, xyz, at, mm, xyz, {11, 20.75, 5}, {}},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, 2, 1, xyz, {}, {"it's", "mm", "s"}, xyz, {}, {"it's", "mm", "s"}},
	{SaveKind::FITS, "a.fits", HeaderKind::FITS, 1, 1, {1e-7, 0.25}, {}, {}, {1e-7, 0.25}, {}, {}},
	// Too few values for the axes, or not finite: none saved.
	{SaveKind::METAIMAGE, "a.mha", HeaderKind::METAIMAGE, 2, 1, {0.5, 0.25}, {1, 2}, {}, {}, {}, {}},
	{SaveKind::NRRD, "a.nrrd", HeaderKind::NRRD, 1, 1, {NAN, 0.25}, {}, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
	SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.d) + " planes, "
		+ std::to_string(c.c) + " channels");
	Fixture f(PIXEL_FLOAT, 3, 2, c.d, c.c);
	f.img.meta.spacing = c.spacing;
	f.img.meta.origin = c.origin;
	f.img.meta.units = c.units;
	f.img.x0 = 2;
	f.img.y0 = 3;
	f.img.shownHeight = 8;
	const SavePlan plan = planSave(c.kind, f.img, c.name);
	MemorySource source(plan.header.data(), plan.header.size());
	ParsedHeader parsed;
	HeaderError error;
	ASSERT_TRUE(parseForeignHeader(c.as, source, HeaderRequest(), &parsed, &error))
		<< error.message << "\n" << plan.header;
	EXPECT_EQ(parsed.layout.spacing, c.savedSpacing) << plan.header;
	EXPECT_EQ(parsed.layout.origin, c.savedOrigin) << plan.header;
	EXPECT_EQ(parsed.layout.units, c.savedUnits) << plan.header;
    }
}

TEST(SaveWriter, RawHeaderIsTheFormatsSevenLines) {
    Fixture f(PIXEL_SHORT, 640, 480, 1, 3);
    const SavePlan plan = planSave(SaveKind::RAW, f.img, "out/a.raw");
    const std::string order = hostIsIntel() ? "Intel" : "Motorola";
    EXPECT_EQ(plan.header, "Magic=RAW\nWidth=640\nHeight=480\nNumChan=3\nByteOrder=" + order
	    + "\nScanOrder=TopDown\nPixelType=short\n");
    EXPECT_EQ(plan.headerFile, "out/a.raw");
    EXPECT_EQ(plan.dataFile, "");
}

TEST(SaveWriter, KindOfNameAndFilesWritten) {
    struct Case { const char *name; bool known; SaveKind kind; const char *header, *data; };
    const Case cases[] = {
	{"a/scan.mhd", true, SaveKind::METAIMAGE, "a/scan.mhd", "a/scan.raw"},
	{"a/scan.MHA", true, SaveKind::METAIMAGE, "a/scan.MHA", ""},
	{"scan.nhdr", true, SaveKind::NRRD, "scan.nhdr", "scan.raw"},
	{"scan.nrrd", true, SaveKind::NRRD, "scan.nrrd", ""},
	{"a.b/scan.hdr", true, SaveKind::ENVI, "a.b/scan.hdr", "a.b/scan.img"},
	{"scan.fits", true, SaveKind::FITS, "scan.fits", ""},
	{"scan.FTS", true, SaveKind::FITS, "scan.FTS", ""},
	{"scan.fit", true, SaveKind::FITS, "scan.fit", ""},
	{"scan.raw", true, SaveKind::RAW, "scan.raw", ""},
	{"scan.png", false, SaveKind::RAW, "", ""},
	{"a.mhd/scan", false, SaveKind::RAW, "", ""},
	{".mhd", false, SaveKind::RAW, "", ""},
    };
    Fixture f(PIXEL_BYTE, 2, 2, 1, 1);
    for (const Case &c : cases) {
	SCOPED_TRACE(c.name);
	SaveKind kind = SaveKind::RAW;
	ASSERT_EQ(saveKindOfName(c.name, &kind), c.known);
	if (c.known) {
	    EXPECT_EQ(kind, c.kind);
	    const SavePlan plan = planSave(kind, f.img, c.name);
	    EXPECT_EQ(plan.headerFile, c.header);
	    EXPECT_EQ(plan.dataFile, c.data);
	}
    }
    // The detached headers name their data file by its name alone.
    EXPECT_NE(planSave(SaveKind::METAIMAGE, f.img, "a/scan.mhd").header
		    .find("ElementDataFile = scan.raw\n"), std::string::npos);
    EXPECT_NE(planSave(SaveKind::NRRD, f.img, "a/scan.nhdr").header.find("data file: scan.raw\n"),
	    std::string::npos);
    // ENVI under another name: that file holds the data, its header beside it.
    const SavePlan envi = planSave(SaveKind::ENVI, f.img, "a/cube.bsq");
    EXPECT_EQ(envi.headerFile, "a/cube.bsq.hdr");
    EXPECT_EQ(envi.dataFile, "a/cube.bsq");
    // Another name for an attached kind keeps the samples after the header.
    EXPECT_EQ(planSave(SaveKind::METAIMAGE, f.img, "a/scan.dat").dataFile, "");
    EXPECT_EQ(saveExtensionsText(), ".mhd, .mha, .nhdr, .nrrd, .hdr, .fits, .fit, .fts or .raw");
    EXPECT_EQ(saveKindWordsText(), "metaimage, nrrd, envi, fits or raw");
}

TEST(SaveWriter, KindsThatCannotNameAnImageSayWhichCan) {
    struct Case { SaveKind kind; int type; int64_t d, c; const char *message; };
    const Case cases[] = {
	{SaveKind::RAW, PIXEL_INT32, 1, 1,
	    "a RAW header cannot name int32 samples (it names float, short and byte): "
	    "use -header metaimage, nrrd, envi or fits"},
	{SaveKind::RAW, PIXEL_INT8, 1, 1,
	    "a RAW header cannot name int8 samples (it names float, short and byte): "
	    "use -header metaimage, nrrd or fits"},
	{SaveKind::RAW, PIXEL_FLOAT, 1, 2,
	    "a RAW header cannot name 2 channels (it names 1 or 3, or 4 of bytes): "
	    "use -header metaimage, nrrd, envi or fits"},
	{SaveKind::RAW, PIXEL_SHORT, 1, 4,
	    "a RAW header cannot name 4 channels (it names 1 or 3, or 4 of bytes): "
	    "use -header metaimage, nrrd, envi or fits"},
	{SaveKind::RAW, PIXEL_BYTE, 5, 1,
	    "a RAW header cannot name 5 planes (it names one: save one with -plane K): "
	    "use -header metaimage, nrrd, envi or fits"},
	{SaveKind::ENVI, PIXEL_INT8, 1, 1,
	    "an ENVI header cannot name int8 samples: use -header metaimage, nrrd or fits"},
	{SaveKind::RAW, PIXEL_BYTE, 1, 4, ""},
	{SaveKind::RAW, PIXEL_SHORT, 1, 3, ""},
	{SaveKind::ENVI, PIXEL_UINT64, 2, 3, ""},
    };
    for (const Case &c : cases) {
	Fixture f(c.type, 2, 2, c.d, c.c);
	EXPECT_EQ(saveRefusal(c.kind, f.img), c.message);
    }
    for (int type : allTypes) {
	Fixture f(type, 2, 2, 3, 2);
	for (SaveKind k : {SaveKind::METAIMAGE, SaveKind::NRRD, SaveKind::FITS}) {
	    EXPECT_EQ(saveRefusal(k, f.img), "");
	}
    }
}

TEST(SaveWriter, AStoppedSinkStopsTheWrite) {
    Fixture f(PIXEL_INT16, 4, 4, 2, 1);
    for (const KindCase &kc : kindCases) {
	const SavePlan plan = planSave(kc.kind, f.img, kc.name);
	int calls = 0;
	EXPECT_EQ(writeSavedSamples(f.img, plan.encoding, f, [&](const char *, size_t) {
	    return ++calls < 2;
	}), 1);
	EXPECT_EQ(calls, 2);
    }
}

TEST(SaveWriter, SizesBeyondAFileAreRefused) {
    SavedImage img;
    img.pixelType = PIXEL_DOUBLE;
    img.width = img.height = int64_t(1) << 20;
    img.depth = int64_t(1) << 30;
    uint64_t bytes = 0;
    EXPECT_FALSE(savedDataBytes(img, SampleEncoding(), &bytes));
    img.depth = 1;
    SampleEncoding fits;
    fits.blockBytes = 2880;
    EXPECT_TRUE(savedDataBytes(img, fits, &bytes));
    EXPECT_EQ(bytes, ((uint64_t(8) << 40) + 2879) / 2880 * 2880);
}

} // namespace
