/*
 * raw_header.cpp --
 *
 *	The seven-line RAW header: reading a line, taking the lines apart and
 *	checking their values.
 */

#include "raw_header.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../basecall/base_binding.h"
#include "codes.h"
#include "raw_error.h"

namespace vexraw {

/*
 *----------------------------------------------------------------------
 * appendLineError --
 *
 *	Appends "RAW handler: Error reading header line (" + the n stored
 *	characters + ")\n" to the interpreter result. A zero byte among them
 *	is written in Tcl's own form of the NUL character (0xC0 0x80), so
 *	that the message shows every stored character instead of ending at
 *	the first zero byte.
 *----------------------------------------------------------------------
 */

static void appendLineError(Tcl_Interp *interp, const char *line, int n) {
    char shown[2 * HEADER_LINE_SIZE + 1];
    int len = 0;
    for (int i = 0; i < n; i++) {
	if (line[i] == '\0') {
	    shown[len++] = static_cast<char>(0xC0);
	    shown[len++] = static_cast<char>(0x80);
	} else {
	    shown[len++] = line[i];
	}
    }
    shown[len] = '\0';
    Tcl_AppendResult(interp, "RAW handler: Error reading header line (", shown, ")\n",
	    static_cast<char *>(nullptr));
}

/*
 *----------------------------------------------------------------------
 * readHeaderLine --
 *
 *	Reads one header line through the handle, one byte per ReadBytes
 *	call so that no byte past the line feed is taken, into the caller's
 *	100-byte buffer. Every byte but the line feed is stored.
 *
 * Results:
 *	1 when a line of at most 99 characters was read (zero-terminated in
 *	the buffer); 0 at the end of the data, on a read error or on a line
 *	of 100 or more characters, with a message appended to the result.
 *
 * Side effects:
 *	Takes the line's bytes from the stream; a line too long costs 101.
 *	After a line read, its bytes with the line feed are added to *taken
 *	when taken is given.
 *----------------------------------------------------------------------
 */

int readHeaderLine(Tcl_Interp *interp, StreamHandle *handle, char *line, int *taken) {
    int n = 0;
    char byte;
    while (ReadBytes(handle, &byte, 1) == 1) {
	if (n == HEADER_LINE_SIZE) {
	    break;
	}
	if (byte == '\n') {
	    line[n] = '\0';
	    if (taken != nullptr) {
		*taken += n + 1;
	    }
	    return 1;
	}
	line[n++] = byte;
    }
    appendLineError(interp, line, n);
    return 0;
}

/*
 *----------------------------------------------------------------------
 * parseFailed --
 *
 *	Appends the "Unable to parse header field" message of one field.
 *
 * Results:
 *	Always TCL_ERROR.
 *----------------------------------------------------------------------
 */

static int parseFailed(Tcl_Interp *interp, const char *field) {
    Tcl_AppendResult(interp, "Unable to parse header field ", field, "\n",
	    static_cast<char *>(nullptr));
    setRawErrorCode(interp, "HEADER", field);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 * readIntField, readWordField --
 *
 *	Read one header line and take its value apart: after the line's key
 *	and "=", a decimal integer (blanks skipped, a sign allowed, anything
 *	after the digits ignored), or a word read with the line's sscanf
 *	pattern into the 100-byte scratch buffer (a line has at most 99
 *	characters, and the pattern's width limit keeps the word inside the
 *	buffer in any case). The integer is read in 64 bits, saturating, so
 *	that a number beyond the int range is seen as such instead of
 *	wrapping into another, valid-looking value.
 *
 * Results:
 *	TCL_OK when the line was read and its value found; otherwise
 *	TCL_ERROR with the read message (if any) and the field's parse
 *	message appended.
 *----------------------------------------------------------------------
 */

static int readIntField(Tcl_Interp *interp, StreamHandle *handle, char *line,
	const char *key, const char *field, long long *value, int *taken) {
    if (!readHeaderLine(interp, handle, line, taken)) {
	return parseFailed(interp, field);
    }
    const size_t keyLength = strlen(key);
    if (strncmp(line, key, keyLength) != 0) {
	return parseFailed(interp, field);
    }
    const char *digits = line + keyLength;
    char *end = nullptr;
    const long long number = strtoll(digits, &end, 10);
    if (end == digits) {
	return parseFailed(interp, field);
    }
    *value = number;
    return TCL_OK;
}

static int readWordField(Tcl_Interp *interp, StreamHandle *handle, char *line,
	const char *pattern, const char *field, char *word, int *taken) {
    if (!readHeaderLine(interp, handle, line, taken) || sscanf(line, pattern, word) != 1) {
	return parseFailed(interp, field);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * lookupWord --
 *
 *	Compares a header word whole and case-sensitively with a field's
 *	words.
 *
 * Results:
 *	True, with the word's code in *code, when it is one of them.
 *----------------------------------------------------------------------
 */

static bool lookupWord(const char *word, const CodeWords &choices, int32_t *code) {
    for (int i = 0; i < choices.count; i++) {
	if (strcmp(word, choices.words[i].text) == 0) {
	    *code = choices.words[i].code;
	    return true;
	}
    }
    return false;
}

/*
 *----------------------------------------------------------------------
 * invalidValue --
 *
 *	Appends "Invalid value for header field F:" and the rule the value
 *	broke (no blank after the colon: the text that scripts and users
 *	have met since the format began) and sets the errorCode of the field.
 *
 * Results:
 *	Always TCL_ERROR.
 *----------------------------------------------------------------------
 */

static int invalidValue(Tcl_Interp *interp, const char *field, const char *rule) {
    Tcl_AppendResult(interp, "Invalid value for header field ", field, ":", rule, "\n",
	    static_cast<char *>(nullptr));
    setRawErrorCode(interp, "HEADER", field);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 * readWordsField --
 *
 *	Reads a header line whose value is one of a field's words, such as
 *	"ByteOrder=Intel".
 *
 * Results:
 *	TCL_OK with the word's code in *code; otherwise TCL_ERROR with the
 *	messages of the line appended ("Must be A or B", or for three words "Must be
 *	A,B or C": the comma without a blank is the historic wording).
 *----------------------------------------------------------------------
 */

static int readWordsField(Tcl_Interp *interp, StreamHandle *handle, char *line,
	const char *pattern, const char *field, const CodeWords &choices, int32_t *code,
	int *taken) {
    char word[HEADER_LINE_SIZE];
    if (readWordField(interp, handle, line, pattern, field, word, taken) != TCL_OK) {
	return TCL_ERROR;
    }
    if (lookupWord(word, choices, code)) {
	return TCL_OK;
    }
    char rule[HEADER_LINE_SIZE] = "Must be ";
    for (int i = 0; i < choices.count; i++) {
	const char *joint = i == 0 ? "" : i == choices.count - 1 ? " or " : ",";
	strncat(rule, joint, sizeof rule - strlen(rule) - 1);
	strncat(rule, choices.words[i].text, sizeof rule - strlen(rule) - 1);
    }
    return invalidValue(interp, field, rule);
}

/*
 *----------------------------------------------------------------------
 * readSizeField --
 *
 *	Reads the Width or Height line: a number from 1 to INT_MAX.
 *
 * Results:
 *	TCL_OK with the number in *value; otherwise TCL_ERROR with the
 *	messages of the line appended. A number beyond the int range is refused, never
 *	wrapped: a damaged header must not read as another image.
 *----------------------------------------------------------------------
 */

static int readSizeField(Tcl_Interp *interp, StreamHandle *handle, char *line,
	const char *key, const char *field, int32_t *value, int *taken) {
    long long number;
    if (readIntField(interp, handle, line, key, field, &number, taken) != TCL_OK) {
	return TCL_ERROR;
    }
    if (number <= 0) {
	return invalidValue(interp, field, "Must be greater than zero");
    }
    if (number > INT_MAX) {
	return invalidValue(interp, field, "Must be at most 2147483647");
    }
    *value = static_cast<int32_t>(number);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * readHeader --
 *
 *	Reads and checks the seven header lines into a working description,
 *	stopping at the first bad line.
 *
 * Results:
 *	TCL_OK when every line holds an accepted value; TCL_ERROR otherwise,
 *	with the messages of the bad line appended to the interpreter result.
 *
 * Side effects:
 *	Takes the header from the stream; on success the handle stands at
 *	the first sample. Only *work is written.
 *----------------------------------------------------------------------
 */

static int readHeader(Tcl_Interp *interp, StreamHandle *handle, RawDescriptor *work) {
    char line[HEADER_LINE_SIZE];
    char word[HEADER_LINE_SIZE];
    int taken = 0;

    if (readWordField(interp, handle, line, "Magic=%99s\n", "Magic", word, &taken) != TCL_OK) {
	return TCL_ERROR;
    }
    if (strcmp(word, "RAW") != 0) {
	return invalidValue(interp, "Magic", "Must be \"RAW\"");
    }
    memcpy(work->magic, "RAW", sizeof work->magic);

    if (readSizeField(interp, handle, line, "Width=", "Width", &work->width, &taken) != TCL_OK
	    || readSizeField(interp, handle, line, "Height=", "Height", &work->height, &taken) != TCL_OK) {
	return TCL_ERROR;
    }

    long long nChans;
    if (readIntField(interp, handle, line, "NumChan=", "NumChan", &nChans, &taken) != TCL_OK) {
	return TCL_ERROR;
    }
    /* 4: red, green, blue and alpha bytes, as the writer writes -nchan 4;
     * whether they are bytes is known once PixelType is read. */
    if (nChans != 1 && nChans != 3 && nChans != 4) {
	return invalidValue(interp, "NumChan", "Must be 1 or 3");
    }
    work->nChans = static_cast<int32_t>(nChans);

    if (readWordsField(interp, handle, line, "ByteOrder=%99s\n", "ByteOrder", byteOrderWords,
		&work->byteOrder, &taken) != TCL_OK
	    || readWordsField(interp, handle, line, "ScanOrder=%99s\n", "ScanOrder",
		    scanOrderWords, &work->scanOrder, &taken) != TCL_OK
	    || readWordsField(interp, handle, line, "PixelType=%99s\n", "PixelType",
		    pixelTypeWords, &work->pixelType, &taken) != TCL_OK) {
	return TCL_ERROR;
    }
    if (work->nChans == 4 && work->pixelType != PIXEL_BYTE) {
	return invalidValue(interp, "NumChan", "Must be 1 or 3");
    }
    work->headerBytes = taken;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * CommonMatch --
 *
 *	Decides whether the stream holds a RAW image and how large it is:
 *	from the seven header lines, or from the parsed format options when
 *	-useheader is off.
 *
 * Results:
 *	1 for a match, 0 otherwise. A headerless layout always matches; its
 *	size may then be 0 or less, which the caller must refuse.
 *
 * Side effects:
 *	On a match: *widthPtr, *heightPtr and, when desc is given, the
 *	description are written, and after a header the handle stands at
 *	the first sample. After a refused header nothing is written, and the
 *	messages of the bad line are appended to the interpreter result.
 *----------------------------------------------------------------------
 */

int CommonMatch(Tcl_Interp *interp, StreamHandle *handle, const FormatOpts *opts,
	int *widthPtr, int *heightPtr, RawDescriptor *desc) {
    RawDescriptor work;
    if (!opts->useHeader) {
	memcpy(work.magic, "RAW", sizeof work.magic);
	work.width = opts->width;
	work.height = opts->height;
	work.nChans = opts->nchan;
	work.scanOrder = opts->scanOrder;
	work.byteOrder = opts->byteOrder;
	work.pixelType = opts->pixelType;
	work.headerBytes = opts->skip;
    } else if (readHeader(interp, handle, &work) != TCL_OK) {
	return 0;
    }

    *widthPtr = work.width;
    *heightPtr = work.height;
    if (desc != nullptr) {
	*desc = work;
    }
    return 1;
}

} // namespace vexraw
