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
    size_t rowBytes;     /* rowSamples * sampleBytes; fits an int */
    size_t imageBytes;   /* rowBytes * height; fits MAX_BUFFER_BYTES */
};

/*
 * The layout of the image a descriptor describes. Returns TCL_OK, or
 * TCL_ERROR with "Image too large (...)" when a row exceeds what one
 * read can take or the image what one buffer can hold.
 */
int sizeSampleLayout(Tcl_Interp *interp, const RawDescriptor &desc, SampleLayout *layout);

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

} // namespace vexraw

#endif
