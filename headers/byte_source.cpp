/*
 * byte_source.cpp --
 *
 *	The byte sources over memory and over a file descriptor.
 */

#include "byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexraw {

/*
 *----------------------------------------------------------------------
 * MemorySource::read --
 *	Copies the bytes from offset on, at most n; none past the end.
 *----------------------------------------------------------------------
 */
int64_t MemorySource::read(uint64_t offset, void *buf, size_t n) {
    if (offset >= n_) {
	return 0;
    }
    const size_t take = n < n_ - offset ? n : static_cast<size_t>(n_ - offset);
    std::memcpy(buf, bytes_ + offset, take);
    return static_cast<int64_t>(take);
}

/*
 *----------------------------------------------------------------------
 * FileSource::read --
 *	pread until n bytes, the end of the file or an error; interrupted
 *	calls are repeated. Returns the bytes read or -1 on an error.
 *----------------------------------------------------------------------
 */
int64_t FileSource::read(uint64_t offset, void *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
	if (offset + got > static_cast<uint64_t>(INT64_MAX)) {
	    break;
	}
	const ssize_t r = pread(fd_, static_cast<char *>(buf) + got, n - got,
		static_cast<off_t>(offset + got));
	if (r < 0) {
	    if (errno == EINTR) {
		continue;
	    }
	    return -1;
	}
	if (r == 0) {
	    break;
	}
	got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

/*
 *----------------------------------------------------------------------
 * FileSource::size --
 *	The size of a regular file; -1 for a pipe, a device or an error.
 *----------------------------------------------------------------------
 */
int64_t FileSource::size() const {
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
	return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

} // namespace vexraw
