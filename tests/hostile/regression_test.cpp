/*
 * regression_test.cpp --
 *
 *	Inputs that once broke a fuzz target, each run through the target's
 *	own body (fuzz/harness.h) with its checks reported as test failures
 *	instead of an abort.
 */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../fuzz/harness.h"
#include "broken_checks.h"
#include "../seam/seam.h"

namespace {

class FuzzRegression : public BrokenChecks {
  protected:
    void read(const std::string &input, vexfuzz::ReadSource source) {
	vexfuzz::runRead(fx, reinterpret_cast<const uint8_t *>(input.data()), input.size(),
		source);
    }
};

/*
 * A 4 by 3 image asked for from (1, 0) with a width of INT_MAX, to be put
 * at (1, 0): the put's area then ends beyond the int range, and the seam's
 * photo overflowed computing its far edge (undefined behaviour, caught by
 * UBSan in fuzz_read_base64). Tk never asks for such an area (its width
 * stops at the image's edge); the harness now keeps the far edge within
 * the int range, and the reader clips the region in 64 bits.
 */
TEST_F(FuzzRegression, ObjReadAreaEndingBeyondIntRange) {
    vexfuzz::RegionCodes region;
    region.srcX = 1;
    region.width = vexfuzz::CODE_INT_MAX16;
    region.height = 1;
    region.destX = 1;
    const std::string text = "TWFnaWM9UkFXCldpZHRoPTQKSGVpZ2h0PTMKTnVtQ2hhbj0xCkJ5dGVPcmRlcj1JbnRl"
	    "bApTY2FuT3JkZXI9VG9wRG93bgpQaXhlbFR5cGU9Ynl0ZQoFKk90mb7jCC1Sd5w=";
    read(vexfuzz::readInput(vexfuzz::READ_STRING_OBJ, region, "", text), vexfuzz::SOURCE_BASE64);
    EXPECT_TRUE(failures.empty()) << report();
}

} // namespace
