/*
 * interface_test.cpp --
 *
 *	The Tcl interface against hostile input and repetition, in the seam's
 *	plain interpreter: load and destroy in a loop with every buffer given
 *	back, and inputs of the interface's fuzz target run through its own
 *	body, its checks reported as test failures.
 */

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../fuzz/harness.h"
#include "broken_checks.h"
#include "../../interface/display_hooks.h"
#include "../../interface/interface.h"
#include "../seam/seam.h"

namespace {

class InterfaceTest : public BrokenChecks {
  protected:
    void SetUp() override {
	BrokenChecks::SetUp();
	ASSERT_EQ(vexraw::CreateInterfaceCommands(fx.interp), TCL_OK);
    }
    void run(uint8_t flags, const std::string &load, const std::string &map,
	    const std::string &region, const std::string &data) {
	const std::string input = vexfuzz::interfaceInput(flags, load, map, region, data);
	vexfuzz::runInterface(fx, reinterpret_cast<const uint8_t *>(input.data()), input.size());
    }
    /* Evaluates a script; its result code. */
    int eval(const std::string &script) {
	return Tcl_EvalEx(fx.interp, script.c_str(), -1, TCL_EVAL_GLOBAL);
    }
};

std::string floatBytes(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
	const float v = static_cast<float>(i % 17) - 3.5f;
	s.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    return s;
}

/*
 * Load and destroy, over and over, of every layout kind: each load's
 * buffer is given back by destroy (or by rename to nothing), so that the
 * Tcl_Alloc count returns to zero and the live figure never grows.
 */
TEST_F(InterfaceTest, LoadDestroyLoopGivesEveryBufferBack) {
    Tcl_Obj *bytes = Tcl_NewByteArrayObj(
	    reinterpret_cast<const unsigned char *>(floatBytes(64 * 48 * 3).data()), 64 * 48 * 3 * 4);
    Tcl_SetVar2Ex(fx.interp, "bytes", nullptr, bytes, 0);
    const char *layouts[] = {
	"-useheader 0 -width 64 -height 48 -pixeltype float",
	"-useheader 0 -width 64 -height 48 -nchan 3 -pixeltype float -scanorder BottomUp",
	"-useheader 0 -width 32 -height 48 -nchan 3 -pixeltype double -byteorder Motorola",
	"-useheader 0 -width 64 -height 96 -pixeltype int16 -skip 0",
	"-useheader 0 -width 64 -height 48 -nchan 3 -pixeltype uint32",
	"-useheader 0 -width 128 -height 48 -pixeltype short",
    };
    vexfuzz::SysAllocScope scope;
    for (int round = 0; round < 50; round++) {
	for (const char *layout : layouts) {
	    const std::string script = std::string("set d [vex::raw::load -data $bytes ") + layout
		    + "]; $d stats; $d percentile 50; $d samples -region {1 1 5 5}; "
		    + (round % 2 ? "$d destroy" : "rename $d {}");
	    ASSERT_EQ(eval(script), TCL_OK) << layout << ": " << fx.result();
	}
	ASSERT_EQ(scope.stats().live, 0) << "round " << round;
    }
    EXPECT_EQ(scope.stats().taken, 50 * 6);
    /* A load that fails, at the allocation or at the data's end, takes nothing for good. */
    scope.failAttempt(1);
    EXPECT_EQ(eval("vex::raw::load -data $bytes -useheader 0 -width 64 -height 48"), TCL_ERROR);
    EXPECT_EQ(fx.result(), "RAW handler: Not enough memory for the image (width 64, height 48, "
	    "channels 1, pixel type byte)");
    EXPECT_EQ(eval("vex::raw::load -data $bytes -useheader 0 -width 64 -height 4800"), TCL_ERROR);
    EXPECT_EQ(scope.stats().live, 0);
}

/*
 * $d save of every header kind, of channels kept by pixel, line and band,
 * over and over: every buffer of a save is given back, the files are the
 * sizes the headers say, and a refused save takes nothing.
 */
TEST_F(InterfaceTest, SaveOfEveryKindGivesEveryBufferBack) {
    char dir[] = "/tmp/vexraw-save-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Tcl_SetVar2Ex(fx.interp, "dir", nullptr, Tcl_NewStringObj(dir, -1), 0);
    Tcl_Obj *bytes = Tcl_NewByteArrayObj(
	    reinterpret_cast<const unsigned char *>(floatBytes(8 * 6 * 3 * 2).data()), 8 * 6 * 3 * 2 * 4);
    Tcl_SetVar2Ex(fx.interp, "bytes", nullptr, bytes, 0);
    const char *names[] = {"a.mha", "a.mhd", "a.nrrd", "a.nhdr", "a.hdr", "a.fits"};
    vexfuzz::SysAllocScope scope;
    for (const char *interleave : {"pixel", "line", "band"}) {
	const std::string load = std::string("set d [vex::raw::load -data $bytes -useheader 0 "
		"-width 8 -height 6 -depth 2 -nchan 3 -pixeltype float -interleave ") + interleave
		+ "]; ";
	for (const char *name : names) {
	    const std::string script = load + "set f [$d save $dir/" + name
		    + " -region {1 1 7 5}]; $d destroy; set f";
	    ASSERT_EQ(eval(script), TCL_OK) << interleave << " " << name << ": " << fx.result();
	}
	ASSERT_EQ(eval(load + "catch {$d save $dir/x.raw}; $d destroy"), TCL_OK);
	ASSERT_EQ(scope.stats().live, 0) << interleave;
    }
    ASSERT_EQ(eval("list [file size $dir/a.raw] [file size $dir/a.img] [file size $dir/a.fits] "
	    "[file exists $dir/x.raw]"), TCL_OK);
    EXPECT_EQ(fx.result(), "576 576 5760 0");
    EXPECT_EQ(eval("file delete -force $dir"), TCL_OK);
}

/* The interface's own fuzz body on inputs that reach each subcommand. */
TEST_F(InterfaceTest, HostileInputsKeepTheirPromises) {
    const std::string header = "Magic=RAW\nWidth=4\nHeight=3\nNumChan=1\nByteOrder=Intel\n"
	    "ScanOrder=BottomUp\nPixelType=float\n";
    run(0, "", "-gamma 2.2 -colormap viridis -nancolor #ff0000", "0 0 2 2", header + floatBytes(12));
    run(0, "", "-zoom 100000", "0 0 4 3", header + floatBytes(12));
    run(0, "", "-subsample 3 -average 1 -zoom 2 -from 3 2 0 0 -to 5 5", "0 0 4 3",
	    header + floatBytes(12));
    run(0, "-useheader 0 -width 3 -height 2 -nchan 3 -pixeltype double -skip 3", "-min {1 2 3}",
	    "2 1 3 2", std::string(3, 'x') + floatBytes(36));
    run(vexfuzz::IFACE_FAIL_ALLOC | 0x20, "", "-subsample 2 -average 1", "0 0 4 3",
	    header + floatBytes(12));
    run(vexfuzz::IFACE_FAIL_ALLOC | 0x30, "", "-gamma 3 -zoom 2", "0 0 4 3",
	    header + floatBytes(12));
    run(0, "-useheader 0 -width 2147483647 -height 2147483647 -nchan 3 -pixeltype double", "",
	    "0 0 1 1", floatBytes(4));
    run(vexfuzz::IFACE_STRING_OBJ, "{", "{", "{", header);
    run(0, "-useheader 0 -width 1 -height 1", "-from 0 0 1 1 -subsample 2147483647 -zoom 2147483647",
	    "0 0 1 1", "z");
    EXPECT_TRUE(failures.empty()) << report();
}

} // namespace
