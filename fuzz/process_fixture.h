/*
 * process_fixture.h --
 *
 *	The one interpreter and seam table that serve a whole fuzzing run.
 */

#ifndef VEXRAW_FUZZ_PROCESS_FIXTURE_H
#define VEXRAW_FUZZ_PROCESS_FIXTURE_H

#include "../tests/seam/seam.h"

namespace vexfuzz {

/* Made by LLVMFuzzerInitialize, never destroyed: it lives as long as the
 * process and stays reachable, so the leak check passes it over. */
seam::Fixture &processFixture();

} // namespace vexfuzz

#endif
