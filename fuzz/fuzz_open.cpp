/*
 * fuzz_open.cpp --
 *
 *	libFuzzer target: vex::raw::open of a file of hostile bytes and
 *	layout, each subcommand's answers checked against a load of the same
 *	file, passes run through the event loop, cancelled and destroyed, and
 *	the file cut short under them.
 */

#include <cstddef>
#include <cstdint>

#include "open_harness.h"
#include "process_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexfuzz::runOpen(vexfuzz::processFixture(), data, size);
    return 0;
}
