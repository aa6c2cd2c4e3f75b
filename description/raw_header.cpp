/*
 * raw_header.cpp --
 *
 *	The seven-line RAW header: reading a line, taking the lines apart,
 *	checking their values, and freeing a descriptor's work buffers.
 */

#include "raw_header.h"

#include <cstdio>
#include <cstring>

#include "../basecall/base_binding.h"
#include "codes.h"
#include "format_opts.h"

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
 *----------------------------------------------------------------------
 */

int readHeaderLine(Tcl_Interp *interp, StreamHandle *handle, char *line) {
    int n = 0;
    char byte;
    while (ReadBytes(handle, &byte, 1) == 1) {
	if (n == HEADER_LINE_SIZE) {
	    break;
	}
	if (byte == '\n') {
	    line[n] = '\0';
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
 *	Always 0, the answer of a failed match.
 *----------------------------------------------------------------------
 */

static int parseFailed(Tcl_Interp *interp, const char *field) {
    Tcl_AppendResult(interp, "Unable to parse header field ", field, "\n",
	    static_cast<char *>(nullptr));
    return 0;
}

/*
 *----------------------------------------------------------------------
 * readIntField, readWordField --
 *
 *	Read one header line and take its value apart with the line's
 *	sscanf pattern: a decimal integer, or a word into the 100-byte
 *	scratch buffer (a line has at most 99 characters, and the pattern's
 *	width limit keeps the word inside the buffer in any case).
 *
 * Results:
 *	1 when the line was read and its value found; otherwise 0 with the
 *	read message (if any) and the field's parse message appended.
 *----------------------------------------------------------------------
 */

static int readIntField(Tcl_Interp *interp, StreamHandle *handle, char *line,
	const char *pattern, const char *field, int32_t *value) {
    int number;
    if (!readHeaderLine(interp, handle, line) || sscanf(line, pattern, &number) != 1) {
	return parseFailed(interp, field);
    }
    *value = number;
    return 1;
}

static int readWordField(Tcl_Interp *interp, StreamHandle *handle, char *line,
	const char *pattern, const char *field, char *word) {
    if (!readHeaderLine(interp, handle, line) || sscanf(line, pattern, word) != 1) {
	return parseFailed(interp, field);
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 * lookupWord --
 *
 *	Compares a header word whole and case-sensitively with a field's
 *	accepted values.
 *
 * Results:
 *	1 and the value's code in *code when the word is one of them, else 0.
 *----------------------------------------------------------------------
 */

struct HeaderWord {
    const char *text;
    int32_t code;
};

static int lookupWord(const char *word, const HeaderWord *choices, int nChoices,
	int32_t *code) {
    for (int i = 0; i < nChoices; i++) {
	if (strcmp(word, choices[i].text) == 0) {
	    *code = choices[i].code;
	    return 1;
	}
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 * readHeader --
 *
 *	Reads and checks the seven header lines into a working description,
 *	stopping at the first bad line.
 *
 * Results:
 *	1 when every line holds an accepted value; 0 otherwise, with the
 *	messages of the bad line appended to the interpreter result.
 *
 * Side effects:
 *	Takes the header from the stream; on success the handle stands at
 *	the first sample. Only *work is written.
 *----------------------------------------------------------------------
 */

static int readHeader(Tcl_Interp *interp, StreamHandle *handle, RawDescriptor *work) {
    static const HeaderWord byteOrders[] = {
	{"Intel", ORDER_INTEL}, {"Motorola", ORDER_MOTOROLA}};
    static const HeaderWord scanOrders[] = {
	{"TopDown", SCAN_TOP_DOWN}, {"BottomUp", SCAN_BOTTOM_UP}};
    static const HeaderWord pixelTypes[] = {
	{"float", PIXEL_FLOAT}, {"short", PIXEL_SHORT}, {"byte", PIXEL_BYTE}};
    char line[HEADER_LINE_SIZE];
    char word[HEADER_LINE_SIZE];
    char *const end = static_cast<char *>(nullptr);

    if (!readWordField(interp, handle, line, "Magic=%99s\n", "Magic", word)) {
	return 0;
    }
    if (strcmp(word, "RAW") != 0) {
	Tcl_AppendResult(interp, "Invalid value for header field Magic:",
		"Must be \"RAW\"\n", end);
	return 0;
    }
    memcpy(work->magic, "RAW", sizeof work->magic);

    if (!readIntField(interp, handle, line, "Width=%d\n", "Width", &work->width)) {
	return 0;
    }
    if (work->width <= 0) {
	Tcl_AppendResult(interp, "Invalid value for header field Width:",
		"Must be greater than zero\n", end);
	return 0;
    }

    if (!readIntField(interp, handle, line, "Height=%d\n", "Height", &work->height)) {
	return 0;
    }
    if (work->height <= 0) {
	Tcl_AppendResult(interp, "Invalid value for header field Height:",
		"Must be greater than zero\n", end);
	return 0;
    }

    if (!readIntField(interp, handle, line, "NumChan=%d\n", "NumChan", &work->nChans)) {
	return 0;
    }
    if (work->nChans != 1 && work->nChans != 3) {
	Tcl_AppendResult(interp, "Invalid value for header field NumChan:",
		"Must be 1 or 3\n", end);
	return 0;
    }

    if (!readWordField(interp, handle, line, "ByteOrder=%99s\n", "ByteOrder", word)) {
	return 0;
    }
    if (!lookupWord(word, byteOrders, 2, &work->byteOrder)) {
	Tcl_AppendResult(interp, "Invalid value for header field ByteOrder:", "Must be ",
		byteOrders[0].text, " or ", byteOrders[1].text, "\n", end);
	return 0;
    }

    if (!readWordField(interp, handle, line, "ScanOrder=%99s\n", "ScanOrder", word)) {
	return 0;
    }
    if (!lookupWord(word, scanOrders, 2, &work->scanOrder)) {
	Tcl_AppendResult(interp, "Invalid value for header field ScanOrder:", "Must be ",
		scanOrders[0].text, " or ", scanOrders[1].text, "\n", end);
	return 0;
    }

    if (!readWordField(interp, handle, line, "PixelType=%99s\n", "PixelType", word)) {
	return 0;
    }
    if (!lookupWord(word, pixelTypes, 3, &work->pixelType)) {
	Tcl_AppendResult(interp, "Invalid value for header field PixelType:", "Must be ",
		pixelTypes[0].text, ",", pixelTypes[1].text, " or ", pixelTypes[2].text, "\n",
		end);
	return 0;
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 * CommonMatch --
 *
 *	Decides whether the stream holds a RAW image and how large it is:
 *	from the seven header lines, or from the format options when
 *	-useheader is off.
 *
 * Results:
 *	1 for a match, and also when the format options are invalid (the
 *	read that follows fails with the option message); 0 otherwise.
 *
 * Side effects:
 *	On a match: *widthPtr, *heightPtr and, when desc is given, its seven
 *	description fields are written (never its buffer pointers), and
 *	after a header the handle stands at the first sample. After an
 *	option error the size is set to 0 by 0 and desc is untouched; after
 *	a refused header nothing is written. Messages are appended to the
 *	interpreter result.
 *----------------------------------------------------------------------
 */

int CommonMatch(Tcl_Interp *interp, StreamHandle *handle, Tcl_Obj *formatObj,
	int *widthPtr, int *heightPtr, RawDescriptor *desc) {
    FormatOpts opts;
    RawDescriptor work;

    if (ParseFormatOpts(interp, formatObj, &opts) != TCL_OK) {
	/* Tk goes on with the size it gets back; give it a defined one. */
	*widthPtr = 0;
	*heightPtr = 0;
	return 1;
    }
    if (!opts.useHeader) {
	memcpy(work.magic, "RAW", sizeof work.magic);
	work.width = opts.width;
	work.height = opts.height;
	work.nChans = opts.nchan;
	work.scanOrder = opts.scanOrder;
	work.byteOrder = opts.byteOrder;
	work.pixelType = opts.pixelType;
    } else if (!readHeader(interp, handle, &work)) {
	return 0;
    }

    *widthPtr = work.width;
    *heightPtr = work.height;
    if (desc != nullptr) {
	memcpy(desc->magic, work.magic, sizeof desc->magic);
	desc->nChans = work.nChans;
	desc->width = work.width;
	desc->height = work.height;
	desc->scanOrder = work.scanOrder;
	desc->byteOrder = work.byteOrder;
	desc->pixelType = work.pixelType;
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 * rawClose --
 *
 *	Frees the work buffers a descriptor holds. pixbuf is left alone when
 *	keepPixbuf is set, because it then points into ubyteBuf.
 *
 * Side effects:
 *	The buffers are freed; the pointers keep their (stale) values, as
 *	each owner calls this once on its way out.
 *----------------------------------------------------------------------
 */

void rawClose(RawDescriptor *desc, uint8_t keepPixbuf) {
    if (!keepPixbuf && desc->pixbuf != nullptr) {
	Tcl_Free(reinterpret_cast<char *>(desc->pixbuf));
    }
    if (desc->floatBuf != nullptr) {
	Tcl_Free(reinterpret_cast<char *>(desc->floatBuf));
    }
    if (desc->ushortBuf != nullptr) {
	Tcl_Free(reinterpret_cast<char *>(desc->ushortBuf));
    }
    if (desc->ubyteBuf != nullptr) {
	Tcl_Free(reinterpret_cast<char *>(desc->ubyteBuf));
    }
}

} // namespace vexraw
