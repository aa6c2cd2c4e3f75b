/*
 * stream_io.cpp --
 *
 *	Byte streams over a channel, over a byte array and through the codec,
 *	and the opening of output files. Each call moves a whole run of bytes:
 *	a row is one read from the channel, never a loop per byte.
 */

#include <string.h>

#include "base_ops.h"

namespace vexbase {

/*
 *----------------------------------------------------------------------
 * OpenFileChannel --
 *	Opens a file for writing (created, truncated) with the given
 *	permissions and binary translation, so bytes reach it unchanged.
 * Results:
 *	The channel, which the caller closes; null with Tcl's message.
 *----------------------------------------------------------------------
 */
Tcl_Channel OpenFileChannel(Tcl_Interp *interp, const char *path, int permissions) {
    Tcl_Channel chan = Tcl_OpenFileChannel(interp, path, "w", permissions);
    if (chan == nullptr) {
	return nullptr;
    }
    if (Tcl_SetChannelOption(interp, chan, "-translation", "binary") != TCL_OK) {
	Tcl_Close(nullptr, chan);
	return nullptr;
    }
    return chan;
}

/*
 * Tcl fills a channel's input buffer one system call at a time, 4 KB by
 * default: for the rows of a large image that costs as much as copying the
 * samples. Reads of at least WIDE_READ_FROM bytes get a buffer of
 * WIDE_BUFFER bytes instead.
 */
static const int WIDE_READ_FROM = 4096;
static const int WIDE_BUFFER = 256 << 10;

/*
 *----------------------------------------------------------------------
 * widenChannelBuffer --
 *	Gives the channel a buffer of WIDE_BUFFER bytes ahead of a read of
 *	count bytes that large, unless its buffer is as large already.
 * Side effects:
 *	The channel's buffer size grows and stays so. Bytes already buffered
 *	stay where they are, so the stream of bytes is unchanged; the
 *	channels read here are the ones Tk opens for one image and closes.
 *----------------------------------------------------------------------
 */
static void widenChannelBuffer(Tcl_Channel chan, int count) {
    if (count >= WIDE_READ_FROM && Tcl_GetChannelBufferSize(chan) < WIDE_BUFFER) {
	Tcl_SetChannelBufferSize(chan, WIDE_BUFFER);
    }
}

/*
 *----------------------------------------------------------------------
 * readChannel --
 *	Reads count bytes from a channel. Tcl_Read on a blocking channel
 *	returns short only at the end; the loop completes the partial reads
 *	of a non-blocking one and stops when nothing more comes.
 * Results:
 *	The bytes read; fewer than count at the end or on a read error.
 *----------------------------------------------------------------------
 */
static int readChannel(Tcl_Channel chan, char *dst, int count) {
    widenChannelBuffer(chan, count);
    int done = 0;
    while (done < count) {
	int got = Tcl_Read(chan, dst + done, count - done);
	if (got <= 0) {
	    break;
	}
	done += got;
    }
    return done;
}

/*
 *----------------------------------------------------------------------
 * ReadBytes --
 *	The next count bytes of the stream, in channel, byte-array and
 *	decoding mode alike.
 * Results:
 *	The number of bytes stored at dst; fewer than count only at the end
 *	of the stream or on a read error.
 * Side effects:
 *	The handle moves past the bytes read.
 *----------------------------------------------------------------------
 */
int ReadBytes(StreamHandle *handle, char *dst, int count) {
    if (count <= 0) {
	return 0;
    }
    switch (handle->mode) {
    case STREAM_CHANNEL:
	return readChannel(reinterpret_cast<Tcl_Channel>(handle->source), dst, count);
    case STREAM_BYTES: {
	int n = handle->count < count ? handle->count : count;
	if (n <= 0) {
	    return 0;
	}
	memcpy(dst, handle->source, static_cast<size_t>(n));
	handle->source += n;
	handle->count -= n;
	return n;
    }
    case STREAM_DECODE:
	return decodeRead(handle, reinterpret_cast<unsigned char *>(dst), count);
    default:
	return 0;
    }
}

/*
 *----------------------------------------------------------------------
 * WriteBytes --
 *	Writes count bytes, in order, to a channel or into the encoder.
 * Results:
 *	The number of bytes written: count, or fewer (0 for a channel whose
 *	write failed, or an encoded text that would grow past Tcl's limit).
 *----------------------------------------------------------------------
 */
int WriteBytes(StreamHandle *handle, const char *src, int count) {
    if (count <= 0) {
	return 0;
    }
    switch (handle->mode) {
    case STREAM_CHANNEL: {
	int written = Tcl_Write(reinterpret_cast<Tcl_Channel>(handle->source), src, count);
	return written < 0 ? 0 : written;
    }
    case STREAM_ENCODE:
	return encodeWrite(handle, reinterpret_cast<const unsigned char *>(src), count);
    default:
	return 0;
    }
}

/*
 *----------------------------------------------------------------------
 * PutByte --
 *	One byte into the encoder (or a channel); STREAM_FINISH completes the
 *	encoded text, padding included.
 * Results:
 *	TCL_OK, or TCL_ERROR when the byte could not be written.
 *----------------------------------------------------------------------
 */
int PutByte(int value, StreamHandle *handle) {
    if (value == STREAM_FINISH) {
	if (handle->mode == STREAM_ENCODE) {
	    encodeFinish(handle);
	}
	return TCL_OK;
    }
    char byte = static_cast<char>(value & 0xFF);
    return WriteBytes(handle, &byte, 1) == 1 ? TCL_OK : TCL_ERROR;
}

} // namespace vexbase
