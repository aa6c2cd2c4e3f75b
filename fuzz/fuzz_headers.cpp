/*
 * fuzz_headers.cpp --
 *
 *	libFuzzer target: the parsers of the MetaImage, ENVI, NRRD and FITS
 *	headers and the content detection, over the input in memory. The
 *	first byte chooses the FITS HDU asked for (its low three bits less
 *	one: -1 to 6); the rest is the file. Every parser is run on every
 *	input, whatever the detection says, and what must hold is checked:
 *	an error names its kind, a key and a message; a layout is of the
 *	parser's kind, its sizes positive and within 64 bits, its bands and
 *	slice files consistent, and the header's bytes within the input.
 */

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../headers/byte_source.h"
#include "../headers/foreign_header.h"
#include "../headers/header_detect.h"
#include "../headers/header_limits.h"
#include "../headers/header_text.h"

using namespace vexraw;

namespace {

[[noreturn]] void broken(HeaderKind kind, const char *what) {
    std::fprintf(stderr, "vexfuzz: %s header: %s\n", headerKindText(kind), what);
    std::abort();
}

void check(HeaderKind kind, const uint8_t *data, size_t size, int hdu) {
    MemorySource source(data, size);
    HeaderRequest request;
    request.hdu = hdu;
    ParsedHeader p;
    HeaderError e;
    if (!parseForeignHeader(kind, source, request, &p, &e)) {
	if (e.kind != kind || e.key.empty() || e.message.empty()) {
	    broken(kind, "an error without its kind, key or message");
	}
	return;
    }
    const ImageLayout &l = p.layout;
    uint64_t bytes = 0;
    if (l.kind != kind) {
	broken(kind, "a layout of another kind");
    }
    if (!layoutBytes(l, &bytes) || !checkedAdd64(bytes, l.dataOffset, &bytes)) {
	broken(kind, "sizes not positive or beyond 64 bits");
    }
    if (l.pixelType < PIXEL_FLOAT || l.pixelType > PIXEL_UINT64) {
	broken(kind, "an unknown pixel type");
    }
    if (l.flipSignBit && kind != HeaderKind::FITS) {
	broken(kind, "an inverted top bit outside FITS");
    }
    for (int b : l.defaultBands) {
	if (b < 0 || b >= l.nchan) {
	    broken(kind, "a default band outside the channels");
	}
    }
    if (!l.sliceFiles.empty() && static_cast<int64_t>(l.sliceFiles.size()) != l.depth) {
	broken(kind, "slice files other than one per plane");
    }
    if (p.headerBytes > size) {
	broken(kind, "a header longer than the input");
    }
    if (p.attached && (!l.dataFile.empty() || !l.sliceFiles.empty())) {
	broken(kind, "attached data that name a data file");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
	return 0;
    }
    const int hdu = (data[0] & 7) - 1;
    data++;
    size--;
    if (detectHeaderKind(data, size) != detectHeaderKind(data, size < DETECT_BYTES ? size : DETECT_BYTES)) {
	broken(HeaderKind::NONE, "the detection looked past its first bytes");
    }
    for (HeaderKind kind : {HeaderKind::METAIMAGE, HeaderKind::ENVI, HeaderKind::NRRD, HeaderKind::FITS}) {
	check(kind, data, size, hdu);
    }
    return 0;
}
