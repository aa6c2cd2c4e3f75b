/*
 * fuzz_read_file.cpp --
 *
 *	libFuzzer target: match then read of the input's data as a plain
 *	file channel (held in memory), as Tk reads -file: the positional
 *	passes of the reader, on up to four threads.
 *	One interpreter serves the whole run; each input resets its result and
 *	the seam's stream accounting and holds its own objects and photo.
 */

#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "process_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexfuzz::runRead(vexfuzz::processFixture(), data, size, vexfuzz::SOURCE_FILE);
    return 0;
}
