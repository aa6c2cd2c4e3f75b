// Helpers of the header parsers' tests: a parse of bytes in memory.

#ifndef VEXRAW_HEADER_FIXTURE_H
#define VEXRAW_HEADER_FIXTURE_H

#include <string>
#include <vector>

#include "../byte_source.h"
#include "../foreign_header.h"

namespace headertest {

struct Result {
    bool ok = false;
    vexraw::ParsedHeader parsed;
    vexraw::HeaderError error;
    const vexraw::ImageLayout &layout() const { return parsed.layout; }
};

inline Result parse(vexraw::HeaderKind kind, const std::string &bytes, int hdu = -1) {
    Result r;
    vexraw::MemorySource source(bytes.data(), bytes.size());
    vexraw::HeaderRequest request;
    request.hdu = hdu;
    r.ok = vexraw::parseForeignHeader(kind, source, request, &r.parsed, &r.error);
    return r;
}

// A malformed header and the error it must give.
struct BadCase {
    const char *name;
    std::string bytes;
    const char *key;
    std::string message;
};

} // namespace headertest

#endif
