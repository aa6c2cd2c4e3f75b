/*
 * fuzz_interface.cpp --
 *
 *	libFuzzer target: vex::raw::load -data of hostile bytes and options,
 *	then every subcommand of the kept image, map with hostile options into
 *	a seam photo, and destroy.
 */

#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "process_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexfuzz::runInterface(vexfuzz::processFixture(), data, size);
    return 0;
}
