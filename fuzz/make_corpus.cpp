/*
 * make_corpus.cpp --
 *
 *	Writes the seed corpus of the seven fuzz targets, one file per seed,
 *	into <out>/fuzz_read, <out>/fuzz_read_file (the same seeds, read as a
 *	file), <out>/fuzz_read_base64, <out>/fuzz_write, <out>/fuzz_interface
 *	<out>/fuzz_headers and <out>/fuzz_open: small images of every pixel type, byte order,
 *	scan order and channel count, headers broken in each field, cut-short
 *	data, headerless layouts, option lists of every option word and some
 *	that are not lists, regions at the edges, blocks of every pixel layout
 *	the writer is handed, loads and maps of the Tcl interface, the
 *	headers other programs write, and opened files with steps of every
 *	kind (open_harness.h).
 *	The build runs it; the seeds are inputs in the targets' own layout
 *	(harness.h).
 *
 *	Usage: make_corpus <out>
 */

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "harness.h"
#include "open_harness.h"

namespace {

using vexfuzz::BlockCodes;
using vexfuzz::RegionCodes;
using vexfuzz::IFACE_FAIL_ALLOC;
using vexfuzz::IFACE_STRING_OBJ;

// The name may hold spaces, dots or quotes, since writeAll numbers it, replaces such characters
// and cuts it to length. The bytes are written out unchanged, NULs included, so they must not pass
// through a C string on the way.
struct Seed {
    std::string name;
    std::string bytes;
};

// These words are written into headers and options and also choose the branch in samples(), which
// treats anything but "float" and "short" as one byte a sample. A new type here needs its own
// branch there.
const char *const PIXEL_TYPES[] = {"float", "short", "byte"};
const char *const BYTE_ORDERS[] = {"Intel", "Motorola"};
const char *const SCAN_ORDERS[] = {"TopDown", "BottomUp"};

/* Samples of an image of n samples, distinct and spread over the range. */
std::string samples(const char *pixelType, const char *byteOrder, int n) {
    // Any word but "Motorola" gives little-endian samples.
    bool big = std::strcmp(byteOrder, "Motorola") == 0;
    std::string s;
    for (int i = 0; i < n; i++) {
	if (std::strcmp(pixelType, "float") == 0) {
	    // The values start at -0.5, then -0.13 and 0.24, so float images hold negative samples as
	    // well as positive ones.
	    std::vector<float> v{static_cast<float>(i) * 0.37f - 0.5f};
	    s += big ? seam::floatsBE(v) : seam::floatsLE(v);
	} else if (std::strcmp(pixelType, "short") == 0) {
	    // The cast wraps modulo 65536: sample 15 is 61502, and sample 16 is 65601 - 65536 = 65. As
	    // 4099 is odd, no value repeats within 65536 samples.
	    std::vector<uint16_t> v{static_cast<uint16_t>(i * 4099 + 17)};
	    s += big ? seam::shortsBE(v) : seam::shortsLE(v);
	} else {
	    // Only the low eight bits are kept, so sample 6 is 227 and sample 7 is 264 - 256 = 8. The
	    // odd factor keeps any 256 samples in a row distinct.
	    s.push_back(static_cast<char>(i * 37 + 5));
	}
    }
    return s;
}

// The scan order goes into the header only. The samples lie in the same order either way, so a
// TopDown and a BottomUp image of one shape differ in their header alone.
std::string image(int w, int h, int nChans, const char *byteOrder, const char *scanOrder,
	const char *pixelType) {
    return seam::header(w, h, nChans, byteOrder, scanOrder, pixelType)
	    + samples(pixelType, byteOrder, w * h * nChans);
}

/* A header of seven lines with one line replaced. */
std::string headerWith(int line, const std::string &text) {
    // The seven lines agree with each other and with the data: 3 * 2 * 1 samples of one byte are
    // the six bytes added at the end. A seed built from them is therefore at odds only in the line
    // that was replaced.
    const char *lines[7] = {"Magic=RAW", "Width=3", "Height=2", "NumChan=1",
	"ByteOrder=Intel", "ScanOrder=TopDown", "PixelType=byte"};
    std::string s;
    for (int i = 0; i < 7; i++) {
	// The text is taken as it is and gets its line feed below, so an empty text leaves an empty
	// line rather than dropping the line.
	s += (i == line) ? text : std::string(lines[i]);
	s += '\n';
    }
    return s + std::string(6, '\x41');
}

/* The read seeds as (flags, region, options, data). */
struct ReadCase {
    std::string name;
    // A set of ReadFlags bits, with the count n for the failure flags in the upper four bits.
    uint8_t flags;
    RegionCodes region;
    std::string options;
    // Plain bytes, never encoded here, because readSeeds passes them on as they are while
    // base64Seeds encodes them first.
    std::string data;
};

// All codes are zero. The cases in readCases pair it with READ_TK_REGION, which takes the region
// from the size the match reports.
RegionCodes whole() {
    return RegionCodes{};
}

// The arguments are codes, not plain numbers: bytes from 0xF0 up, and sizes from 0xFFF0 up, stand
// for values close to INT_MAX. A destination of 250 (0xFA) is thus a place near INT_MAX and not
// pixel 250.
RegionCodes region(uint8_t srcX, uint8_t srcY, uint16_t width, uint16_t height,
	uint8_t destX = 0, uint8_t destY = 0) {
    RegionCodes r;
    r.srcX = srcX;
    r.srcY = srcY;
    r.width = width;
    r.height = height;
    r.destX = destX;
    r.destY = destY;
    return r;
}

// Builds the cases that readSeeds and base64Seeds both turn into inputs, so a case added here
// reaches the plain, file and base64 corpora alike. The order counts too: writeAll numbers files
// by position, and a case put in the middle renames the files after it.
std::vector<ReadCase> readCases() {
    using vexfuzz::READ_TK_REGION;
    std::vector<ReadCase> c;
    /* Every layout the header admits, read whole as Tk would. */
    for (const char *pt : PIXEL_TYPES) {
	for (const char *bo : BYTE_ORDERS) {
	    for (const char *so : SCAN_ORDERS) {
		for (int nc : {1, 3}) {
		    c.push_back({std::string("img-") + pt + "-" + bo + "-" + so + "-"
			    + std::to_string(nc), READ_TK_REGION, whole(), "",
			    image(3, 2, nc, bo, so, pt)});
		}
	    }
	}
    }
    /* Each allocation, the expand and each put failing in turn. */
    for (const char *pt : PIXEL_TYPES) {
	std::string img = image(3, 4, 3, "Motorola", "TopDown", pt);
	// The shift binds tighter than the bitwise or, so n lands in the upper four bits: n = 2 gives
	// 1 | 4 | 32 = 0x25. An n above 15 would not fit the flag byte.
	for (int n = 1; n <= 4; n++) {
	    c.push_back({std::string("fail-alloc-") + pt + "-" + std::to_string(n),
		    uint8_t(READ_TK_REGION | vexfuzz::READ_FAIL_ALLOC | n << 4), whole(), "", img});
	}
	// This count starts at 0, unlike the one for allocations, because n = 0 together with
	// READ_FAIL_PHOTO makes the expand fail instead of a put.
	for (int n = 0; n <= 3; n++) {
	    c.push_back({std::string("fail-photo-") + pt + "-" + std::to_string(n),
		    uint8_t(READ_TK_REGION | vexfuzz::READ_FAIL_PHOTO | n << 4), whole(), "", img});
	}
    }
    // One channel of bytes with the mapping switched off, with the first put failing: 1 | 8 | 16 =
    // 0x19.
    c.push_back({"fail-photo-direct", uint8_t(READ_TK_REGION | vexfuzz::READ_FAIL_PHOTO | 1 << 4),
	whole(), "-nomap 1", image(3, 4, 1, "Intel", "TopDown", "byte")});
    /* Mapping options over each pixel type. */
    const char *mapping[] = {"-nomap 1", "-min 0 -max 1 -gamma 2", "-verbose 1", "-gamma 0.001",
	"-max 255", "-min 10", "-gamma 100", "-verbose 1 -nomap 1", "-nomap true -gamma 2.2"};
    for (const char *pt : PIXEL_TYPES) {
	// The option text becomes part of the seed's name, and writeAll makes it fit for a file:
	// "map-float--gamma 0.001" ends as "map-float--gamma_0_001" behind its number.
	for (const char *opt : mapping) {
	    c.push_back({std::string("map-") + pt + "-" + opt, READ_TK_REGION, whole(), opt,
		    image(4, 3, 3, "Intel", "BottomUp", pt)});
	}
    }
    /* Regions at the edges of a 4 by 3 image. */
    std::string img = image(4, 3, 1, "Intel", "TopDown", "byte");
    // The regions cover the whole image, an inner part and the last pixel, then a source just past
    // the right edge (x = 4) and just past the bottom (y = 3). The region at (2, 1) asks for 5 by
    // 5 where 2 by 2 pixels remain. With srcX 1 and a width of INT_MAX, the sum of the two no
    // longer fits an int.
    const RegionCodes regions[] = {region(0, 0, 4, 3), region(1, 1, 2, 1), region(3, 2, 1, 1),
	region(4, 0, 1, 1), region(0, 3, 1, 1), region(2, 1, 5, 5), region(0, 0, 0, 0),
	region(1, 0, vexfuzz::CODE_INT_MAX16, 1), region(0, 1, 1, vexfuzz::CODE_INT_MAX16),
	region(vexfuzz::CODE_INT_MAX8, 0, 1, 1), region(0, 0, 4, 3, 7, 9),
	region(0, 0, 4, 3, 250, 250)};
    for (size_t i = 0; i < sizeof regions / sizeof regions[0]; i++) {
	// The flags must stay 0 here, as READ_TK_REGION would put the match's size in place of the
	// region under test. Each region is read with and without mapping.
	c.push_back({"region-" + std::to_string(i), 0, regions[i], "", img});
	c.push_back({"region-nomap-" + std::to_string(i), 0, regions[i], "-nomap 1", img});
    }
    /* Headerless layouts, and the channel counts the reader has no layout for. */
    for (const char *pt : PIXEL_TYPES) {
	for (const char *bo : BYTE_ORDERS) {
	    // Without a header the layout comes from these words alone, so they must agree with the 3
	    // * 2 * 3 = 18 samples made below.
	    std::string opts = std::string("-useheader 0 -width 3 -height 2 -nchan 3 -pixeltype ")
		    + pt + " -byteorder " + bo + " -scanorder BottomUp";
	    c.push_back({std::string("noheader-") + pt + "-" + bo, READ_TK_REGION, whole(), opts,
		    samples(pt, bo, 18)});
	}
    }
    // The 64 bytes are enough for 2 * 2 * 4 samples of four bytes, so for the counts up to 4 the
    // data are not what falls short.
    for (const char *n : {"0", "2", "4", "-1", "2147483647"}) {
	c.push_back({std::string("noheader-nchan-") + n, READ_TK_REGION, whole(),
		std::string("-useheader 0 -width 2 -height 2 -nchan ") + n, std::string(64, 'x')});
    }
    // The size in bytes, 2147483647 * 2147483647 * 3 * 4, is about 5.5e19 and exceeds even an
    // unsigned 64-bit number, while the data are four bytes.
    c.push_back({"noheader-huge", 0, region(0, 0, 100, 100),
	"-useheader 0 -width 2147483647 -height 2147483647 -nchan 3 -pixeltype float", "abcd"});
    c.push_back({"noheader-negative", 0, region(0, 0, 5, 5),
	"-useheader 0 -width -4 -height 3", "abcd"});
    /* Each header field malformed. */
    const std::pair<int, std::string> broken[] = {{0, "Magic=raw"}, {0, "Magic=RAW2"},
	{0, "magic=RAW"}, {0, "Magic =RAW"}, {0, ""}, {0, "Magic=RAW trailing words"},
	{1, "Width=0"}, {1, "Width=-5"}, {1, "Width=abc"}, {1, "Width= 3"}, {1, "Width=3x"},
	{1, "Width=2147483648"}, {1, "Width=4294967296"}, {1, "Width=9223372036854775808"},
	{1, "Width=4294967299"}, {2, "Height=0"}, {2, "Height=2147483648"},
	{2, "Height=4294967296"}, {2, "Height=9223372036854775808"}, {3, "NumChan=2"},
	{3, "NumChan=4"}, {3, "NumChan=0"}, {3, "NumChan=2147483648"}, {3, "NumChan=4294967297"},
	{3, "NumChan=9223372036854775808"}, {4, "ByteOrder=intel"}, {4, "ByteOrder=Intelx"},
	{4, "ByteOrder=I"}, {5, "ScanOrder=topdown"}, {5, "ScanOrder=Bottom"},
	{6, "PixelType=ushort"}, {6, "PixelType=double"}, {6, "PixelType=byte\r"},
	{1, std::string(100, '9')}};
    // Numbers the seeds by their row in broken, so "header-12" is its thirteenth row. A row put in
    // the middle shifts the names after it.
    int k = 0;
    // Several numbers are chosen for what is left if they are narrowed to 32 bits. 4294967296
    // becomes 0, but 4294967299 becomes 3 and 4294967297 becomes 1, which are the valid width and
    // channel count of this header. Those two look sound unless the range is checked before
    // narrowing. 2147483648 is one more than INT_MAX, and 9223372036854775808 is one more than a
    // signed 64-bit number holds.
    for (const auto &b : broken) {
	c.push_back({"header-" + std::to_string(k++), READ_TK_REGION, whole(), "",
		headerWith(b.first, b.second)});
    }
    // The line is 7 + 92 = 99 characters, or 100 with its line feed. The last row of broken is one
    // longer, with 100 digits before the line feed.
    c.push_back({"header-long-line", 0, region(0, 0, 3, 2), "",
	headerWith(1, "Width=3" + std::string(92, ' '))});
    // Each header line carries a carriage return before its line feed, so the return ends up at
    // the end of every value. The four bytes of data match 2 * 2 * 1 samples.
    c.push_back({"header-crlf", READ_TK_REGION, whole(), "",
	"Magic=RAW\r\nWidth=2\r\nHeight=2\r\nNumChan=1\r\nByteOrder=Intel\r\n"
	"ScanOrder=TopDown\r\nPixelType=byte\r\nabcd"});
    // The NUL is added as a string of length 1, because a literal turned into a std::string would
    // end there. Code that treats the line as a C string sees "Width=2" and misses "junk".
    c.push_back({"header-nul", READ_TK_REGION, whole(), "",
	std::string("Magic=RAW\nWidth=2") + std::string(1, '\0')
		+ "junk\nHeight=2\nNumChan=1\nByteOrder=Intel\nScanOrder=TopDown\n"
		"PixelType=byte\nabcd"});
    // Only the data and options are empty; the input still has its nine leading bytes and the line
    // feed that ends the options.
    c.push_back({"empty", 0, region(0, 0, 1, 1), "", ""});
    /* Sizes whose products overflow, and huge claims over a few bytes. */
    c.push_back({"overflow-32", 0, region(0, 0, 10, 10), "",
	seam::header(46341, 46341, 3, "Intel", "TopDown", "float") + "abcd"});
    // Width times height, about 4.6e18, still fits a signed 64-bit number; the factor 12 for three
    // float channels takes it past the limit. In the seed before, 46341 * 46341 = 2147488281
    // already exceeds INT_MAX.
    c.push_back({"overflow-64", 0, region(0, 0, 10, 10), "",
	seam::header(2147483647, 2147483647, 3, "Motorola", "BottomUp", "float") + "abcd"});
    // This claims 100000 * 100000 * 12 = 1.2e11 bytes, too many for 32 bits but no trouble for
    // 64-bit arithmetic.
    c.push_back({"huge-claim", 0, region(0, 0, 10, 10), "",
	seam::header(100000, 100000, 3, "Intel", "TopDown", "float") + "abcdefgh"});
    // At 400000000 bytes the claim fits an int, so no overflow gives it away; only the eight bytes
    // present do.
    c.push_back({"big-byte-claim", 0, region(0, 0, 10, 10), "",
	seam::header(20000, 20000, 1, "Intel", "TopDown", "byte") + "abcdefgh"});
    /* Cut short: in the header, at the first row, in the middle, at the last byte. */
    std::string full = image(3, 4, 3, "Motorola", "BottomUp", "short");
    // The arguments must be the same as those of the image above, or the cuts below miss the
    // places they are meant for.
    size_t headLen = seam::header(3, 4, 3, "Motorola", "BottomUp", "short").size();
    // A row is 3 * 3 shorts, 18 bytes, and the data are 72. The cut at 5 bytes splits the third
    // sample, the one at 36 falls exactly between the second and third rows, and the last leaves
    // 71 bytes.
    for (size_t cut : {headLen / 2, headLen, headLen + 5, headLen + 36, full.size() - 1}) {
	c.push_back({"cut-" + std::to_string(cut), READ_TK_REGION, whole(), "",
		full.substr(0, cut)});
    }
    /* Option lists: every option word, abbreviations, and lists that do not parse. */
    const char *lists[] = {("-verbose 0 -width 3 -height 2 -nchan 1 -byteorder Intel "
	"-scanorder TopDown -pixeltype byte -min 0 -max 0 -gamma 1 -useheader 1 -nomap 0 "
	"-uuencode 0"), "-w 3 -h 2 -g 1 -v 0 -b M -s B -p s", "-m 1", "-n 1", "-u 1", "-width",
	"-gamma", "-bogus 1", "-byteorder intel", "-scanorder topdown", "-pixeltype ushort",
	"-verbose yes", "-nomap of", "-useheader o", "{", "\"abc", "{a}b", "-width {3",
	"-width \"3", "-width 12abc -min abc", "-gamma nan", "-min -inf -max inf"};
    // The count starts again, so "options-3" is the fourth entry of lists.
    k = 0;
    // The image is the same for each list, 3 by 2 shorts with a valid header, so the seeds differ
    // only in their options.
    for (const char *l : lists) {
	c.push_back({"options-" + std::to_string(k++), READ_TK_REGION, whole(), l,
		image(3, 2, 1, "Intel", "TopDown", "short")});
    }
    return c;
}

std::vector<Seed> readSeeds() {
    std::vector<Seed> seeds;
    for (const ReadCase &r : readCases()) {
	seeds.push_back({r.name, vexfuzz::readInput(r.flags, r.region, r.options, r.data)});
    }
    return seeds;
}

/* The same cases with the data encoded, and encodings spoilt in each way. */
std::vector<Seed> base64Seeds(seam::Fixture &fx) {
    std::vector<Seed> seeds;
    for (const ReadCase &r : readCases()) {
	// Only the data are encoded. Flags, region codes and options stay plain, since the input's own
	// layout is read before any decoding.
	std::string text = vexfuzz::encode(fx, r.data);
	seeds.push_back({r.name, vexfuzz::readInput(r.flags, r.region, r.options, text)});
	seeds.push_back({r.name + "-stringobj", vexfuzz::readInput(
		r.flags | vexfuzz::READ_STRING_OBJ, r.region, r.options, text)});
    }
    std::string img = image(3, 3, 3, "Intel", "TopDown", "byte");
    std::string text = vexfuzz::encode(fx, img);
    std::string unpadded = text;
    // Padding signs and line feeds are stripped in whatever order they end the text; stopping at
    // the first line feed could leave padding behind it. The test for empty keeps back() valid.
    while (!unpadded.empty() && (unpadded.back() == '=' || unpadded.back() == '\n')) {
	unpadded.pop_back();
    }
    // Where damage is put inside the text, it goes in at this one place, so those seeds differ
    // only in the kind of damage.
    size_t mid = text.size() / 2;
    const std::pair<const char *, std::string> spoilt[] = {
	{"invalid-char", text.substr(0, mid) + "*" + text.substr(mid)},
	{"invalid-high", text.substr(0, mid) + "\xe9" + text.substr(mid)},
	{"nul", text.substr(0, mid) + std::string(1, '\0') + text.substr(mid)},
	{"unpadded", unpadded},
	{"newlines", text.substr(0, mid) + "\n\r\n " + text.substr(mid)},
	{"cut", text.substr(0, mid)},
	{"padding-inside", text.substr(0, mid) + "==" + text.substr(mid)},
	{"plain-bytes", img}};
    for (const auto &s : spoilt) {
	// The flag value ends up in the name: 1 for data as a byte array and 3 for a string object.
	for (uint8_t flags : {uint8_t(vexfuzz::READ_TK_REGION),
		uint8_t(vexfuzz::READ_TK_REGION | vexfuzz::READ_STRING_OBJ)}) {
	    seeds.push_back({std::string("base64-") + s.first + "-" + std::to_string(flags),
		    vexfuzz::readInput(flags, whole(), "", s.second)});
	}
    }
    return seeds;
}

std::vector<Seed> writeSeeds() {
    struct Layout {
	const char *name;
	BlockCodes codes;
    };
    // Takes the arguments in the order width, height, pixel size, four offsets, slack. All are
    // bytes, so the compiler does not notice two of them swapped.
    auto codes = [](uint8_t w, uint8_t h, uint8_t ps, uint8_t o0, uint8_t o1, uint8_t o2,
	    uint8_t o3, uint8_t slack) {
	BlockCodes b;
	b.width = w;
	b.height = h;
	b.pixelSize = ps;
	b.offset[0] = o0;
	b.offset[1] = o1;
	b.offset[2] = o2;
	b.offset[3] = o3;
	b.slack = slack;
	return b;
    };
    // The slack widens a row past its pixels: "pitch" has rows of 3 * 4 + 7 = 19 bytes and "wide"
    // of 63 * 8 + 15 = 519. The last two layouts are blocks without pixels, one for each side of
    // length zero.
    const Layout layouts[] = {{"rgba", codes(4, 3, 4, 0, 1, 2, 3, 0)},
	{"bgra", codes(4, 3, 4, 2, 1, 0, 3, 0)}, {"rgb", codes(3, 3, 3, 0, 1, 2, 0, 0)},
	{"grey", codes(5, 2, 1, 0, 0, 0, 0, 0)}, {"pitch", codes(3, 4, 4, 0, 1, 2, 3, 7)},
	{"argb", codes(2, 2, 4, 1, 2, 3, 0, 0)}, {"wide", codes(63, 2, 8, 5, 3, 1, 7, 15)},
	{"width0", codes(0, 3, 4, 0, 1, 2, 3, 0)}, {"height0", codes(3, 0, 4, 0, 1, 2, 3, 0)}};
    const char *options[] = {"", "-nchan 3", "-nchan 4", "-nchan 1", "-scanorder BottomUp",
	"-nchan 3 -scanorder BottomUp", "-nchan 4 -scanorder B", "-nchan 2", "-nchan 0",
	"-nchan -1", "-nchan 5", "-pixeltype bad",
	("-useheader 0 -byteorder Motorola -pixeltype short"), "-verbose 1 -nchan 3", "-uuencode 0 -nchan 3", "{", "-nchan"};
    std::vector<Seed> seeds;
    for (const Layout &l : layouts) {
	for (const char *o : options) {
	    std::string pixels;
	    // The harness repeats these bytes to fill the block. As 97 is prime and not a pixel size,
	    // each repeat starts at another place within a pixel, and rows do not come out alike.
	    // "wide" needs about 1038 bytes, more than ten rounds.
	    for (int i = 0; i < 97; i++) {
		pixels.push_back(static_cast<char>(i * 53 + 11));
	    }
	    seeds.push_back({std::string(l.name) + "-" + o, vexfuzz::writeInput(l.codes, o,
		    pixels)});
	}
    }
    return seeds;
}

std::vector<Seed> interfaceSeeds() {
    std::string floats;
    const float values[12] = {0.0f, 1.5f, -2.0f, 1e30f, -0.0f, 7.0f, 3.25f, 100.0f, -5.0f,
	0.5f, 2.0f, 9.0f};
    for (float v : values) {
	// Copies the four bytes of each value, so floats is 48 bytes long: one channel of 4 by 3
	// samples for the header below.
	floats.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    const uint32_t nanBits = 0x7fc00000u, infBits = 0x7f800000u;
    // The NaN goes in as a bit pattern over bytes 8 to 11, which is the third value, and the
    // infinity over bytes 16 to 19, the fifth. Both replace four bytes by four, so the length and
    // the other values stay as they were.
    floats.replace(8, 4, reinterpret_cast<const char *>(&nanBits), 4);
    floats.replace(16, 4, reinterpret_cast<const char *>(&infBits), 4);
    const std::string header = "Magic=RAW\nWidth=4\nHeight=3\nNumChan=1\nByteOrder=Intel\n"
	    "ScanOrder=BottomUp\nPixelType=float\n";
    // This image needs 2 * 2 * 3 shorts, 24 bytes, which is why its case takes just the first half
    // of floats.
    const std::string rgbHeader = "Magic=RAW\nWidth=2\nHeight=2\nNumChan=3\nByteOrder=Motorola\n"
	    "ScanOrder=TopDown\nPixelType=short\n";
    // The sizes are matched to the data by hand. The int16 case needs 4 skipped bytes and 12 of
    // samples; the double case needs 6 * 8 = 48 and the uint32 case 12 * 4 = 48. "short-data"
    // claims 40000 bytes and has 48.
    struct Case {
	const char *name;
	// For a failing allocation the upper four bits hold its number: 2 | 0x10 fails the first
	// attempt and 2 | 0x20 the second.
	uint8_t flags;
	// Each of these becomes one line of the input, so none may contain a line feed; it would push
	// the later lines and the data out of place.
	const char *load, *map, *region;
	std::string data;
    } cases[] = {
	{"header-float", 0, "", "-gamma 2.2 -colormap viridis -nancolor #ff0000", "0 0 2 2",
	    header + floats},
	{"rgb-shorts", 0, "", "-min {0 10 20} -max 500 -from 0 0 2 1 -to 3 4", "1 0 2 2",
	    rgbHeader + floats.substr(0, 24)},
	{"headerless-int16", 0, "-useheader 0 -width 3 -height 2 -pixeltype int16 -skip 4",
	    "-subsample 2 -average 1 -zoom 3", "0 0 3 2", floats},
	{"headerless-double", 0, "-useheader 0 -width 1 -height 6 -pixeltype double -byteorder Motorola",
	    "-nomap 1 -subsample 4", "0 1 1 6", floats + floats},
	{"headerless-uint32", 0, "-useheader 0 -width 2 -height 2 -nchan 3 -pixeltype uint32",
	    "-min 0 -max 4e9", "0 0 2 2", floats + floats},
	{"short-data", 0, "-useheader 0 -width 100 -height 100 -pixeltype float", "", "0 0 1 1",
	    floats},
	{"base64", IFACE_STRING_OBJ, "", "", "0 0 1 1", "TWFnaWM9UkFXCg=="},
	{"bad-options", 0, "-gamma 0 -width", "-zoom 0 -from 5 5", "9 9 1 1", header + floats},
	{"fail-alloc", IFACE_FAIL_ALLOC | 0x10, "", "-zoom 2", "0 0 4 3", header + floats},
	{"fail-second-alloc", IFACE_FAIL_ALLOC | 0x20, "", "-subsample 2 -average 1", "0 0 4 3",
	    header + floats},
	{"huge-zoom", 0, "", "-zoom 100000", "0 0 4 3", header + floats},
    };
    std::vector<Seed> seeds;
    for (const Case &c : cases) {
	seeds.push_back({c.name, vexfuzz::interfaceInput(c.flags, c.load, c.map, c.region, c.data)});
    }
    return seeds;
}

/* A FITS card of 80 characters. */
std::string fitsCard(const std::string &text) {
    std::string c = text;
    // Makes the card exactly 80 characters, which also cuts a longer text without notice.
    c.resize(80, ' ');
    return c;
}

/* A FITS HDU of the cards, END and data, each padded to whole blocks. */
std::string fitsHdu(const std::vector<std::string> &cards, size_t dataBytes) {
    std::string s;
    for (const std::string &c : cards) {
	s += fitsCard(c);
    }
    s += fitsCard("END");
    // Rounds up to a multiple of 2880, the FITS block size. Ten cards and END are 880 bytes and
    // become 2880, while a header already at 2880 stays as it is. Headers are filled with spaces.
    s.resize((s.size() + 2879) / 2880 * 2880, ' ');
    std::string d(dataBytes, '\x42');
    // Data are filled with zero bytes instead. Twelve bytes become a block of 2880, and no data
    // add no block, so the next HDU follows its header directly.
    d.resize((d.size() + 2879) / 2880 * 2880, '\0');
    return s + d;
}

/*
 * Headers of the four kinds other programs write, each behind the byte
 * that chooses the FITS HDU (harness of fuzz_headers: low bits less one).
 */
std::vector<Seed> headerSeeds() {
    // With one taken off, the byte 0 gives -1 for no particular HDU and the byte 2 gives HDU 1.
    // Every seed below needs one of the two in front, as the harness takes the first byte away
    // from the header.
    const std::string anyHdu(1, '\0'), hdu1(1, '\2');
    // Describes 2 * 2 * 2 shorts, the 16 bytes added to it in the list below.
    const std::string mha = "ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\nElementType = MET_SHORT\n"
	    "ElementNumberOfChannels = 1\nBinaryDataByteOrderMSB = True\nHeaderSize = -1\n"
	    "ElementSpacing = 1 1 2.5\nOffset = 0 0 0\nCompressedData = False\nElementDataFile = LOCAL\n";
    const std::string mhdList = "NDims = 3\nDimSize = 2 2 2\nElementType = MET_FLOAT\n"
	    "ElementDataFile = LIST 2D\na.raw\nb.raw\n";
    // The three numbers after the pattern are first, last and step, so it names s001.raw to
    // s003.raw, one for each of the 3 slices.
    const std::string mhdPattern = "NDims = 3\nDimSize = 2 2 3\nElementType = MET_UCHAR\n"
	    "CompressedData = True\nElementDataFile = s%03d.raw 1 3 1\n";
    const std::string envi = "ENVI\ndescription = {\n a cube}\nsamples = 3\nlines = 2\nbands = 4\n"
	    "header offset = 16\ndata type = 12\ninterleave = bil\nbyte order = 1\n"
	    "default bands = {3, 2, 1}\ndata ignore value = -9999\nband names = {a, b,\n c, d}\n"
	    "wavelength = {400, 500, 600, 700}\nwavelength units = nm\n"
	    "map info = {UTM, 1, 1, 0, 0, 30, 30, 33, North, WGS-84, units=Meters}\n";
    // The empty line ends the header, and the 48 bytes after it are 3 * 2 * 2 * 2 samples of two
    // bytes.
    const std::string nrrd = "NRRD0004\n# comment\ntype: unsigned short\ndimension: 4\n"
	    "sizes: 3 2 2 2\nkinds: RGB-color domain domain domain\nendian: big\nencoding: raw\n"
	    "space directions: none (1,0,0) (0,1,0) (0,0,2)\nspace origin: (0,0,0)\n"
	    "byte skip: -1\nkey:=value\n\n" + std::string(48, '\x11');
    // The pattern runs from 0 to 2 in steps of 1, and its last number says that each file holds
    // two dimensions: three files for the sizes 2 2 3.
    const std::string nhdr = "NRRD0005\ntype: float\ndimension: 3\nsizes: 2 2 3\nendian: little\n"
	    "encoding: gzip\nline skip: 1\nspacings: 1 1 1\nunits: \"mm\" \"mm\" \"mm\"\n"
	    "data file: s%d.raw.gz 0 2 1 2\n";
    const std::string nhdrList = "NRRD0004\ntype: int\ndimension: 3\nsizes: 2 2 2\nendian: little\n"
	    "encoding: raw\ndata file: LIST\nz0.raw\nz1.raw\n";
    const std::string fitsPrimary = fitsHdu({"SIMPLE  =                    T", "BITPIX  =                   16",
	"NAXIS   =                    2", "NAXIS1  =                    3", "NAXIS2  =                    2",
	"BZERO   =                32768", "BLANK   =               -32768", "OBJECT  = 'it''s'  / a comment",
	"CDELT1  =                  0.5", "COMMENT a comment card"}, 12);
    // Three HDUs in a row: a primary one without data, a table marked as a compressed image with 4
    // * 1 + 2 = 6 bytes, and a float image of 2 * 2 * 2 * 4 = 32 bytes. The image comes last, so a
    // reader has to step over the table's padded data to find it.
    const std::string fitsExt = fitsHdu({"SIMPLE  =                    T", "BITPIX  =                    8",
	"NAXIS   =                    0", "EXTEND  =                    T"}, 0)
	    + fitsHdu({"XTENSION= 'BINTABLE'", "BITPIX  =                    8", "NAXIS   =                    2",
		"NAXIS1  =                    4", "NAXIS2  =                    1", "PCOUNT  =                    2",
		"GCOUNT  =                    1", "ZIMAGE  =                    T"}, 6)
	    + fitsHdu({"XTENSION= 'IMAGE   '", "BITPIX  =                  -32", "NAXIS   =                    3",
		"NAXIS1  =                    2", "NAXIS2  =                    2", "NAXIS3  =                    2",
		"PCOUNT  =                    0", "GCOUNT  =                    1"}, 32);
    return {{"mha", anyHdu + mha + std::string(16, '\x01')}, {"mhd-list", anyHdu + mhdList},
	{"mhd-pattern", anyHdu + mhdPattern}, {"envi", anyHdu + envi}, {"nrrd", anyHdu + nrrd},
	{"nhdr", anyHdu + nhdr}, {"nhdr-list", anyHdu + nhdrList}, {"fits", anyHdu + fitsPrimary},
	{"fits-ext", anyHdu + fitsExt}, {"fits-hdu1", hdu1 + fitsExt}};
}

/* Empties dir of regular files, creating it first when needed. */
bool prepare(const std::string &dir) {
    // A directory left by an earlier run is fine. If the path exists but is not a directory,
    // opendir below reports it.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
	std::perror(dir.c_str());
	return false;
    }
    DIR *d = opendir(dir.c_str());
    if (!d) {
	std::perror(dir.c_str());
	return false;
    }
    while (struct dirent *e = readdir(d)) {
	// Skips "." and ".." along with hidden files. The others must go because names depend on a
	// seed's position: after a change to the lists, old files would stay beside the new ones.
	if (e->d_name[0] != '.') {
	    std::remove((dir + "/" + e->d_name).c_str());
	}
    }
    closedir(d);
    return true;
}

// Stops at the first file that cannot be written and leaves the earlier ones in place. On success
// the directory holds exactly one file a seed, apart from entries prepare leaves alone.
bool writeAll(const std::string &dir, const std::vector<Seed> &seeds) {
    if (!prepare(dir)) {
	return false;
    }
    int n = 0;
    for (const Seed &s : seeds) {
	char prefix[16];
	// The number keeps files apart even when two names become equal after replacement or cutting,
	// and it keeps a listing in the order of the seeds up to 999.
	std::snprintf(prefix, sizeof prefix, "%03d-", n++);
	std::string name = prefix;
	for (char ch : s.name) {
	    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')
		    || (ch >= '0' && ch <= '9') || ch == '-';
	    name.push_back(plain ? ch : '_');
	}
	// The cut comes from the end, so the number in front always survives.
	std::string path = dir + "/" + name.substr(0, 80);
	FILE *f = std::fopen(path.c_str(), "wb");
	// The length check covers binary data with NULs, and the result of fclose counts too, because
	// buffered bytes may fail to reach the disk only then.
	if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size()
		|| std::fclose(f) != 0) {
	    std::perror(path.c_str());
	    return false;
	}
    }
    std::printf("make_corpus: %d seeds in %s\n", n, dir.c_str());
    return true;
}

/*
 * The read of files with other programs' headers that carry their samples,
 * for fuzz_read and fuzz_read_file: MetaImage LOCAL (plain, zlib, data at
 * the end), NRRD (raw, gzip), FITS (scaled, unsigned, a cube, an extension).
 */
std::vector<Seed> foreignReadSeeds(seam::Fixture &fx) {
    // Compresses through Tcl itself and returns an empty string if that fails, which would leave a
    // seed with a header and no samples.
    auto deflate = [&fx](int format, const std::string &bytes) {
	Tcl_Obj *in = Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(bytes.data()),
		static_cast<int>(bytes.size()));
	// The new object has no owner yet. Holding a reference keeps it alive through the call until
	// the matching release below.
	Tcl_IncrRefCount(in);
	std::string out;
	if (Tcl_ZlibDeflate(fx.interp, format, in, 6, nullptr) == TCL_OK) {
	    int n = 0;
	    // These bytes belong to the interpreter's result, so they are copied before another
	    // command can replace it.
	    const unsigned char *b = Tcl_GetByteArrayFromObj(Tcl_GetObjResult(fx.interp), &n);
	    out.assign(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
	}
	Tcl_DecrRefCount(in);
	return out;
    };
    // Sized for the headers below: 3 * 2 shorts are 12 bytes, and 3 * 2 * 2 floats are 48.
    const std::string samples16(12, '\x21'), samples32(48, '\x42');
    const std::string mha = "NDims = 2\nDimSize = 3 2\nElementType = MET_SHORT\n"
	    "ElementDataFile = LOCAL\n";
    const std::string mhaZ = "NDims = 2\nDimSize = 3 2\nElementType = MET_FLOAT\n"
	    "CompressedData = True\nElementDataFile = LOCAL\n";
    // HeaderSize = -1 has the samples counted back from the end of the file. They take 3 * 2 * 2 *
    // 8 = 96 bytes, so the seven bytes of "padding" put before them must be passed over.
    const std::string mhaEnd = "NDims = 3\nDimSize = 3 2 2\nElementType = MET_LONG_LONG\n"
	    "ElementNumberOfChannels = 1\nHeaderSize = -1\nElementDataFile = LOCAL\n";
    const std::string nrrd = "NRRD0004\ntype: short\ndimension: 2\nsizes: 3 2\nendian: big\n"
	    "encoding: raw\n\n";
    const std::string nrrdGz = "NRRD0004\ntype: float\ndimension: 3\nsizes: 3 2 2\n"
	    "endian: little\nencoding: gzip\n\n";
    const std::string fitsScaled = fitsHdu({"SIMPLE  =                    T",
	"BITPIX  =                   16", "NAXIS   =                    2",
	"NAXIS1  =                    3", "NAXIS2  =                    2",
	"BSCALE  =                 0.25", "BZERO   =                 10.0",
	"BLANK   =                 8481"}, 12) + std::string(12, '\x21');
    const std::string fitsUnsigned = fitsHdu({"SIMPLE  =                    T",
	"BITPIX  =                   16", "NAXIS   =                    3",
	"NAXIS1  =                    3", "NAXIS2  =                    2", "NAXIS3  =                    2",
	"BZERO   =                32768"}, 24) + std::string(24, '\x81');
    const std::string fitsExt = fitsHdu({"SIMPLE  =                    T",
	"BITPIX  =                    8", "NAXIS   =                    0"}, 0)
	    + fitsHdu({"XTENSION= 'IMAGE   '", "BITPIX  =                   64",
		"NAXIS   =                    2", "NAXIS1  =                    2",
		"NAXIS2  =                    2", "PCOUNT  =                    0",
		"GCOUNT  =                    1"}, 32) + samples32.substr(0, 32);
    const std::pair<const char *, std::string> files[] = {
	{"foreign-mha", mha + samples16}, {"foreign-mha-zlib", mhaZ + deflate(TCL_ZLIB_FORMAT_ZLIB, std::string(24, '\x3f'))},
	{"foreign-mha-end", mhaEnd + "padding" + std::string(96, '\x05')},
	{"foreign-nrrd", nrrd + samples16}, {"foreign-nrrd-gzip", nrrdGz + deflate(TCL_ZLIB_FORMAT_GZIP, samples32)},
	{"foreign-fits-scaled", fitsScaled}, {"foreign-fits-unsigned", fitsUnsigned},
	{"foreign-fits-ext", fitsExt}};
    std::vector<Seed> seeds;
    for (const auto &f : files) {
	seeds.push_back({f.first, vexfuzz::readInput(0, whole(), "", f.second)});
	seeds.push_back({std::string(f.first) + "-plane1", vexfuzz::readInput(0, whole(), "-plane 1 -verbose 0", f.second)});
    }
    return seeds;
}

/* Inputs of vex::raw::open: layouts of every interleave and several
 * types, and steps of every operation, with and without -command. */
std::vector<Seed> openSeeds() {
    using vexfuzz::OpenLayout;
    using vexfuzz::OpenStep;
    std::string ramp;
    // 251 is prime and 97 is odd, so the bytes are all distinct and a repeat of them does not line
    // up with samples of 2, 4 or 8 bytes.
    for (int i = 0; i < 251; i++) {
	ramp.push_back(static_cast<char>(i * 97 + 5));
    }
    const uint32_t nanBits = 0x7fc00000u;
    std::string floats = ramp;
    // Bytes 40 to 43 are the eleventh float when samples start at byte 0.
    floats.replace(40, 4, reinterpret_cast<const char *>(&nanBits), 4);
    struct Case {
	const char *name;
	OpenLayout layout;
	std::vector<OpenStep> steps;
	std::string bytes;
    };
    /* flags, width, height, channels, type, depth|gap, skip, cache, nodata, bands, plane, scale */
    const OpenLayout floatPlane = {0, 63, 63, 0, 2, 0, 0, 0, 0, 0, 0, 5};
    const OpenLayout cube = {16, 40, 30, 2, 5, 0x32, 7, 1, 0, 0, 0, 0};
    const OpenLayout rgbBytes = {8 | 64, 20, 10, 2, 0, 1, 0, 2, 0, 1, 0, 1};
    const OpenLayout nodata = {32 | 2 | 4, 15, 15, 0, 6, 2, 3, 0, 100, 0, 0, 0};
    const OpenLayout onePlane = {128, 31, 15, 1, 3, 3, 0, 0, 0, 0, 2, 0};
    const OpenLayout shortFile = {0, 63, 63, 0, 7, 0, 0, 0x80, 0, 0, 0, 0};
    Case cases[] = {
	{"figures", floatPlane, {{0, 1, 0x83, 40}, {1, 7, 1, 0}, {2, 99, 0, 1}, {3, 9, 0, 7},
	    {4, 3, 2, 5}, {10, 0, 0, 0}, {8, 1, 0, 77}}, floats},
	{"maps", floatPlane, {{5, 0, 0, 0}, {5, 1, 1, 0}, {5, 3, 0, 1}, {5, 1 | 4 | 8, 0x14, 0},
	    {5, 64 | 128, 9, 3}, {5, 16, 0, 4}}, floats},
	{"overviews", floatPlane, {{6, 0, 0, 0}, {5, 1, 0, 0}, {5, 1, 2, 0}, {6, 2, 0x40, 8},
	    {5, 3, 1, 1}}, floats},
	{"cube", cube, {{0, 0, 0x80, 3}, {4, 5, 2, 5}, {7, 0, 0, 0}, {7, 6, 0, 5}, {5, 32, 0x40, 0},
	    {9, 1, 0x80, 3}, {9, 3, 0, 0}}, ramp},
	{"rgb", rgbBytes, {{5, 16, 0, 3 << 2}, {5, 1, 0, 0}, {9, 4, 0, 0}, {8, 0, 0, 0}}, ramp},
	{"nodata", nodata, {{0, 0, 0, 0}, {1, 12, 0, 0}, {2, 50, 0, 0}, {5, 1, 0, 0},
	    {7, 2, 0, 0}}, ramp},
	{"one-plane", onePlane, {{0, 0, 0, 0}, {4, 2, 4, 2}, {5, 0, 0, 0}}, ramp},
	{"short-file", shortFile, {{0, 0, 0, 0}, {5, 0, 0, 0}}, ramp},
	{"estimates", floatPlane, {{11, 0, 0, 0}, {11, 1, 0x40, 0}, {11, 2, 0x60, 0},
	    {11, 3, 0, 0}}, floats},
	{"passes", floatPlane, {{12, 0, 0, 0x40}, {12 + 16, 7, 0, 0}, {12 + 32, 50, 0, 0},
	    {12 + 48, 0, 0, 0x40}, {12 + 64, 0, 0, 0}, {12 + 80, 1, 0, 0}, {12 + 96, 0, 0, 0},
	    {12 + 112, 1, 1, 0x40}}, floats},
	{"cancel", floatPlane, {{13, 0, 0, 0}, {13 + 112, 1, 0, 0}, {13 + 96, 0, 0, 0}}, floats},
	{"destroy", cube, {{15, 0, 0, 0}}, ramp},
	{"destroy-map", floatPlane, {{15 + 112, 1, 0, 0}}, floats},
	{"truncate", floatPlane, {{0, 0, 0, 0}, {14, 100, 0, 0}, {0, 0, 0, 0}, {5, 0, 0, 0},
	    {3, 1, 1, 1}}, floats},
	{"truncate-pass", floatPlane, {{12, 128, 0, 0x80}, {12 + 112, 7, 1, 0x80},
	    {12 + 64, 0, 0, 0}}, floats},
    };
    std::vector<Seed> seeds;
    for (const Case &c : cases) {
	seeds.push_back({c.name, vexfuzz::openInput(c.layout, c.steps, c.bytes)});
    }
    /* A file with a header of its own. */
    OpenLayout headed;
    headed.flags = 1;
    std::string header = seam::header(33, 21, 1, "Intel", "BottomUp", "float");
    // Holds the 33 * 21 floats that the header claims, 2772 bytes. From here on the name hides the
    // function samples().
    std::string samples(33 * 21 * 4, '\0');
    for (size_t i = 0; i < samples.size(); i++) {
	// Repeats the 251 bytes to fill the image. Each round is shifted by three bytes against the
	// four-byte samples, so the NaN pattern falls on a whole sample only in every fourth round.
	samples[i] = floats[i % floats.size()];
    }
    seeds.push_back({"header", vexfuzz::openInput(headed, {{0, 0, 0, 0}, {5, 1, 0, 0},
	{12, 0, 0, 0}}, header + samples)});
    return seeds;
}

// The first list is taken by value so that it can be extended and returned. The second goes behind
// it, which leaves the numbers of the first list's files unchanged.
std::vector<Seed> joined(std::vector<Seed> a, const std::vector<Seed> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Returns 2 for wrong usage, 1 when a directory or file cannot be written and 0 when the whole
// corpus is there, so a build can rely on the exit code.
int main(int argc, char **argv) {
    if (argc != 2) {
	std::fprintf(stderr, "usage: make_corpus <out>\n");
	return 2;
    }
    // Tcl expects this call before an interpreter is created, so it stands ahead of the fixture.
    Tcl_FindExecutable(argv[0]);
    std::string out = argv[1];
    // Creates the last part of the path only; its parent must already exist.
    if (mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
	std::perror(out.c_str());
	return 1;
    }
    // Lives to the end of main because encode and the compression of the foreign seeds work
    // through its interpreter.
    seam::Fixture fx;
    // The chain ends at the first failure, and each directory is emptied only when its turn comes,
    // so those after a failure keep what an earlier run left in them.
    bool ok = writeAll(out + "/fuzz_read", joined(readSeeds(), foreignReadSeeds(fx)))
	    && writeAll(out + "/fuzz_read_file", joined(readSeeds(), foreignReadSeeds(fx)))
	    && writeAll(out + "/fuzz_read_base64", base64Seeds(fx))
	    && writeAll(out + "/fuzz_write", writeSeeds())
	    && writeAll(out + "/fuzz_interface", interfaceSeeds())
	    && writeAll(out + "/fuzz_headers", headerSeeds())
	    && writeAll(out + "/fuzz_open", openSeeds());
    return ok ? 0 : 1;
}
