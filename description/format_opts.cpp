/*
 * format_opts.cpp --
 *
 *	The format option parser of the "raw" photo format. Every option
 *	starts from a fixed default text; the script's list replaces texts, and
 *	all fourteen texts are then converted and validated in a fixed order.
 */

#include "format_opts.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "../basecall/base_binding.h"
#include "codes.h"
#include "raw_error.h"

namespace vexraw {

const char *const rawOptions[15] = {"-verbose", "-width", "-height", "-nchan", "-byteorder",
    "-scanorder", "-pixeltype", "-min", "-max", "-gamma", "-useheader", "-nomap", "-uuencode",
    "-skip", nullptr};

namespace {

/* Positions in rawOptions, which are also the positions of the value texts. */
enum OptionIndex {
    OPT_VERBOSE, OPT_WIDTH, OPT_HEIGHT, OPT_NCHAN, OPT_BYTEORDER, OPT_SCANORDER,
    OPT_PIXELTYPE, OPT_MIN, OPT_MAX, OPT_GAMMA, OPT_USEHEADER, OPT_NOMAP, OPT_UUENCODE,
    OPT_SKIP, OPT_COUNT
};

/*
 * The names before -skip came: a prefix that named one of them alone
 * (-s for -scanorder) keeps naming it.
 */
const char *const earlierOptions[14] = {"-verbose", "-width", "-height", "-nchan",
    "-byteorder", "-scanorder", "-pixeltype", "-min", "-max", "-gamma", "-useheader", "-nomap",
    "-uuencode", nullptr};

const char *const flagMessageTail = "\": should be 1 or 0, on or off, true or false";

/*
 *----------------------------------------------------------------------
 * isPrefixOf --
 *	True when value is a prefix of alternative (case-sensitive). The empty
 *	value is a prefix of everything, so it takes the first alternative.
 *----------------------------------------------------------------------
 */
bool isPrefixOf(const char *value, const char *alternative) {
    return std::strncmp(value, alternative, std::strlen(value)) == 0;
}

/*
 *----------------------------------------------------------------------
 * matchFlag --
 *	Reads a flag word: 1 for a prefix of "1", "true" or "on", else 0 for
 *	a prefix of "0", "false" or "off" (tried in that order, so "o" is on).
 *	Returns the flag, or -1 when the word is none of these.
 *----------------------------------------------------------------------
 */
int matchFlag(const char *value) {
    if (isPrefixOf(value, "1") || isPrefixOf(value, "true") || isPrefixOf(value, "on")) {
	return 1;
    }
    if (isPrefixOf(value, "0") || isPrefixOf(value, "false") || isPrefixOf(value, "off")) {
	return 0;
    }
    return -1;
}

/*
 *----------------------------------------------------------------------
 * storeFlag --
 *	Validates one flag word and stores it in *field. Returns TCL_OK, or
 *	TCL_ERROR with "invalid <what> mode ..." appended to the result and
 *	*field left alone.
 *----------------------------------------------------------------------
 */
int storeFlag(Tcl_Interp *interp, const char *value, const char *what, uint8_t *field) {
    int flag = matchFlag(value);
    if (flag < 0) {
	Tcl_AppendResult(interp, "invalid ", what, " mode \"", value, flagMessageTail,
		static_cast<char *>(nullptr));
	char option[16] = "-";
	std::strncat(option, what, sizeof option - 2);
	setRawErrorCode(interp, "OPTION", option);
	return TCL_ERROR;
    }
    *field = static_cast<uint8_t>(flag);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * storeChoice --
 *	Stores the code of the first of a field's words of which value is a
 *	prefix. Returns TCL_OK, or TCL_ERROR with the message built by
 *	appendMessage and *field left alone.
 *----------------------------------------------------------------------
 */
template <class AppendMessage>
int storeChoice(Tcl_Interp *interp, const char *value, const CodeWords &choices,
	const char *option, int32_t *field, AppendMessage appendMessage) {
    for (int i = 0; i < choices.count; i++) {
	if (isPrefixOf(value, choices.words[i].text)) {
	    *field = choices.words[i].code;
	    return TCL_OK;
	}
    }
    appendMessage();
    setRawErrorCode(interp, "OPTION", option);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 * storeWords --
 *	Validates the seven word options in their fixed order, storing each
 *	as soon as it matches. Returns TCL_OK, or TCL_ERROR with the first
 *	invalid word's message appended; the fields from the failing one on
 *	are left alone.
 *----------------------------------------------------------------------
 */
int storeWords(Tcl_Interp *interp, const char *const *texts, FormatOpts *opts) {
    const char *const end = static_cast<char *>(nullptr);
    const CodeWord *w = byteOrderWords.words;
    const char *value = texts[OPT_BYTEORDER];
    if (storeChoice(interp, value, byteOrderWords, "-byteorder", &opts->byteOrder, [&] {
	    Tcl_AppendResult(interp, "Invalid byteorder mode \"", value, "\": Should be ",
		    w[0].text, " or ", w[1].text, end);
	}) != TCL_OK) {
	return TCL_ERROR;
    }

    if (storeFlag(interp, texts[OPT_VERBOSE], "verbose", &opts->verbose) != TCL_OK
	    || storeFlag(interp, texts[OPT_USEHEADER], "useheader", &opts->useHeader) != TCL_OK
	    || storeFlag(interp, texts[OPT_NOMAP], "nomap", &opts->nomap) != TCL_OK) {
	return TCL_ERROR;
    }

    w = scanOrderWords.words;
    value = texts[OPT_SCANORDER];
    if (storeChoice(interp, value, scanOrderWords, "-scanorder", &opts->scanOrder, [&] {
	    Tcl_AppendResult(interp, "invalid scanline order \"", value, "\": should be ",
		    w[0].text, " or ", w[1].text, end);
	}) != TCL_OK) {
	return TCL_ERROR;
    }

    w = headerlessPixelTypeWords.words;
    value = texts[OPT_PIXELTYPE];
    if (storeChoice(interp, value, headerlessPixelTypeWords, "-pixeltype", &opts->pixelType, [&] {
	    Tcl_AppendResult(interp, "invalid pixel type \"", value, "\": should be ", w[0].text,
		    ", ", w[1].text, ", ", w[2].text, ", ", w[3].text, ", ", w[4].text, ", ",
		    w[5].text, " or ", w[6].text, end);
	}) != TCL_OK) {
	return TCL_ERROR;
    }

    return storeFlag(interp, texts[OPT_UUENCODE], "uuencode", &opts->uuencode);
}

/*
 *----------------------------------------------------------------------
 * storeInt --
 *	Reads a number option as C's atoi does (blanks skipped, a sign, the
 *	leading digits; no digits read as 0), but refuses a number beyond
 *	the int range instead of wrapping it. Returns TCL_OK, or TCL_ERROR
 *	with a message naming the option and the value.
 *----------------------------------------------------------------------
 */
int storeInt(Tcl_Interp *interp, const char *value, int index, int32_t *field) {
    const long long number = std::strtoll(value, nullptr, 10);
    if (number < INT_MIN || number > INT_MAX) {
	Tcl_AppendResult(interp, "invalid value \"", value, "\" for option \"", rawOptions[index],
		"\": must be an integer from -2147483648 to 2147483647",
		static_cast<char *>(nullptr));
	setRawErrorCode(interp, "OPTION", rawOptions[index]);
	return TCL_ERROR;
    }
    *field = static_cast<int32_t>(number);
    return TCL_OK;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * ParseFormatOpts --
 *	Parses the format list (name, then option and value pairs) into
 *	*opts. Returns TCL_OK, or TCL_ERROR with a message: the base library's
 *	for a list that does not split, Tcl's for an unknown or ambiguous
 *	option, ours (appended, the result never reset) for a missing value or
 *	an invalid word. Nothing is stored before every pair has been read;
 *	after that the numbers are stored first and then the words one by one.
 *----------------------------------------------------------------------
 */
int ParseFormatOpts(Tcl_Interp *interp, Tcl_Obj *formatObj, FormatOpts *opts) {
    const char *byteOrderDefault = byteOrderText(hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA);

    int objc = 0;
    Tcl_Obj **objv = nullptr;
    if (SplitList(interp, formatObj, &objc, &objv) != TCL_OK) {
	setRawErrorCode(interp, "OPTION");
	return TCL_ERROR;
    }

    const char *texts[OPT_COUNT] = {
	"0",              /* -verbose */
	"128",            /* -width */
	"128",            /* -height */
	"1",              /* -nchan */
	byteOrderDefault, /* -byteorder */
	"TopDown",        /* -scanorder */
	"byte",           /* -pixeltype */
	"0.0",            /* -min */
	"0.0",            /* -max */
	"1.0",            /* -gamma */
	"1",              /* -useheader */
	"0",              /* -nomap */
	"1",              /* -uuencode */
	"0",              /* -skip */
    };

    /* Word 0 is the format name; the rest are option and value pairs. */
    for (int p = 1; p < objc; p += 2) {
	int index;
	if (Tcl_GetIndexFromObjStruct(nullptr, objv[p], earlierOptions, sizeof(char *),
		"format option", 0, &index) != TCL_OK
		&& Tcl_GetIndexFromObjStruct(interp, objv[p], rawOptions, sizeof(char *),
			"format option", 0, &index) != TCL_OK) {
	    setRawErrorCode(interp, "OPTION", Tcl_GetString(objv[p]));
	    return TCL_ERROR;
	}
	if (p + 1 >= objc) {
	    Tcl_AppendResult(interp, "No value for option \"", Tcl_GetString(objv[p]), "\"",
		    static_cast<char *>(nullptr));
	    setRawErrorCode(interp, "OPTION", rawOptions[index]);
	    return TCL_ERROR;
	}
	texts[index] = Tcl_GetStringFromObj(objv[p + 1], nullptr);
    }

    int32_t skip = 0;
    if (storeInt(interp, texts[OPT_WIDTH], OPT_WIDTH, &opts->width) != TCL_OK
	    || storeInt(interp, texts[OPT_HEIGHT], OPT_HEIGHT, &opts->height) != TCL_OK
	    || storeInt(interp, texts[OPT_NCHAN], OPT_NCHAN, &opts->nchan) != TCL_OK
	    || storeInt(interp, texts[OPT_SKIP], OPT_SKIP, &skip) != TCL_OK) {
	return TCL_ERROR;
    }
    if (skip < 0) {
	Tcl_AppendResult(interp, "invalid value \"", texts[OPT_SKIP], "\" for option \"-skip\": ",
		"must be an integer from 0 to 2147483647", static_cast<char *>(nullptr));
	setRawErrorCode(interp, "OPTION", "-skip");
	return TCL_ERROR;
    }
    opts->skip = skip;
    opts->minVal = static_cast<float>(std::atof(texts[OPT_MIN]));
    opts->maxVal = static_cast<float>(std::atof(texts[OPT_MAX]));
    opts->gamma = static_cast<float>(std::atof(texts[OPT_GAMMA]));

    return storeWords(interp, texts, opts);
}

} // namespace vexraw
