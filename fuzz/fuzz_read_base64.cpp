/*
 * fuzz_read_base64.cpp --
 *
 *	libFuzzer target: match then read of the input through the base library's decoder.
 *	One interpreter serves the whole run; each input resets its result and
 *	the seam's stream accounting and holds its own objects and photo.
 *	The input's text (after its options line) is then decoded once with
 *	the decoder's scalar code and once with its widest vector lanes, in
 *	pieces sized from the input's first byte: every read must give the
 *	same bytes and leave the handle in the same place.
 */

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../base/base_ops.h"
#include "harness.h"
#include "process_fixture.h"

namespace {

/* Every read of text with the lanes given: result, bytes and handle, end to end. */
std::string decodeTrace(const uint8_t *text, size_t size, int lanes, int firstPiece) {
    vexbase::UseDecodeLanes(lanes);
    StreamHandle h{};
    h.mode = vexbase::STREAM_DECODE;
    h.source = reinterpret_cast<char *>(const_cast<uint8_t *>(text));
    h.count = static_cast<int>(size);
    std::string trace;
    std::vector<unsigned char> buffer(300);
    for (int i = 0;; i++) {
	int piece = 1 + (firstPiece + 37 * i) % 256;
	int n = vexbase::decodeRead(&h, buffer.data(), piece);
	int state[4] = {n, static_cast<int>(h.source - reinterpret_cast<const char *>(text)),
		h.count, h.carry};
	trace.append(reinterpret_cast<const char *>(state), sizeof state);
	trace.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(n));
	if (n == 0) {
	    break;
	}
    }
    vexbase::UseDecodeLanes(-1);
    return trace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexfuzz::runRead(vexfuzz::processFixture(), data, size, vexfuzz::SOURCE_BASE64);
    if (size > 0 && vexbase::DecodeLanesBest() != vexbase::DECODE_SCALAR) {
	/* The text after the region codes and the options line, where there is one. */
	const void *line = size > 9 ? std::memchr(data + 9, '\n', size - 9) : nullptr;
	const uint8_t *text = line ? static_cast<const uint8_t *>(line) + 1 : data;
	size_t length = size - static_cast<size_t>(text - data);
	if (decodeTrace(text, length, vexbase::DECODE_SCALAR, data[0])
		!= decodeTrace(text, length, vexbase::DecodeLanesBest(), data[0])) {
	    std::fprintf(stderr, "vexfuzz: base64 vector lanes differ from the scalar code\n");
	    std::abort();
	}
    }
    return 0;
}
