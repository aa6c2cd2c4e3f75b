/*
 * data_stream.cpp --
 *
 *	Reading a header's samples from memory or a file at any offset, the
 *	lines a header says to skip, and bounded decompression.
 */

#include "data_stream.h"

#include <cstring>
#include <vector>

namespace vexraw {

// Positions past the end are not an error in memory: they give 0 bytes, and a request that crosses
// the end is cut short, so with size 10, offset 8 and n 4 the result is 2.
int64_t DataStream::read(uint64_t offset, void *buf, size_t n) const {
    if (bytes) {
	if (offset >= size) {
	    return 0;
	}
	const size_t k = size - offset < n ? static_cast<size_t>(size - offset) : n;
	std::memcpy(buf, bytes + offset, k);
	return static_cast<int64_t>(k);
    }
    // Every channel read seeks first, so calls don't depend on where an earlier read or handleAt
    // left the channel.
    if (Tcl_Seek(chan, static_cast<Tcl_WideInt>(origin + offset), SEEK_SET) < 0) {
	return -1;
    }
    // The count already done is ignored because Tcl_Read moves the channel on by itself.
    return readChunks(buf, n, [&](size_t, char *dst, int want) {
	return Tcl_Read(chan, dst, want);
    });
}

void DataStream::handleAt(uint64_t offset, StreamHandle *handle) const {
    if (bytes) {
	// An offset past the end is clamped to it, giving a handle with a count of 0 and keeping the
	// subtraction below from wrapping.
	const uint64_t at = offset < size ? offset : size;
	handle->source = reinterpret_cast<char *>(const_cast<unsigned char *>(bytes + at));
	handle->count = static_cast<int>(size - at);
	handle->mode = STREAM_BYTES;
    } else {
	Tcl_Seek(chan, static_cast<Tcl_WideInt>(origin + offset), SEEK_SET);
	handle->source = reinterpret_cast<char *>(chan);
	handle->mode = STREAM_CHANNEL;
    }
}

Tcl_Channel openDataFile(Tcl_Interp *interp, const std::string &path, uint64_t *size) {
    Tcl_Channel chan = Tcl_OpenFileChannel(nullptr, path.c_str(), "r", 0);
    if (chan == nullptr) {
	return nullptr;
    }
    // Without binary translation Tcl would convert line ends and characters, and offsets would no
    // longer match the file's bytes.
    Tcl_SetChannelOption(interp, chan, "-translation", "binary");
    const Tcl_WideInt end = Tcl_Seek(chan, 0, SEEK_END);
    *size = end > 0 ? static_cast<uint64_t>(end) : 0;
    Tcl_Seek(chan, 0, SEEK_SET);
    return chan;
}

// A count of 0 reads nothing and gives from itself. *at is set only on success.
bool skipLines(const DataStream &s, uint64_t from, uint64_t count, uint64_t *at) {
    std::vector<unsigned char> chunk(STREAM_CHUNK);
    uint64_t pos = from, left = count;
    while (left > 0) {
	const int64_t got = s.read(pos, chunk.data(), STREAM_CHUNK);
	if (got <= 0) {
	    return false;
	}
	int64_t i = 0;
	// The scan stops just past the last newline wanted, so pos advances by i, not by got: for
	// "a\nbc" and a count of 1, i ends at 2.
	for (; i < got && left > 0; i++) {
	    if (chunk[static_cast<size_t>(i)] == '\n') {
		left--;
	    }
	}
	pos += static_cast<uint64_t>(i);
    }
    *at = pos;
    return true;
}

bool inflateBounded(Tcl_Interp *interp, const DataStream &s, Compression compression,
	uint64_t start, uint64_t claim, uint64_t keepFrom, uint64_t keepBytes,
	unsigned char *keep, std::string *why) {
    const std::string what = compression == Compression::GZIP ? "gzip" : "zlib";
    Tcl_ZlibStream z;
    if (Tcl_ZlibStreamInit(interp, TCL_ZLIB_STREAM_INFLATE,
		compression == Compression::GZIP ? TCL_ZLIB_FORMAT_GZIP : TCL_ZLIB_FORMAT_ZLIB, 0,
		nullptr, &z) != TCL_OK) {
	*why = "cannot decode " + what + " data: " + Tcl_GetString(Tcl_GetObjResult(interp));
	return false;
    }
    /* The stream and the object decoded into go on every way out. */
    Tcl_Obj *got = Tcl_NewObj();
    Tcl_IncrRefCount(got);
    struct Release {
	Tcl_ZlibStream z;
	Tcl_Obj *got;
	~Release() {
	    Tcl_ZlibStreamClose(z);
	    Tcl_DecrRefCount(got);
	}
    } release{z, got};
    // Tcl leaves its reason in the interpreter's result, which is copied into *why here.
    auto damaged = [&]() {
	*why = "the " + what + " data are damaged: " + Tcl_GetString(Tcl_GetObjResult(interp));
	return false;
    };
    std::vector<unsigned char> in(STREAM_CHUNK);
    uint64_t readAt = start, decoded = 0;
    bool inputDone = false;
    while (!Tcl_ZlibStreamEof(z)) {
	/* At most one byte beyond the claim is asked for: any is a refusal. */
	const uint64_t want64 = claim + 1 - decoded;
	const int want = want64 < STREAM_CHUNK ? static_cast<int>(want64)
		: static_cast<int>(STREAM_CHUNK);
	// Tcl_ZlibStreamGet appends to the object, so it is emptied first; otherwise earlier bytes
	// would be counted again.
	Tcl_SetByteArrayLength(got, 0);
	if (Tcl_ZlibStreamGet(z, got, want) != TCL_OK) {
	    return damaged();
	}
	int n = 0;
	const unsigned char *bytes = Tcl_GetByteArrayFromObj(got, &n);
	if (n > 0) {
	    if (decoded + static_cast<uint64_t>(n) > claim) {
		*why = "the " + what + " data decode to more than the " + std::to_string(claim)
			+ " bytes the header gives";
		return false;
	    }
	    // Copies the overlap of this piece with the kept range. With keepFrom 10, keepBytes 5,
	    // decoded 8 and n 4, lo is 10 and hi 12: two bytes go from bytes + 2 to keep + 0.
	    const uint64_t lo = decoded > keepFrom ? decoded : keepFrom;
	    const uint64_t end = decoded + static_cast<uint64_t>(n), keepEnd = keepFrom + keepBytes;
	    const uint64_t hi = end < keepEnd ? end : keepEnd;
	    if (lo < hi) {
		std::memcpy(keep + (lo - keepFrom), bytes + (lo - decoded), static_cast<size_t>(hi - lo));
	    }
	    decoded = end;
	    // Pending output is drained before more input is fed.
	    continue;
	}
	// No output and no input left: the loop would otherwise never end on a truncated stream.
	if (inputDone) {
	    break;
	}
	const int64_t r = s.read(readAt, in.data(), STREAM_CHUNK);
	if (r < 0) {
	    *why = std::string("cannot read the data: ") + Tcl_ErrnoMsg(Tcl_GetErrno());
	    return false;
	}
	readAt += static_cast<uint64_t>(r);
	inputDone = r == 0 || readAt >= s.size;
	Tcl_Obj *chunk = Tcl_NewByteArrayObj(in.data(), static_cast<int>(r));
	Tcl_IncrRefCount(chunk);
	const int put = Tcl_ZlibStreamPut(z, chunk, inputDone ? TCL_ZLIB_FINALIZE : TCL_ZLIB_NO_FLUSH);
	Tcl_DecrRefCount(chunk);
	if (put != TCL_OK) {
	    return damaged();
	}
    }
    if (decoded < claim) {
	*why = "the " + what + " data end after " + std::to_string(decoded) + " of the "
		+ std::to_string(claim) + " bytes the header gives";
	return false;
    }
    return true;
}

} // namespace vexraw
