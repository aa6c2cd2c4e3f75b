/*
 * file_replace.cpp --
 *
 *	Replacing a file by a complete new one. A write straight into the
 *	target would truncate it first, so a full disk, a file size limit or a
 *	killed process would leave part of an image where a good one was. The
 *	new file is made in the target's own directory, so that the rename that
 *	ends the write stays on one file system and is atomic.
 */

#include "file_replace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../basecall/base_binding.h"

namespace vexraw {

int (*replaceRenameProc)(const char *from, const char *to) = ::rename;

namespace {

/* As the kernel does: a chain of links longer than this is a loop. */
const int MAX_LINK_HOPS = 40;
/* Names tried before giving up on a new file beside the target. */
const int MAX_NAME_TRIES = 100;
/* Bytes of the target's name kept in the new file's name, below NAME_MAX. */
const size_t NAME_KEPT = 200;

/*
 *----------------------------------------------------------------------
 * directoryOf --
 *	The directory part of a path: "." for a bare name, "/" for a name
 *	in the root.
 *----------------------------------------------------------------------
 */
std::string directoryOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
	return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

/*
 *----------------------------------------------------------------------
 * followLinks --
 *	Follows path through symbolic links to the name of what they point
 *	at, which may not exist yet.
 * Results:
 *	That name, with *st from lstat and *errPtr 0, or lstat's errno
 *	(ENOENT: no such file yet), or ELOOP.
 *----------------------------------------------------------------------
 */
std::string followLinks(std::string path, struct stat *st, int *errPtr) {
    for (int hop = 0;; hop++) {
	if (lstat(path.c_str(), st) != 0) {
	    *errPtr = errno;
	    return path;
	}
	if (!S_ISLNK(st->st_mode)) {
	    *errPtr = 0;
	    return path;
	}
	if (hop == MAX_LINK_HOPS) {
	    *errPtr = ELOOP;
	    return path;
	}
	char link[PATH_MAX];
	ssize_t n = readlink(path.c_str(), link, sizeof(link));
	if (n <= 0 || n == (ssize_t)sizeof(link)) {
	    *errPtr = n < 0 ? errno : ENAMETOOLONG;
	    return path;
	}
	std::string to(link, (size_t)n);
	path = to[0] == '/' ? to : directoryOf(path) + "/" + to;
    }
}

/*
 *----------------------------------------------------------------------
 * tempName --
 *	A name for the new file beside target: "." and the target's name
 *	(its first NAME_KEPT bytes) with six letters after it, different at
 *	each call, so that it is hidden and never taken for an image.
 *----------------------------------------------------------------------
 */
std::string tempName(const std::string &target) {
    static std::atomic<uint64_t> calls{0};
    static const char letters[] =
	    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = ((uint64_t)now.tv_nsec << 20) ^ (uint64_t)now.tv_sec
	    ^ ((uint64_t)getpid() << 40) ^ (++calls * 0x9E3779B97F4A7C15ull);
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = "." + target.substr(dir.size()).substr(0, NAME_KEPT) + ".";
    for (int i = 0; i < 6; i++) {
	x ^= x >> 29;
	x *= 0xBF58476D1CE4E5B9ull;
	name += letters[x % 62];
    }
    return dir + name;
}

/*
 *----------------------------------------------------------------------
 * createBeside --
 *	Creates the new file beside target, exclusively: with the mode,
 *	owner and group of *existing when it is given, else with 0644 less
 *	the umask.
 * Results:
 *	The descriptor with *tempPtr set, or -1 with *errPtr: errno of the
 *	creation, or of a mode or owner that could not be given (the file
 *	then removed again).
 *----------------------------------------------------------------------
 */
int createBeside(const std::string &target, const struct stat *existing,
	std::string *tempPtr, int *errPtr) {
    int fd = -1;
    for (int i = 0; i < MAX_NAME_TRIES && fd < 0; i++) {
	*tempPtr = tempName(target);
	fd = open(tempPtr->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
		existing ? 0600 : 0644);
	if (fd < 0 && errno != EEXIST) {
	    break;
	}
    }
    if (fd < 0) {
	*errPtr = errno;
	return -1;
    }
    if (existing == nullptr) {
	return fd;
    }
    /* The owner first: a change of owner clears the set-user-ID bits. */
    struct stat mine;
    if (fstat(fd, &mine) != 0
	    || ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid)
		    && fchown(fd, existing->st_uid, existing->st_gid) != 0)
	    || fchmod(fd, existing->st_mode & 07777) != 0) {
	*errPtr = errno;
	close(fd);
	unlink(tempPtr->c_str());
	return -1;
    }
    return fd;
}

/*
 *----------------------------------------------------------------------
 * mayWrite --
 *	Whether this process may write the file at path, asked of the
 *	system (modes, ownership, an immutable flag, a read-only mount), so
 *	that a new file never takes the place of one that an in-place write
 *	would be refused.
 *----------------------------------------------------------------------
 */
bool mayWrite(const std::string &path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

/*
 *----------------------------------------------------------------------
 * openInPlace --
 *	Opens fileName itself for writing, as every write did before the
 *	files were replaced. Returns TCL_OK, or TCL_ERROR with Tcl's message.
 *----------------------------------------------------------------------
 */
int openInPlace(Tcl_Interp *interp, const char *fileName, FileReplace *file) {
    file->chan = OpenFileChannel(interp, fileName, 0644);
    return file->chan ? TCL_OK : TCL_ERROR;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * SetWriteError --
 *	Reports a failed write of fileName: the result becomes `error writing
 *	"fileName": reason`, in Tcl's words for the POSIX error err (EIO when
 *	err is 0: a write that came back short without a reason).
 * Side effects:
 *	The interpreter result and errorCode (Tcl's POSIX list) are
 *	replaced; errno is err.
 *----------------------------------------------------------------------
 */
void SetWriteError(Tcl_Interp *interp, const char *fileName, int err) {
    Tcl_SetErrno(err != 0 ? err : EIO);
    const char *reason = Tcl_PosixError(interp);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("error writing \"%s\": %s", fileName, reason));
}

/*
 *----------------------------------------------------------------------
 * BeginFileReplace --
 *	Opens the file that a write of fileName goes to: a new file beside
 *	the file that fileName names (a symbolic link followed), with that
 *	file's permission bits, owner and group, or 0644 less the umask. It
 *	writes in place (created or truncated, permissions 0644) where no
 *	new file can take the target's place unchanged: a target that is not
 *	a regular file, has more than one link, or whose owner cannot be
 *	kept; a directory where no file can be made; a file system other
 *	than the native one.
 * Results:
 *	TCL_OK with file->chan open for writing, binary; TCL_ERROR with a
 *	message and errorCode: Tcl's own for a file that cannot be opened in
 *	place, `error writing "fileName": reason` with a POSIX errorCode when
 *	the new file cannot be made for lack of space (writing in place then
 *	would cost the existing file).
 * Side effects:
 *	A new hidden file in the target's directory, or the target created
 *	or truncated.
 *----------------------------------------------------------------------
 */
int BeginFileReplace(Tcl_Interp *interp, const char *fileName, FileReplace *file) {
    *file = FileReplace();
    Tcl_Obj *pathObj = Tcl_NewStringObj(fileName, -1);
    Tcl_IncrRefCount(pathObj);
    const char *native = static_cast<const char *>(Tcl_FSGetNativePath(pathObj));
    std::string path = native ? native : "";
    Tcl_DecrRefCount(pathObj);
    if (path.empty()) {
	return openInPlace(interp, fileName, file);
    }

    struct stat st;
    int err;
    std::string target = followLinks(path, &st, &err);
    const struct stat *existing = nullptr;
    if (err == 0) {
	if (!S_ISREG(st.st_mode) || st.st_nlink > 1 || !mayWrite(target)) {
	    return openInPlace(interp, fileName, file);
	}
	existing = &st;
    } else if (err != ENOENT) {
	return openInPlace(interp, fileName, file);
    }

    std::string temp;
    int fd = createBeside(target, existing, &temp, &err);
    if (fd < 0) {
	if (err == ENOSPC || err == EDQUOT) {
	    SetWriteError(interp, fileName, err);
	    return TCL_ERROR;
	}
	return openInPlace(interp, fileName, file);
    }
    Tcl_Channel chan = Tcl_MakeFileChannel(reinterpret_cast<ClientData>((intptr_t)fd),
	    TCL_WRITABLE);
    if (chan == nullptr
	    || Tcl_SetChannelOption(nullptr, chan, "-translation", "binary") != TCL_OK) {
	if (chan != nullptr) {
	    Tcl_Close(nullptr, chan);
	} else {
	    close(fd);
	}
	unlink(temp.c_str());
	return openInPlace(interp, fileName, file);
    }
    file->chan = chan;
    file->temp = temp;
    file->target = target;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * FinishFileReplace --
 *	Ends a write begun by BeginFileReplace. After a successful write
 *	(written is TCL_OK) the channel is flushed and closed and the new
 *	file renamed over the target; otherwise, and whenever one of those
 *	steps fails, the new file is removed and the target is as it was.
 *	Like Tk's own writers it does not sync: the guarantee is that a
 *	failed write changes nothing, not that a system crash keeps the file.
 * Results:
 *	TCL_OK when all of it succeeded after a successful write; TCL_ERROR
 *	otherwise: written itself (the result left alone) or a failed step,
 *	reported by SetWriteError.
 * Side effects:
 *	The channel is closed; the target replaced, or the new file gone.
 *----------------------------------------------------------------------
 */
int FinishFileReplace(Tcl_Interp *interp, const char *fileName, FileReplace *file,
	int written) {
    int err = 0;
    if (written == TCL_OK && Tcl_Flush(file->chan) != TCL_OK) {
	err = Tcl_GetErrno();
    }
    Tcl_SetErrno(0);
    if (Tcl_Close(nullptr, file->chan) != TCL_OK && written == TCL_OK && err == 0) {
	err = Tcl_GetErrno();
	if (err == 0) {
	    err = EIO;
	}
    }
    file->chan = nullptr;
    if (written == TCL_OK && err == 0 && !file->temp.empty()
	    && replaceRenameProc(file->temp.c_str(), file->target.c_str()) != 0) {
	err = errno;
    }
    if (!file->temp.empty() && (written != TCL_OK || err != 0)) {
	unlink(file->temp.c_str());
    }
    if (written != TCL_OK) {
	return written;
    }
    if (err != 0) {
	SetWriteError(interp, fileName, err);
	return TCL_ERROR;
    }
    return TCL_OK;
}

} // namespace vexraw
