/*
 * cut_load_test.cpp --
 *
 *	vex::raw::load and the format's read of a file cut short by another
 *	process while its pieces are read, in the seam's plain interpreter:
 *	reads on other threads may have passed the new end before the cut,
 *	yet the message gives the rows the file holds, the same on any number
 *	of threads.
 */

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "../../interface/interface.h"
#include "../../reader/common_read.h"
#include "../../reader/read_tuning.h"
#include "../seam/seam.h"
#include "temp_file.h"

namespace {

/* The default tuning with at most threads threads, as VEX_THREADS sets it. */
struct ThreadsScope {
    explicit ThreadsScope(int threads) {
	vexraw::setReadTuning(nullptr);
	vexraw::ReadTuning t = vexraw::currentReadTuning();
	t.threads = threads;
	vexraw::setReadTuning(&t);
    }
    ~ThreadsScope() { vexraw::setReadTuning(nullptr); }
};

/*
 * A 2048 x 1100 float image (8.6 MiB of samples: eight threads), cut to
 * 77 rows and 123 bytes once 2 MiB (256 rows) have been read: the bands
 * read until then, most of them past the new end, came whole (at most one
 * a thread was still reading, so that most bands come after the cut and
 * the load fails on any timing), and the first band found short lies
 * beyond them. On every thread count the message is that of the file as
 * it is, which a read of the cut file from the start gives too.
 */
TEST(CutLoad, AFileCutWhileItsBandsAreReadReportsTheRowsItHolds) {
    const int width = 2048, height = 1100;
    const std::string header = "Magic=RAW\nWidth=" + std::to_string(width) + "\nHeight="
	    + std::to_string(height)
	    + "\nNumChan=1\nByteOrder=Intel\nScanOrder=TopDown\nPixelType=float\n";
    const std::string samples(static_cast<size_t>(width) * height * 4, '\x01');
    TempFile file(header + samples);
    const long long rowBytes = width * 4;
    const std::string expected = "RAW handler: Unexpected end of image data: 77 of 1100 rows "
	    "read, 123 of 8192 bytes of the next row";
    for (int threads : {1, 2, 8}) {
	ThreadsScope tuning(threads);
	seam::Fixture fx;
	ASSERT_EQ(vexraw::CreateInterfaceCommands(fx.interp), TCL_OK);
	fx.io.cutAfterPositional = 2LL << 20;
	fx.io.cutTo = 77 * rowBytes + 123;
	Tcl_SetVar(fx.interp, "path", file.path.c_str(), 0);
	EXPECT_EQ(Tcl_EvalEx(fx.interp, "vex::raw::load $path", -1, 0), TCL_ERROR);
	EXPECT_EQ(fx.result(), expected) << threads << " threads";
	EXPECT_GE(fx.io.positionalBytes, 2LL << 20) << "the cut came before the reads reached it";
	EXPECT_STREQ(Tcl_GetVar(fx.interp, "errorCode", 0), "VEXRAW TRUNCATED");
    }
    /* The cut file read from the start: the same message. */
    TempFile cut(header + samples.substr(0, 77 * rowBytes + 123));
    seam::Fixture fx;
    ASSERT_EQ(vexraw::CreateInterfaceCommands(fx.interp), TCL_OK);
    Tcl_SetVar(fx.interp, "path", cut.path.c_str(), 0);
    EXPECT_EQ(Tcl_EvalEx(fx.interp, "vex::raw::load $path", -1, 0), TCL_ERROR);
    EXPECT_EQ(fx.result(), expected);
}

/*
 * The format's read of the same file, cut the same way while its measuring
 * pass reads it (the photo then untouched), or its mapping pass under a
 * given range (the rows put before the cut stay): the message of the cut
 * file on every thread count.
 */
TEST(CutRead, AFileCutWhileItIsReadReportsTheRowsItHolds) {
    const int width = 2048, height = 1100;
    const std::string data = seam::header(width, height, 1, "Intel", "TopDown", "float")
	    + std::string(static_cast<size_t>(width) * height * 4, '\x01');
    for (const char *format : {"raw", "raw -min 0 -max 1"}) {
	for (int threads : {1, 2, 8}) {
	    ThreadsScope tuning(threads);
	    seam::Fixture fx;
	    seam::Photo photo;
	    StreamHandle h = fx.channel(data);
	    fx.io.cutAfterPositional = 2LL << 20;
	    fx.io.cutTo = 77LL * width * 4 + 123;
	    vexraw::FormatOpts opts;
	    ASSERT_EQ(vexraw::ParseFormatOpts(fx.interp, fx.obj(format), &opts), TCL_OK);
	    EXPECT_EQ(vexraw::CommonRead(fx.interp, &h, "f.raw", &opts, photo.handle(), 0, 0,
			      width, height, 0, 0),
		    TCL_ERROR);
	    EXPECT_EQ(fx.result(), "RAW handler: Unexpected end of image data: 77 of 1100 rows "
				   "read, 123 of 8192 bytes of the next row")
		    << format << ", " << threads << " threads";
	    if (std::string(format) == "raw") {
		EXPECT_TRUE(photo.expands.empty() && photo.puts.empty()) << threads << " threads";
	    }
	}
    }
}

} // namespace
