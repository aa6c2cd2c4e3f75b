/*
 * sample_writer.h --
 *
 *	The data of a save: the saved samples, in the order, byte order, row
 *	order and sign convention that the header chose, handed to a sink a
 *	row at a time, with no Tcl, so that it can be tested alone.
 */

#ifndef VEXRAW_SAMPLE_WRITER_H
#define VEXRAW_SAMPLE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "saved_image.h"

namespace vexraw {

/* Where the saved samples come from. */
class SavedRows {
  public:
    virtual ~SavedRows() = default;
    /*
     * Row y (0 at the top) of plane k: width pixels of nchan channels
     * together, in the host's byte order. It stays valid until the next
     * call.
     */
    virtual const char *row(int64_t plane, int64_t y) = 0;
};

/* Takes n bytes of data; false stops the write. */
typedef std::function<bool(const char *bytes, size_t n)> DataSink;

/*
 * The data's bytes: planes x rows x row bytes, padded to the encoding's
 * block. False when they exceed what a file may hold.
 */
bool savedDataBytes(const SavedImage &img, const SampleEncoding &enc, uint64_t *bytes);

/*
 * Encodes every sample of img, read from rows, into sink. Returns 0, 1
 * when the sink stopped it, or 2 when an output row cannot be had
 * (beyond the buffer limit or out of memory).
 */
int writeSavedSamples(const SavedImage &img, const SampleEncoding &enc, SavedRows &rows,
	const DataSink &sink);

} // namespace vexraw

#endif
