/*
 * sample_layout.h --
 *
 *	The stored layout of one image's samples, its size checks, and the
 *	messages of an image that cannot be held or of data that end early.
 */

#ifndef VEXRAW_SAMPLE_LAYOUT_H
#define VEXRAW_SAMPLE_LAYOUT_H

#include <cstddef>

#include <tcl.h>

#include "../description/raw_header.h"

namespace vexraw {

/* The stored layout of an image's samples. */
struct SampleLayout {
    int width, height, nChans, pixelType;
    int sampleBytes;
    bool swapBytes;      /* the stored byte order is not the host's */
    size_t pixelBytes;   /* nChans * sampleBytes */
    size_t rowSamples;   /* width * nChans */
    size_t rowBytes;     /* rowSamples * sampleBytes; fits an int but for wideRows */
    size_t imageBytes;   /* rowBytes * height; fits MAX_BUFFER_BYTES where held */
};

/*
 * The layout of the image a descriptor describes. Returns TCL_OK, or
 * TCL_ERROR with "Image too large (...)" when a row exceeds what one
 * read can take or the image what one buffer can hold. A reader that
 * never holds the whole image (held false: positional reads of a file)
 * needs the image to fit the bytes a file can span only; wideRows (a
 * stored plane whose rows are read a channel's segment at a time) lets
 * its rows too be as long as that.
 */
int sizeSampleLayout(Tcl_Interp *interp, const RawDescriptor &desc, SampleLayout *layout,
	bool held = true, bool wideRows = false);

/*
 * Appends "RAW handler: <what> (width ..., height ..., channels ...,
 * pixel type ...)" and sets the errorCode VEXRAW errorClass.
 */
void appendImageError(Tcl_Interp *interp, const SampleLayout &layout, const char *errorClass,
	const char *what);

/*
 * Appends the message of a stream that ended (or failed) in row rowsRead
 * of height, after got bytes of a row of rowBytes.
 */
void appendShortRead(Tcl_Interp *interp, int rowsRead, int height, int got, size_t rowBytes);

/*
 * Appends the message of data that end after length bytes of samples (or
 * whose read failed there, errorCode set to the errno of the failure):
 * the rows they hold in full and the bytes of the next.
 */
void appendDataEnd(Tcl_Interp *interp, const SampleLayout &layout, long long length,
	int errorCode);

} // namespace vexraw

#endif
