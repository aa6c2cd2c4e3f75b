/*
 * stream_access.cpp --
 *
 *	What a reading handle can tell of the bytes it has still to yield,
 *	and a way past them: for a reader that takes its data in two passes
 *	or on several threads, where a plain stream can only be read once,
 *	front to back, on the interpreter's thread.
 */

#include <errno.h>
#include <string.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "base_ops.h"

namespace vexbase {

namespace {

/*
 *----------------------------------------------------------------------
 * preadAt --
 *	StreamAccess readAt of a plain file: pread on its descriptor, from
 *	the handle's file position on, repeated until count bytes or the end.
 * Results:
 *	The bytes read, or -1 with errno set by the failed call.
 *----------------------------------------------------------------------
 */
#if !defined(_WIN32)
int preadAt(const StreamAccess *access, Tcl_WideInt offset, char *dst, int count) {
    int done = 0;
    while (done < count) {
	ssize_t n = pread(access->fd, dst + done, static_cast<size_t>(count - done),
		static_cast<off_t>(access->origin + offset + done));
	if (n < 0) {
	    if (errno == EINTR) {
		continue;
	    }
	    return -1;
	}
	if (n == 0) {
	    break;
	}
	done += static_cast<int>(n);
    }
    return done;
}
#endif

/*
 *----------------------------------------------------------------------
 * optionIs --
 *	True when the channel's option has exactly the given value, or
 *	(the input side of a two-sided option) a list that begins with it.
 *----------------------------------------------------------------------
 */
bool optionIs(Tcl_Channel chan, const char *option, const char *value) {
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    bool same = false;
    if (Tcl_GetChannelOption(nullptr, chan, option, &ds) == TCL_OK) {
	int count = 0;
	const char **words = nullptr;
	const char *text = Tcl_DStringValue(&ds);
	same = strcmp(text, value) == 0
		|| (Tcl_SplitList(nullptr, text, &count, &words) == TCL_OK && count >= 1
			&& strcmp(words[0], value) == 0);
	if (words != nullptr) {
	    Tcl_Free(reinterpret_cast<char *>(words));
	}
    }
    Tcl_DStringFree(&ds);
    return same;
}

/*
 *----------------------------------------------------------------------
 * describeChannel --
 *	Fills in the length and readAt of a plain file channel: Tcl's own
 *	file type, with nothing stacked above or below it, over a regular
 *	file, passing bytes unchanged (binary translation). The length comes
 *	from the file's size and the channel's position, which counts the
 *	bytes Tcl has buffered but not handed out. Other channels are left
 *	with an unknown length.
 *----------------------------------------------------------------------
 */
void describeChannel(Tcl_Channel chan, StreamAccess *access) {
#if !defined(_WIN32)
    const Tcl_ChannelType *type = Tcl_GetChannelType(chan);
    if (type == nullptr || type->typeName == nullptr || strcmp(type->typeName, "file") != 0
	    || Tcl_GetTopChannel(chan) != chan || Tcl_GetStackedChannel(chan) != nullptr) {
	return;
    }
    ClientData handle = nullptr;
    if (Tcl_GetChannelHandle(chan, TCL_READABLE, &handle) != TCL_OK) {
	return;
    }
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
	return;
    }
    if (!optionIs(chan, "-encoding", "binary") || !optionIs(chan, "-translation", "lf")
	    || !optionIs(chan, "-eofchar", "")) {
	return;
    }
    const Tcl_WideInt position = Tcl_Tell(chan);
    if (position < 0) {
	return;
    }
    const Tcl_WideInt size = static_cast<Tcl_WideInt>(st.st_size);
    access->length = size > position ? size - position : 0;
    access->exact = 1;
    access->readAt = preadAt;
    access->origin = position;
    access->fd = fd;
#else
    (void)chan;
    (void)access;
#endif
}

} // namespace

/*
 *----------------------------------------------------------------------
 * DescribeStream --
 *	What the handle has still to yield: a byte array its bytes and
 *	length, a decoded text the most its characters can give, a plain
 *	file its length and positional reads; anything else an unknown
 *	length.
 * Results:
 *	TCL_OK.
 *----------------------------------------------------------------------
 */
int DescribeStream(StreamHandle *handle, StreamAccess *access) {
    memset(access, 0, sizeof *access);
    access->length = -1;
    access->fd = -1;
    switch (handle->mode) {
    case STREAM_BYTES:
	access->length = handle->count > 0 ? handle->count : 0;
	access->exact = 1;
	access->bytes = handle->source;
	break;
    case STREAM_DECODE:
	access->length = decodeBound(handle);
	break;
    case STREAM_CHANNEL:
	describeChannel(reinterpret_cast<Tcl_Channel>(handle->source), access);
	break;
    default:
	break;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * SkipBytes --
 *	Moves the handle past count bytes: a byte array's pointer, a
 *	seekable channel's position (bounded by the file's size, as a read
 *	would stop at its end); anything else by reading the bytes.
 * Results:
 *	The bytes passed.
 *----------------------------------------------------------------------
 */
Tcl_WideInt SkipBytes(StreamHandle *handle, Tcl_WideInt count) {
    if (count <= 0) {
	return 0;
    }
    if (handle->mode == STREAM_BYTES) {
	const Tcl_WideInt n = count < handle->count ? count : handle->count;
	handle->source += n;
	handle->count -= static_cast<int>(n);
	return n;
    }
    if (handle->mode == STREAM_CHANNEL) {
	StreamAccess access;
	DescribeStream(handle, &access);
	if (access.readAt != nullptr) {
	    const Tcl_WideInt n = count < access.length ? count : access.length;
	    Tcl_Seek(reinterpret_cast<Tcl_Channel>(handle->source), n, SEEK_CUR);
	    return n;
	}
    }
    char scratch[4096];
    Tcl_WideInt done = 0;
    while (done < count) {
	const Tcl_WideInt want = count - done < Tcl_WideInt(sizeof scratch)
		? count - done : Tcl_WideInt(sizeof scratch);
	const int got = ReadBytes(handle, scratch, static_cast<int>(want));
	if (got <= 0) {
	    break;
	}
	done += got;
    }
    return done;
}

} // namespace vexbase
