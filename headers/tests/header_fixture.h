// Helpers of the header parsers' tests: a parse of bytes in memory.

#ifndef VEXRAW_HEADER_FIXTURE_H
#define VEXRAW_HEADER_FIXTURE_H

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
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
    int hdu = -1;
};

inline void PrintTo(const BadCase &c, std::ostream *os) {
    *os << c.name;
}

// The name of a case as a test name: letters and digits, the rest as _.
inline std::string caseName(const ::testing::TestParamInfo<BadCase> &info) {
    std::string n;
    for (const char *p = info.param.name; *p; p++) {
	n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return n;
}

// The error of a damaged header of the kind: exactly the case's key and message.
inline void expectError(vexraw::HeaderKind kind, const BadCase &c) {
    const Result r = parse(kind, c.bytes, c.hdu);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.kind, kind);
    EXPECT_EQ(r.error.key, c.key);
    EXPECT_EQ(r.error.message, c.message);
}

/*
 * One named test per damaged-header class: DAMAGED_HEADERS(Suite, kind,
 * cases) after "const BadCase cases[] = {...}" at namespace scope.
 */
#define DAMAGED_HEADERS(suite, kind, cases)                                     \
    class suite : public ::testing::TestWithParam<headertest::BadCase> {};      \
    TEST_P(suite, GivesItsError) { headertest::expectError(kind, GetParam()); } \
    INSTANTIATE_TEST_SUITE_P(Class, suite, ::testing::ValuesIn(cases), headertest::caseName)

} // namespace headertest

#endif
