/*
 * fuzz_read.cpp --
 *
 *	libFuzzer target: match then read of the input as plain bytes (-uuencode 0).
 *	One interpreter serves the whole run; each input resets its result and
 *	the seam's stream accounting and holds its own objects and photo.
 */

#include <cstddef>
#include <cstdint>

#include "harness.h"

namespace {

seam::Fixture &fixture() {
    /* Never destroyed: it lives as long as the process, reachable. */
    static seam::Fixture *fx = new seam::Fixture();
    return *fx;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    Tcl_FindExecutable((*argv)[0]);
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexfuzz::runRead(fixture(), data, size, false);
    return 0;
}
