/*
 * file_replace.h --
 *
 *	Writing a file so that a failed write changes nothing: the bytes go to
 *	a new file beside the target, which takes the target's place only once
 *	everything was written, flushed to the disk and closed.
 */

#ifndef VEXRAW_FILE_REPLACE_H
#define VEXRAW_FILE_REPLACE_H

#include <string>

#include <tcl.h>

namespace vexraw {

/*
 * One file being written. BeginFileReplace fills it; the caller writes to
 * chan and hands it to FinishFileReplace, which always ends it.
 */
struct FileReplace {
    Tcl_Channel chan = nullptr; /* Where the caller writes. */
    int fd = -1;                /* The new file's descriptor; -1 in place. */
    std::string temp;           /* The new file's path; empty in place. */
    std::string target;         /* The path it is renamed to (links resolved). */
};

/*
 * Opens the file that a write of fileName goes to: a new file beside the
 * file that fileName names (a symbolic link followed), with that file's
 * permission bits, owner and group, or 0644 less the umask. Writes in place
 * (created or truncated, permissions 0644) where no new file can take the
 * target's place unchanged: a target that is not a regular file, has more
 * than one link, or whose owner cannot be kept; a directory where no file
 * can be made; a file system other than the native one. Returns TCL_OK, or
 * TCL_ERROR with a message and errorCode: Tcl's own for a file that cannot
 * be opened in place, `error writing "fileName": reason` with a POSIX
 * errorCode when the new file cannot be made for lack of space (writing in
 * place then would cost the existing file).
 */
int BeginFileReplace(Tcl_Interp *interp, const char *fileName, FileReplace *file);

/*
 * Ends a write begun by BeginFileReplace. After a successful write
 * (written is TCL_OK) the channel is flushed and closed and the new file,
 * synced to the disk, renamed over the target; otherwise, and whenever one
 * of those steps fails, the new file is removed and the target is as it
 * was. Returns TCL_OK, or TCL_ERROR: written itself (the result left alone)
 * or a failed step, reported by SetWriteError.
 */
int FinishFileReplace(Tcl_Interp *interp, const char *fileName, FileReplace *file,
	int written);

/*
 * Sets the interpreter result to `error writing "fileName": reason`, in
 * Tcl's words for the POSIX error err (EIO when err is 0: a write that came
 * back short without a reason), and the errorCode to Tcl's POSIX list.
 */
void SetWriteError(Tcl_Interp *interp, const char *fileName, int err);

/*
 * The rename that puts the new file in place. Tests replace it to see a
 * refused rename; it is rename(2) otherwise.
 */
extern int (*replaceRenameProc)(const char *from, const char *to);

} // namespace vexraw

#endif
