/*
 * fuzz_read_base64.cpp --
 *
 *	libFuzzer target: match then read of the input through the base library's decoder.
 *	One interpreter serves the whole run; each input resets its result and
 *	the seam's stream accounting and holds its own objects and photo.
 */

#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "process_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexfuzz::runRead(vexfuzz::processFixture(), data, size, vexfuzz::SOURCE_BASE64);
    return 0;
}
