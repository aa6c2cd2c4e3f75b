/*
 * fuzz_write.cpp --
 *
 *	libFuzzer target: write of a block drawn from the input, then the read back.
 *	One interpreter serves the whole run; each input resets its result and
 *	the seam's stream accounting and holds its own objects and photo.
 */

#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "process_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexfuzz::runWrite(vexfuzz::processFixture(), data, size);
    return 0;
}
