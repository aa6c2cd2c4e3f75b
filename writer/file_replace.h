/*
 * file_replace.h --
 *
 *	Writing a file so that a failed write changes nothing: the bytes go to
 *	a new file beside the target, which takes the target's place only once
 *	everything was written and closed.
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
    std::string temp;           /* The new file's path; empty in place. */
    std::string target;         /* The path it is renamed to (links resolved). */
};

int BeginFileReplace(Tcl_Interp *interp, const char *fileName, FileReplace *file);

int FinishFileReplace(Tcl_Interp *interp, const char *fileName, FileReplace *file,
	int written);

void SetWriteError(Tcl_Interp *interp, const char *fileName, int err);

/*
 * The rename that puts the new file in place. Tests replace it to see a
 * refused rename; it is rename(2) otherwise.
 */
extern int (*replaceRenameProc)(const char *from, const char *to);

} // namespace vexraw

#endif
