/*
 * format_procs.cpp --
 *
 *	The photo image format record "raw" and the six procedures that Tk
 *	calls through it. Each procedure prepares one StreamHandle for its
 *	source or sink of bytes and hands over to a core; none holds image
 *	logic of its own.
 */

#include "format_procs.h"

#include <climits>
#include <string>

#include "../description/format_opts.h"
#include "../description/raw_header.h"
#include "../description/sample_extent.h"
#include "../reader/common_read.h"
#include "../headers/header_detect.h"
#include "../reader/header_read.h"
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
 * beginsOtherHeader --
 *	True when, with the header read, the data begin with another
 *	program's header (MetaImage, ENVI, NRRD, FITS): the bytes of such a
 *	file, which no base64 text begins with, are read as they are.
 *----------------------------------------------------------------------
 */
bool beginsOtherHeader(Tcl_Obj *dataObj, const FormatOpts &opts) {
    if (!opts.useHeader) {
	return false;
    }
    /* Looked at where the object holds them already: a byte array's
     * bytes, else its text (the first line of a header is ASCII), so that
     * base64 text is not made a byte array for it. */
    static const Tcl_ObjType *byteArrayType = Tcl_GetObjType("bytearray");
    int n = 0;
    const unsigned char *bytes = dataObj->typePtr == byteArrayType && byteArrayType != nullptr
	    ? Tcl_GetByteArrayFromObj(dataObj, &n)
	    : reinterpret_cast<const unsigned char *>(Tcl_GetStringFromObj(dataObj, &n));
    return isForeignKind(detectHeaderKind(bytes, n > 0 ? static_cast<size_t>(n) : 0));
}

/*
 *----------------------------------------------------------------------
 * setUpDataObject --
 *	Makes the handle read the data object: its plain bytes under
 *	-uuencode 0, else the text decoded by the base library. The decoder
 *	is told that data beginning with 'M' is not base64 but plain bytes
 *	to pass through: every RAW header begins with "Magic=", so a script
 *	that hands over a file's bytes without -uuencode 0 still reads it,
 *	as scripts written for the format's first releases do; so are the
 *	bytes of a file with another program's header.
 *----------------------------------------------------------------------
 */
void setUpDataObject(Tcl_Obj *dataObj, const FormatOpts &opts, StreamHandle *handle) {
    if (!opts.uuencode || beginsOtherHeader(dataObj, opts)) {
	handle->source = reinterpret_cast<char *>(GetByteArray(dataObj, &handle->count));
	handle->mode = STREAM_BYTES;
    } else {
	BeginDecode(dataObj, 'M', handle);
    }
}

/*
 *----------------------------------------------------------------------
 * photoCanBeHad --
 *	True when Tk 8.6 would take memory for a photo of width by height:
 *	it refuses one of more than UINT_MAX bytes (four a pixel) before it
 *	takes any.
 *----------------------------------------------------------------------
 */
bool photoCanBeHad(int width, int height) {
    return width <= INT_MAX / 4
	    && static_cast<unsigned long long>(height) * (4ULL * static_cast<unsigned>(width))
		    <= UINT_MAX;
}

/*
 *----------------------------------------------------------------------
 * cannotBeFilled --
 *	True when the stream, whose length the base library knows (exactly,
 *	or at most, for base64 text), ends before the image it describes
 *	(after the bytes of -skip, for a stream without a header), and Tk
 *	would take memory for a photo of that size.
 *----------------------------------------------------------------------
 */
bool cannotBeFilled(StreamHandle *handle, const RawDescriptor &desc, const FormatOpts &opts) {
    StreamAccess access;
    DescribeStream(handle, &access);
    const long long skip = opts.useHeader ? 0 : opts.skip;
    const long long samples = access.length < 0 ? -1
	    : access.length > skip ? access.length - skip : 0;
    return endsBeforeImage(desc, samples) && photoCanBeHad(desc.width, desc.height);
}

/*
 *----------------------------------------------------------------------
 * matchOtherHeader --
 *	After the RAW header refused the stream: another program's header
 *	told by its content or, for a file, found beside it. *matched is
 *	set to 1 for one, with its size (0 by 0 when it is refused: the read
 *	then gives the message).
 *----------------------------------------------------------------------
 */
void matchOtherHeader(Tcl_Interp *interp, StreamHandle *handle, const StreamMark &mark,
	const char *fileName, const FormatOpts &opts, int *widthPtr, int *heightPtr,
	int *matched) {
    HeaderKind kind = kindAfterRefusal(handle, mark);
    if (isForeignKind(kind)) {
	matchHeader(interp, handle, handle->mode == STREAM_CHANNEL ? fileName : nullptr, opts,
		kind, widthPtr, heightPtr);
	*matched = 1;
	return;
    }
    std::string headerPath;
    if (kind != HeaderKind::NONE || fileName == nullptr || mark.position < 0
	    || !findHeaderOf(interp, fileName, opts, &headerPath, &kind)) {
	return;
    }
    Tcl_Channel chan = Tcl_OpenFileChannel(nullptr, headerPath.c_str(), "r", 0);
    if (chan != nullptr) {
	Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
	StreamHandle beside;
	setUpChannel(&beside, chan);
	matchHeader(interp, &beside, headerPath.c_str(), opts, kind, widthPtr, heightPtr);
	*matched = 1;
	Tcl_Close(nullptr, chan);
    }
}

/*
 *----------------------------------------------------------------------
 * matchStream --
 *	The body of both match procedures: parses the options and matches
 *	the stream that setUp prepares. Tk sizes the photo from the answer
 *	before it calls the read, so only a size the read can fill is
 *	reported: an option error, a headerless layout of no area and data
 *	known to end before the image does answer "yes" with 0 by 0, and the
 *	read that follows refuses them with their message, with nothing
 *	taken for a photo the data cannot fill. The interpreter result is
 *	left as the procedure found it, whatever the answer: Tk tries this
 *	format first for data of no named format, and a match's messages
 *	would otherwise stand in the result of a later read, in this format
 *	or another. Returns the answer.
 *----------------------------------------------------------------------
 */
template <class SetUp>
int matchStream(Tcl_Interp *interp, Tcl_Obj *formatObj, const char *fileName, int *widthPtr,
	int *heightPtr, SetUp setUp) {
    *widthPtr = 0;
    *heightPtr = 0;
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    FormatOpts opts;
    int matched = 1;
    if (ParseFormatOpts(interp, formatObj, &opts) == TCL_OK) {
	StreamHandle handle;
	setUp(opts, &handle);
	RawDescriptor desc;
	const StreamMark mark = opts.useHeader ? markStream(&handle) : StreamMark();
	matched = CommonMatch(interp, &handle, &opts, widthPtr, heightPtr, &desc);
	if (!matched && opts.useHeader) {
	    matchOtherHeader(interp, &handle, mark, fileName, opts, widthPtr, heightPtr, &matched);
	    if (matched) {
		Tcl_RestoreInterpState(interp, saved);
		return matched;
	    }
	}
	if (*widthPtr <= 0 || *heightPtr <= 0 || (matched && cannotBeFilled(&handle, desc, opts))) {
	    *widthPtr = 0;
	    *heightPtr = 0;
	}
    }
    Tcl_RestoreInterpState(interp, saved);
    return matched;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * ChnMatch --
 *	Tk's file match procedure. Answers 1 when the channel holds a RAW
 *	image or another program's header (its size written) or the options
 *	decide the layout, else 0; see matchStream. The kind of header is
 *	told by the content; the file name serves only to find the header
 *	beside a data file given by itself.
 *----------------------------------------------------------------------
 */
int ChnMatch(Tcl_Channel chan, const char *fileName, Tcl_Obj *formatObj, int *widthPtr,
	int *heightPtr, Tcl_Interp *interp) {
    return matchStream(interp, formatObj, fileName, widthPtr, heightPtr,
	    [chan](const FormatOpts &, StreamHandle *handle) { setUpChannel(handle, chan); });
}

/*
 *----------------------------------------------------------------------
 * ObjMatch --
 *	Tk's string match procedure: as ChnMatch, for the data object.
 *----------------------------------------------------------------------
 */
int ObjMatch(Tcl_Obj *dataObj, Tcl_Obj *formatObj, int *widthPtr, int *heightPtr,
	Tcl_Interp *interp) {
    return matchStream(interp, formatObj, nullptr, widthPtr, heightPtr,
	    [dataObj](const FormatOpts &opts, StreamHandle *handle) {
		setUpDataObject(dataObj, opts, handle);
	    });
}

/*
 *----------------------------------------------------------------------
 * ChnRead --
 *	Tk's file read procedure: reads the image on the channel into the
 *	photo. Returns TCL_OK, or TCL_ERROR with the option or the reader's
 *	message as the interpreter result.
 *----------------------------------------------------------------------
 */
int ChnRead(Tcl_Interp *interp, Tcl_Channel chan, const char *fileName, Tcl_Obj *formatObj,
	Tk_PhotoHandle photo, int destX, int destY, int width, int height, int srcX,
	int srcY) {
    Tcl_ResetResult(interp);
    FormatOpts opts;
    if (ParseFormatOpts(interp, formatObj, &opts) != TCL_OK) {
	return TCL_ERROR;
    }
    StreamHandle handle;
    setUpChannel(&handle, chan);
    return CommonRead(interp, &handle, fileName, &opts, photo, destX, destY, width, height,
	    srcX, srcY);
}

/*
 *----------------------------------------------------------------------
 * ObjRead --
 *	Tk's string read procedure: reads the image in the data object into
 *	the photo. Returns as ChnRead.
 *----------------------------------------------------------------------
 */
int ObjRead(Tcl_Interp *interp, Tcl_Obj *dataObj, Tcl_Obj *formatObj, Tk_PhotoHandle photo,
	int destX, int destY, int width, int height, int srcX, int srcY) {
    Tcl_ResetResult(interp);
    FormatOpts opts;
    if (ParseFormatOpts(interp, formatObj, &opts) != TCL_OK) {
	return TCL_ERROR;
    }
    StreamHandle handle;
    setUpDataObject(dataObj, opts, &handle);
    return CommonRead(interp, &handle, inlineDataName, &opts, photo, destX, destY, width,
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
    int result = CommonWrite(interp, fileName, &opts, &handle, blockPtr);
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
 *	text as the interpreter result, or TCL_ERROR with the option or the
 *	writer's message. The encoder is finished either way.
 *
 *	The text (base64, ASCII only) is handed over as a byte array: Tk
 *	turns the -data of a read into one before any format sees it, which
 *	for a string of a megabyte costs more than the read itself (each
 *	character decoded from UTF-8 into a new buffer), while a string is
 *	made from a byte array of ASCII by one copy. The value is the same.
 *----------------------------------------------------------------------
 */
int StringWrite(Tcl_Interp *interp, Tcl_Obj *formatObj, Tk_PhotoImageBlock *blockPtr) {
    FormatOpts opts;
    if (ParseFormatOpts(interp, formatObj, &opts) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_DString text;
    Tcl_DStringInit(&text);
    StreamHandle handle;
    BeginEncode(&text, &handle);
    int result = CommonWrite(interp, inlineDataName, &opts, &handle, blockPtr);
    PutByte(STREAM_FINISH, &handle);
    if (result == TCL_OK) {
	Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(
		reinterpret_cast<const unsigned char *>(Tcl_DStringValue(&text)),
		Tcl_DStringLength(&text)));
    }
    Tcl_DStringFree(&text);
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
