/*
 * sample_source.h --
 *
 *	Where a read takes its stored samples from once the header is behind
 *	the handle: the bytes where they lie in memory (a byte array, or the
 *	buffer a stream of unknown length was loaded into), or a plain file
 *	by positional reads. Either can be read twice and on several threads,
 *	so that the range is measured in one pass and the samples are mapped
 *	in a second without a whole-image buffer.
 */

#ifndef VEXRAW_SAMPLE_SOURCE_H
#define VEXRAW_SAMPLE_SOURCE_H

#include <cstddef>

#include <tcl.h>

#include "../base/vexbase.h"
#include "../description/owned_block.h"
#include "plane_view.h"
#include "sample_layout.h"

namespace vexraw {
class ReadBuffer;
}

namespace vexraw {

struct SampleSource {
    const SampleLayout *lay;    /* the shown image's layout */
    const unsigned char *bytes; /* the first sample, in memory; null: positional */
    StreamAccess access;        /* readAt, when bytes is null */
    size_t rowGap;              /* positional: rows of a region whose gap is at
				 * most this many bytes come in one read */
    uint64_t start = 0;         /* positional: the bytes before the shown image */
    const PlaneView *view = nullptr;  /* the shown samples are gathered by it */
    const PlaneView *nodata = nullptr; /* float samples equal to its value are
				 * fetched as NaN */
};

/* Where the data ended: length bytes of samples had, and the errno of a
 * read that failed there (0 at a plain end). */
struct DataEnd {
    long long length;
    int error;
};

/* Rows fetched: the first at base, each pitch bytes after the last. */
struct Fetched {
    const unsigned char *base;
    size_t pitch;
};

/*
 * fetchRows --
 *
 *	Fetches stored rows row .. row + rows - 1, pixels pixel .. pixel +
 *	pixels - 1 of each, in host byte order: where they lie, when the
 *	source holds them in memory in host order at the alignment of their
 *	samples; otherwise copied or read into scratch (fetchScratchBytes
 *	bytes at least) and swapped there. Rows of a file closer than the
 *	source's rowGap come in one read with the bytes between them, and
 *	so with the stored row pitch. A gathered view reads a stored row
 *	segment into segment (viewSegmentBytes), or, where that is null, into
 *	scratch after the rows. Makes no Tcl call.
 *
 *	Returns true, or false with *end set when the data end (or a read
 *	fails) before the last of those bytes.
 */
bool fetchRows(const SampleSource &src, size_t row, size_t rows, size_t pixel, size_t pixels,
	unsigned char *scratch, Fetched *out, DataEnd *end, unsigned char *segment = nullptr);

/* Whether fetchRows reads rows of pixels pixels each in one read with
 * the bytes between them. */
inline bool readsAcrossGaps(const SampleSource &src, size_t rows, size_t pixels) {
    const size_t span = pixels * src.lay->pixelBytes;
    return !src.bytes && !src.view && rows > 1 && span < src.lay->rowBytes
	    && src.lay->rowBytes - span <= src.rowGap;
}

/* The bytes of one stored row segment of pixels pixels that a gathered
 * view reads (all of a pixel's channels, or one channel's); 0 without one. */
inline size_t viewSegmentBytes(const SampleSource &src, size_t pixels) {
    if (!src.view) {
	return 0;
    }
    const size_t sample = static_cast<size_t>(src.lay->sampleBytes);
    return src.view->interleave == Interleave::PIXEL
	    ? pixels * static_cast<size_t>(src.view->storedChans) * sample : pixels * sample;
}

/* The scratch bytes fetchRows needs for rows rows of pixels pixels: a
 * gathered view also holds one stored row segment after the shown samples. */
inline size_t fetchScratchBytes(const SampleSource &src, size_t rows, size_t pixels) {
    const size_t span = pixels * src.lay->pixelBytes;
    if (src.view) {
	return rows * span + viewSegmentBytes(src, pixels);
    }
    return readsAcrossGaps(src, rows, pixels) ? (rows - 1) * src.lay->rowBytes + span
					      : rows * span;
}

/*
 * dataEndNow --
 *
 *	Where the data of a positional source end, once reads of its pieces
 *	have come short, earliest the first of them in the data: a read that
 *	failed there (its errno set) stands; a plain end is the lesser of it
 *	and the length the handle reports now. A file cut short by another
 *	process while its pieces are read (on several threads, or one) has had
 *	pieces past its new end read whole before the cut, so that the first
 *	piece found short may lie beyond it; its length now gives the rows it
 *	holds, as a read of the cut file from the start finds them.
 */
DataEnd dataEndNow(StreamHandle *handle, const DataEnd &earliest);

/*
 * loadStream --
 *
 *	Reads the samples of a stream whose length is not known exactly (a
 *	pipe, a stacked channel, base64 text) into a buffer that block owns,
 *	and makes src a memory source over it. The buffer is taken whole when
 *	bound (the most the stream can hold, or -1) covers the image, which
 *	the data then nearly fill; otherwise it starts small and doubles as
 *	data arrive, within a row too, so that a header claiming more than
 *	comes costs no more memory than the data that came. hugePages: the
 *	kernel is advised to back a large buffer with huge pages. A whole
 *	buffer small enough for a block the thread keeps (kept, when not
 *	null) is one, so that a loop of small reads costs no page faults.
 *
 *	Returns TCL_OK, or TCL_ERROR with the message of a stream that ends
 *	early or of memory that cannot be had.
 */
int loadStream(Tcl_Interp *interp, StreamHandle *handle, const SampleLayout &lay,
	long long bound, bool hugePages, OwnedBlock &block, ReadBuffer *kept, SampleSource *src);

/*
 * refuseShortData --
 *
 *	Refuses samples that access, described at the first of them, knows
 *	to end before the image's last row, before any buffer is taken for
 *	them: with the message a read that ran out would give, the bytes
 *	counted through a small buffer where their length is only a bound
 *	(base64 text). Every reader of the samples refuses such data here, so
 *	that they are refused for their length, not for the memory their
 *	layout claims.
 *
 *	Returns TCL_OK when the data may hold the image (also when their
 *	length is not known), or TCL_ERROR with the message and errorCode.
 */
int refuseShortData(Tcl_Interp *interp, StreamHandle *handle, const RawDescriptor &desc,
	const SampleLayout &lay, const StreamAccess &access);

/*
 * countStream --
 *
 *	The bytes a stream still yields, counted by reading them through a
 *	small buffer: the exact end of data whose length is known only as a
 *	bound below what the image needs, found without holding them.
 */
long long countStream(StreamHandle *handle);

} // namespace vexraw

#endif
