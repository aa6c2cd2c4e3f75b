/*
 * header_dump.cpp --
 *
 *	Test tool: prints what the header parsers read of a file as one JSON
 *	object, for the tests that compare it with other programs' readers.
 *
 *	Usage: header_dump ?-hdu N? FILE
 *	The kind is told by the file's content. Exit status 0 whether or not
 *	the header parses (the JSON says which); 2 when the file cannot be
 *	opened.
 */

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../foreign_header.h"
#include "../header_detect.h"
#include "../header_limits.h"

using namespace vexraw;

namespace {

std::string quote(const std::string &s) {
    std::string q = "\"";
    for (unsigned char c : s) {
	if (c == '"' || c == '\\') {
	    q += '\\';
	    q += static_cast<char>(c);
	} else if (c < 0x20 || c >= 0x7F) {
	    char buf[8];
	    std::snprintf(buf, sizeof buf, "\\u%04x", c);
	    q += buf;
	} else {
	    q += static_cast<char>(c);
	}
    }
    return q + "\"";
}

// NaN and the infinities are spelled as Python's json module reads them; strict JSON has no such
// numbers.
std::string number(double v) {
    if (std::isnan(v)) {
	return "NaN";
    }
    if (std::isinf(v)) {
	return v > 0 ? "Infinity" : "-Infinity";
    }
    char buf[40];
    // 17 significant digits are enough for a double to read back unchanged: 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

/* A no-data value: a whole one in all its digits, which JSON keeps exactly. */
std::string nodataNumber(const NodataValue &v) {
    // A double holds whole numbers exactly only up to 2^53, so larger 64-bit values would change
    // if they went through number(). When negative is set, the bits are read as signed: 64 one
    // bits print as -1.
    if (v.whole) {
	return v.negative ? std::to_string(static_cast<int64_t>(v.bits)) : std::to_string(v.bits);
    }
    return number(v.number);
}

// The callback must return finished JSON text as a std::string, since its result is joined as it
// stands. An empty vector gives [].
template <typename T, typename F>
std::string list(const std::vector<T> &items, F each) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); i++) {
	s += (i ? ", " : "") + each(items[i]);
    }
    return s + "]";
}

const char *compressionText(Compression c) {
    return c == Compression::GZIP ? "gzip" : c == Compression::ZLIB ? "zlib" : "none";
}

} // namespace

int main(int argc, char **argv) {
    HeaderRequest request;
    int arg = 1;
    // The option counts only with exactly four arguments; otherwise arg stays 1 and the check
    // below accepts a lone FILE.
    if (argc == 4 && std::strcmp(argv[1], "-hdu") == 0) {
	request.hdu = std::atoi(argv[2]);
	arg = 3;
    }
    if (arg != argc - 1) {
	std::fprintf(stderr, "usage: header_dump ?-hdu N? FILE\n");
	return 2;
    }
    const int fd = open(argv[arg], O_RDONLY);
    if (fd < 0) {
	std::perror(argv[arg]);
	return 2;
    }
    FileSource source(fd);
    unsigned char head[DETECT_BYTES];
    const int64_t got = source.read(0, head, sizeof head);
    // A failed read returns a negative count, which as size_t would be huge; it becomes 0 bytes
    // here. The length also keeps the detector off the part of head that a short file leaves
    // unset.
    const HeaderKind kind = detectHeaderKind(head, got > 0 ? static_cast<size_t>(got) : 0);
    ParsedHeader p;
    HeaderError e;
    // The parser reads through source, so the descriptor stays open until it returns. The output
    // below needs p and e only.
    const bool ok = parseForeignHeader(kind, source, request, &p, &e);
    close(fd);
    if (!ok) {
	std::printf("{\"ok\": false, \"kind\": %s, \"key\": %s, \"message\": %s}\n",
		quote(headerKindText(e.kind)).c_str(), quote(e.key).c_str(), quote(e.message).c_str());
	return 0;
    }
    const ImageLayout &l = p.layout;
    auto str = [](const std::string &s) { return quote(s); };
    auto num = [](double v) { return number(v); };
    // The temporary strings behind the c_str() calls live until the end of the whole printf
    // statement. The casts match %llu and %lld whatever type the platform uses for 64-bit
    // integers.
    std::printf("{\"ok\": true, \"kind\": %s, \"headerBytes\": %llu, \"attached\": %s,\n",
	    quote(headerKindText(l.kind)).c_str(), static_cast<unsigned long long>(p.headerBytes),
	    p.attached ? "true" : "false");
    std::printf(" \"width\": %lld, \"height\": %lld, \"depth\": %lld, \"nchan\": %lld,\n",
	    static_cast<long long>(l.width), static_cast<long long>(l.height),
	    static_cast<long long>(l.depth), static_cast<long long>(l.nchan));
    std::printf(" \"pixelType\": %s, \"byteOrder\": %s, \"scanOrder\": %s, \"interleave\": %s,\n",
	    quote(pixelTypeText(l.pixelType)).c_str(), quote(byteOrderText(l.byteOrder)).c_str(),
	    quote(scanOrderText(l.scanOrder)).c_str(), quote(interleaveText(l.interleave)).c_str());
    std::printf(" \"dataFile\": %s, \"sliceFiles\": %s, \"compression\": %s,\n",
	    quote(l.dataFile).c_str(), list(l.sliceFiles, str).c_str(),
	    quote(compressionText(l.compression)).c_str());
    std::printf(" \"lineSkip\": %llu, \"dataOffset\": %llu, \"dataAtEnd\": %s, \"planeGap\": %llu,\n",
	    static_cast<unsigned long long>(l.lineSkip), static_cast<unsigned long long>(l.dataOffset),
	    l.dataAtEnd ? "true" : "false", static_cast<unsigned long long>(l.planeGap));
    // nodata is printed even when hasNodata is false, so a reader of the JSON must look at
    // hasNodata first.
    std::printf(" \"bzero\": %s, \"bscale\": %s, \"flipSignBit\": %s, \"hasNodata\": %s, \"nodata\": %s,\n",
	    number(l.bzero).c_str(), number(l.bscale).c_str(), l.flipSignBit ? "true" : "false",
	    l.hasNodata ? "true" : "false", nodataNumber(l.nodata).c_str());
    std::printf(" \"defaultBands\": %s, \"spacing\": %s, \"origin\": %s, \"units\": %s,\n",
	    list(l.defaultBands, [](int b) { return std::to_string(b); }).c_str(),
	    list(l.spacing, num).c_str(), list(l.origin, num).c_str(), list(l.units, str).c_str());
    std::printf(" \"bandNames\": %s, \"wavelengths\": %s, \"wavelengthUnits\": %s,\n",
	    list(l.bandNames, str).c_str(), list(l.wavelengths, num).c_str(),
	    quote(l.wavelengthUnits).c_str());
    // The fields are an array of pairs, not an object, which keeps their order and any repeated
    // key.
    std::printf(" \"fields\": %s}\n",
	    list(l.fields, [](const std::pair<std::string, std::string> &f) {
		return "[" + quote(f.first) + ", " + quote(f.second) + "]";
	    }).c_str());
    return 0;
}
