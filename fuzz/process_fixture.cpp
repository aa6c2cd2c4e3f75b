/*
 * process_fixture.cpp --
 *
 *	libFuzzer's initialisation, shared by every target: names the
 *	executable to Tcl and makes the process's fixture.
 */

#include "process_fixture.h"

namespace vexfuzz {

seam::Fixture &processFixture() {
    static seam::Fixture *fx = new seam::Fixture();
    return *fx;
}

} // namespace vexfuzz

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    Tcl_FindExecutable((*argv)[0]);
    vexfuzz::processFixture();
    return 0;
}
