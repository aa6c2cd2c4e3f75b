/*
 * data_stream.h --
 *
 *	The stream of bytes a header's samples are in, read at any offset:
 *	bytes in memory, or a file channel read by seeking. And the decoding
 *	of a zlib or gzip stream from it through Tcl's own zlib, bounded by
 *	the size the header gives.
 */

#ifndef VEXRAW_DATA_STREAM_H
#define VEXRAW_DATA_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <tcl.h>

#include "../base/vexbase.h"
#include "../description/image_layout.h"

namespace vexraw {

/* Bytes read or decoded at a time. */
constexpr size_t STREAM_CHUNK = 1 << 16;

/*
 * readChunks --
 *	Fills n bytes of buf by part(done, dst, want) calls of at most
 *	STREAM_CHUNK bytes each (a Tcl read takes an int), stopping at the
 *	first short one. Result: the bytes read, or -1 where a part failed.
 */
template <class Part>
int64_t readChunks(void *buf, size_t n, Part part) {
    size_t done = 0;
    while (done < n) {
	const size_t want = n - done < STREAM_CHUNK ? n - done : STREAM_CHUNK;
	const int got = part(done, static_cast<char *>(buf) + done, static_cast<int>(want));
	if (got < 0) {
	    return -1;
	}
	done += static_cast<size_t>(got);
	if (static_cast<size_t>(got) < want) {
	    break;
	}
    }
    return static_cast<int64_t>(done);
}

struct DataStream {
    const unsigned char *bytes = nullptr;  /* in memory, size of them */
    uint64_t size = 0;
    Tcl_Channel chan = nullptr;            /* else a file channel */
    uint64_t origin = 0;                   /* the channel's position of byte 0 */
    std::string name;                      /* for the messages: the file */

    /* Up to n bytes at offset into buf; the bytes read, -1 on a failed read. */
    int64_t read(uint64_t offset, void *buf, size_t n) const;
    /* Points the handle at byte offset, as a stream the reader takes. */
    void handleAt(uint64_t offset, StreamHandle *handle) const;
};

/* A binary channel of a file and its size in *size, or null (no message). */
Tcl_Channel openDataFile(Tcl_Interp *interp, const std::string &path, uint64_t *size);

/*
 * The offset after count text lines from offset from, into *at. Returns
 * false when the stream ends first.
 */
bool skipLines(const DataStream &s, uint64_t from, uint64_t count, uint64_t *at);

/*
 * inflateBounded --
 *
 *	Decodes the compressed stream (ZLIB or GZIP) that starts at offset
 *	start, keeping decoded bytes [keepFrom, keepFrom + keepBytes) in
 *	keep. A stream that decodes to more than claim bytes is refused after
 *	at most a chunk beyond the claim has been decoded, so that memory and
 *	work stay bounded by the claim; one that decodes to fewer, or is
 *	damaged, is refused too. Returns true, or false with *why (a message
 *	naming neither file nor key).
 */
bool inflateBounded(Tcl_Interp *interp, const DataStream &s, Compression compression,
	uint64_t start, uint64_t claim, uint64_t keepFrom, uint64_t keepBytes,
	unsigned char *keep, std::string *why);

} // namespace vexraw

#endif
