/*
 * format_procs.cpp --
 *
 *	The photo image format record "raw" and the six procedures that Tk
 *	calls through it. Each procedure prepares one StreamHandle for its
 *	source or sink of bytes and hands over to a core; none holds image
 *	logic of its own.
 */

#include "format_procs.h"

#include "../description/format_opts.h"
#include "../description/raw_header.h"
#include "../reader/common_read.h"
#include "../writer/common_write.h"
#include "../writer/file_replace.h"
#include "../basecall/base_binding.h"

namespace vexraw {

namespace {

/* The file name that the cores (and the verbose report) see for string data. */
const char *const inlineDataName = "InlineData";

/*
 *----------------------------------------------------------------------
 * setUpChannel --
 *	Makes the handle read from or write to chan.
 *----------------------------------------------------------------------
 */
void setUpChannel(StreamHandle *handle, Tcl_Channel chan) {
    handle->source = reinterpret_cast<char *>(chan);
    handle->mode = STREAM_CHANNEL;
}

/*
 *----------------------------------------------------------------------
 * setUpDataObject --
 *	Parses the options, then makes the handle read the data object: its
 *	plain bytes under -uuencode 0, else the text decoded by the base
 *	library. Returns TCL_OK, or TCL_ERROR with the option message in the
 *	result and the handle untouched.
 *----------------------------------------------------------------------
 */
int setUpDataObject(Tcl_Interp *interp, Tcl_Obj *dataObj, Tcl_Obj *formatObj,
	StreamHandle *handle) {
    FormatOpts opts;
    if (ParseFormatOpts(interp, formatObj, &opts) != TCL_OK) {
	return TCL_ERROR;
    }
    if (!opts.uuencode) {
	handle->source = reinterpret_cast<char *>(GetByteArray(dataObj, &handle->count));
	handle->mode = STREAM_BYTES;
    } else {
	BeginDecode(dataObj, 'M', handle);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * endMatch --
 *	Finishes a match procedure. A "no" leaves the interpreter result as
 *	the procedure found it: Tk tries this format first for data of no
 *	named format, and the header messages of a refused match would
 *	otherwise become the result of a later read in another format. A
 *	"yes" (a RAW image, or an option error whose message the read that
 *	follows reports) keeps what the match left. Returns matched.
 *----------------------------------------------------------------------
 */
int endMatch(Tcl_Interp *interp, Tcl_InterpState saved, int matched) {
    if (matched) {
	Tcl_DiscardInterpState(saved);
    } else {
	Tcl_RestoreInterpState(interp, saved);
    }
    return matched;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * ChnMatch --
 *	Tk's file match procedure. Answers 1 when the channel holds a RAW
 *	image (width and height written) or the option list is invalid
 *	(width and height 0), else 0 with the interpreter result unchanged.
 *	The file name plays no part.
 *----------------------------------------------------------------------
 */
int ChnMatch(Tcl_Channel chan, const char *, Tcl_Obj *formatObj, int *widthPtr,
	int *heightPtr, Tcl_Interp *interp) {
    *widthPtr = 0;
    *heightPtr = 0;
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    StreamHandle handle;
    setUpChannel(&handle, chan);
    return endMatch(interp, saved,
	    CommonMatch(interp, &handle, formatObj, widthPtr, heightPtr, nullptr));
}

/*
 *----------------------------------------------------------------------
 * ObjMatch --
 *	Tk's string match procedure: as ChnMatch, for the data object.
 *----------------------------------------------------------------------
 */
int ObjMatch(Tcl_Obj *dataObj, Tcl_Obj *formatObj, int *widthPtr, int *heightPtr,
	Tcl_Interp *interp) {
    *widthPtr = 0;
    *heightPtr = 0;
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    StreamHandle handle;
    if (setUpDataObject(interp, dataObj, formatObj, &handle) != TCL_OK) {
	return endMatch(interp, saved, 1);
    }
    return endMatch(interp, saved,
	    CommonMatch(interp, &handle, formatObj, widthPtr, heightPtr, nullptr));
}

/*
 *----------------------------------------------------------------------
 * ChnRead --
 *	Tk's file read procedure: reads the image on the channel into the
 *	photo. Returns TCL_OK or TCL_ERROR with the reader's message.
 *----------------------------------------------------------------------
 */
int ChnRead(Tcl_Interp *interp, Tcl_Channel chan, const char *fileName, Tcl_Obj *formatObj,
	Tk_PhotoHandle photo, int destX, int destY, int width, int height, int srcX,
	int srcY) {
    StreamHandle handle;
    setUpChannel(&handle, chan);
    return CommonRead(interp, &handle, fileName, formatObj, photo, destX, destY, width,
	    height, srcX, srcY);
}

/*
 *----------------------------------------------------------------------
 * ObjRead --
 *	Tk's string read procedure: reads the image in the data object into
 *	the photo. Returns TCL_OK, or TCL_ERROR with the option or reader's
 *	message.
 *----------------------------------------------------------------------
 */
int ObjRead(Tcl_Interp *interp, Tcl_Obj *dataObj, Tcl_Obj *formatObj, Tk_PhotoHandle photo,
	int destX, int destY, int width, int height, int srcX, int srcY) {
    StreamHandle handle;
    if (setUpDataObject(interp, dataObj, formatObj, &handle) != TCL_OK) {
	return TCL_ERROR;
    }
    return CommonRead(interp, &handle, inlineDataName, formatObj, photo, destX, destY, width,
	    height, srcX, srcY);
}

/*
 *----------------------------------------------------------------------
 * ChnWrite --
 *	Tk's file write procedure: writes the block to a new file that takes
 *	the place of fileName once it is complete (or to fileName itself
 *	where no new file can: see BeginFileReplace). Returns TCL_OK, or
 *	TCL_ERROR with the writer's message or, for a failed write, flush,
 *	close or rename, `error writing "fileName": reason` and a POSIX
 *	errorCode; an existing file is then left as it was, unless it was
 *	written in place. The options are checked before anything is opened,
 *	so a write refused for its options touches no file.
 *----------------------------------------------------------------------
 */
int ChnWrite(Tcl_Interp *interp, const char *fileName, Tcl_Obj *formatObj,
	Tk_PhotoImageBlock *blockPtr) {
    FormatOpts opts;
    if (ParseFormatOpts(interp, formatObj, &opts) != TCL_OK
	    || CheckWriteChannels(interp, opts.nchan) != TCL_OK) {
	return TCL_ERROR;
    }

    FileReplace file;
    if (BeginFileReplace(interp, fileName, &file) != TCL_OK) {
	return TCL_ERROR;
    }
    StreamHandle handle;
    setUpChannel(&handle, file.chan);
    /* The writer gives no message for a short write: the system's errno
     * says why. */
    int messageLength = Tcl_GetCharLength(Tcl_GetObjResult(interp));
    Tcl_SetErrno(0);
    int result = CommonWrite(interp, fileName, formatObj, &handle, blockPtr);
    if (result != TCL_OK && Tcl_GetCharLength(Tcl_GetObjResult(interp)) == messageLength) {
	SetWriteError(interp, fileName, Tcl_GetErrno());
    }
    return FinishFileReplace(interp, fileName, &file, result);
}

/*
 *----------------------------------------------------------------------
 * StringWrite --
 *	Tk's string write procedure: writes the block through the base
 *	library's encoder, whatever -uuencode says. Returns TCL_OK with the
 *	text as the interpreter result, or TCL_ERROR with the writer's
 *	message. The encoder is finished either way.
 *----------------------------------------------------------------------
 */
int StringWrite(Tcl_Interp *interp, Tcl_Obj *formatObj, Tk_PhotoImageBlock *blockPtr) {
    Tcl_DString text;
    Tcl_DStringInit(&text);
    StreamHandle handle;
    BeginEncode(&text, &handle);
    int result = CommonWrite(interp, inlineDataName, formatObj, &handle, blockPtr);
    PutByte(STREAM_FINISH, &handle);
    if (result == TCL_OK) {
	Tcl_DStringResult(interp, &text);
    } else {
	Tcl_DStringFree(&text);
    }
    return result;
}

Tk_PhotoImageFormat format = {
    "raw",       /* name */
    ChnMatch,    /* fileMatchProc */
    ObjMatch,    /* stringMatchProc */
    ChnRead,     /* fileReadProc */
    ObjRead,     /* stringReadProc */
    ChnWrite,    /* fileWriteProc */
    StringWrite, /* stringWriteProc */
    nullptr,     /* nextPtr */
};

} // namespace vexraw
