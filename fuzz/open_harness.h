/*
 * open_harness.h --
 *
 *	The body of the fuzz target of vex::raw::open: a file made of the
 *	input's bytes in a private temporary folder, opened with a layout and
 *	a cache the input chooses, and a short list of subcommands run on it,
 *	each beside the same subcommand of a load of the same file, whose
 *	answers the opened image must give (figures, values, samples, saved
 *	files and mapped pixels, from the file or from an overview). Passes
 *	with -command run through the event loop to their end, are cancelled
 *	or their image destroyed under them; the file may be cut short
 *	between two subcommands or during a pass, after which any error is
 *	fine and only a crash, a hang or a broken result convention is not.
 */

#ifndef VEXRAW_FUZZ_OPEN_HARNESS_H
#define VEXRAW_FUZZ_OPEN_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/seam/seam.h"

namespace vexfuzz {

/* Flag bits of an open input's first byte. */
enum OpenFlags : uint8_t {
    OPEN_HEADER = 1,      /* The bytes carry their own header: no layout options. */
    OPEN_BIG = 2,         /* -byteorder Motorola (else Intel). */
    OPEN_BOTTOM_UP = 4,   /* -scanorder BottomUp. */
    OPEN_INTERLEAVE = 24, /* Two bits: pixel, line, band, pixel. */
    OPEN_NODATA = 32,     /* -nodata, the value of the nodata code. */
    OPEN_BANDS = 64,      /* -bands from the bands code. */
    OPEN_PLANE = 128,     /* -plane from the plane code: one plane kept. */
};

/* The layout part of an open input: twelve bytes. */
struct OpenLayout {
    uint8_t flags = 0;
    uint8_t width = 7, height = 5;   /* (code % 64) + 1 each, scaled below */
    uint8_t channels = 0;            /* (code % 5) + 1 */
    uint8_t type = 0;                /* byte short float double int8 int16 int32 uint32 */
    uint8_t depth = 0;               /* (low nibble % 4) + 1; high nibble: the gap */
    uint8_t skip = 0;
    uint8_t cache = 0;               /* -cache (code % 3) + 1; bit 7: the bytes kept as
				      * they are, not repeated to fill the layout */
    uint8_t nodata = 0;
    uint8_t bands = 0;               /* bits 0-1: 1, 3 or 4 bands; the rest their channels */
    uint8_t plane = 0;
    uint8_t scale = 0;               /* bits 0-1: width × 1, 4, 16; bits 2-3: height × the same */
};

/* One subcommand: an operation and three argument bytes. */
struct OpenStep {
    uint8_t op = 0, a = 0, b = 0, c = 0;
};

/* The operations of a step (its op byte modulo OPEN_OPS). */
enum OpenOp : uint8_t {
    OP_STATS, OP_HISTOGRAM, OP_PERCENTILE, OP_VALUE, OP_PROFILE, OP_MAP, OP_OVERVIEWS,
    OP_PROJECT, OP_SAMPLES, OP_SAVE, OP_ZSCALE, OP_ESTIMATE, OP_BACKGROUND, OP_CANCEL,
    OP_TRUNCATE, OP_DESTROY, OPEN_OPS
};

/* An open input: the layout, the count of steps, the steps, the bytes. */
std::string openInput(const OpenLayout &layout, const std::vector<OpenStep> &steps,
	const std::string &bytes);

/*
 * Runs one open input (see above). Every broken promise goes to the
 * failure hook of harness.h.
 */
void runOpen(seam::Fixture &fx, const uint8_t *data, size_t size);

} // namespace vexfuzz

#endif
