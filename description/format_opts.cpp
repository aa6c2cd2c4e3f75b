/*
 * format_opts.cpp --
 *
 *	The format option parser of the "raw" photo format. Every option
 *	starts from a fixed default text; the script's list replaces texts, and
 *	all the texts are then converted and validated in a fixed order.
 */

#include "format_opts.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../basecall/base_binding.h"
#include "../samples/stretch_curve.h"
#include "codes.h"
#include "raw_error.h"

namespace vexraw {

const char *const rawOptions[FORMAT_OPTION_COUNT + 1] = {"-verbose", "-width", "-height",
    "-nchan", "-byteorder", "-scanorder", "-pixeltype", "-min", "-max", "-gamma", "-useheader",
    "-nomap", "-uuencode", "-skip", "-depth", "-gap", "-interleave", "-plane", "-bands",
    "-nodata", "-stretch", "-stretchparam", "-hdu", nullptr};

namespace {

/* Positions in rawOptions, which are also the positions of the value texts. */
enum OptionIndex {
    OPT_VERBOSE, OPT_WIDTH, OPT_HEIGHT, OPT_NCHAN, OPT_BYTEORDER, OPT_SCANORDER,
    OPT_PIXELTYPE, OPT_MIN, OPT_MAX, OPT_GAMMA, OPT_USEHEADER, OPT_NOMAP, OPT_UUENCODE,
    OPT_SKIP, OPT_DEPTH, OPT_GAP, OPT_INTERLEAVE, OPT_PLANE, OPT_BANDS, OPT_NODATA,
    OPT_STRETCH, OPT_STRETCHPARAM, OPT_HDU, OPT_COUNT
};
static_assert(static_cast<int>(OPT_COUNT) == static_cast<int>(FORMAT_OPTION_COUNT),
    "one text per option name");

/*
 * The names before -skip came: a prefix that named one of them alone
 * (-s for -scanorder) keeps naming it. The names after -skip start with
 * none of -sk, so a prefix that named -skip alone still does.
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
 * appendWordList --
 *	Appends a field's words to the result as "a, b, ... or z".
 *----------------------------------------------------------------------
 */
void appendWordList(Tcl_Interp *interp, const CodeWords &choices) {
    for (int i = 0; i < choices.count; i++) {
	const char *separator = i == 0 ? "" : i + 1 == choices.count ? " or " : ", ";
	Tcl_AppendResult(interp, separator, choices.words[i].text, static_cast<char *>(nullptr));
    }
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
    const char *value = texts[OPT_BYTEORDER];
    if (storeChoice(interp, value, byteOrderOptionWords, "-byteorder", &opts->byteOrder, [&] {
	    Tcl_AppendResult(interp, "Invalid byteorder mode \"", value, "\": Should be ", end);
	    appendWordList(interp, byteOrderOptionWords);
	}) != TCL_OK) {
	return TCL_ERROR;
    }

    if (storeFlag(interp, texts[OPT_VERBOSE], "verbose", &opts->verbose) != TCL_OK
	    || storeFlag(interp, texts[OPT_USEHEADER], "useheader", &opts->useHeader) != TCL_OK
	    || storeFlag(interp, texts[OPT_NOMAP], "nomap", &opts->nomap) != TCL_OK) {
	return TCL_ERROR;
    }

    const CodeWord *w = scanOrderWords.words;
    value = texts[OPT_SCANORDER];
    if (storeChoice(interp, value, scanOrderWords, "-scanorder", &opts->scanOrder, [&] {
	    Tcl_AppendResult(interp, "invalid scanline order \"", value, "\": should be ",
		    w[0].text, " or ", w[1].text, end);
	}) != TCL_OK) {
	return TCL_ERROR;
    }

    value = texts[OPT_PIXELTYPE];
    if (storeChoice(interp, value, headerlessPixelTypeWords, "-pixeltype", &opts->pixelType, [&] {
	    Tcl_AppendResult(interp, "invalid pixel type \"", value, "\": should be ", end);
	    appendWordList(interp, headerlessPixelTypeWords);
	}) != TCL_OK) {
	return TCL_ERROR;
    }

    return storeFlag(interp, texts[OPT_UUENCODE], "uuencode", &opts->uuencode);
}

/*
 *----------------------------------------------------------------------
 * readInteger --
 *	Reads a number option as C's atoi does (blanks skipped, a sign, the
 *	leading digits; no digits read as 0), but refuses a number outside
 *	low to high, or beyond 64 bits, instead of wrapping it. Returns
 *	TCL_OK with *number set, or TCL_ERROR with a message naming the
 *	option, the value and the range, and *number left alone.
 *----------------------------------------------------------------------
 */
int readInteger(Tcl_Interp *interp, const char *value, int index, long long low,
	long long high, long long *number) {
    errno = 0;
    const long long read = std::strtoll(value, nullptr, 10);
    if (errno == ERANGE || read < low || read > high) {
	char range[64];
	std::snprintf(range, sizeof range, "%lld to %lld", low, high);
	Tcl_AppendResult(interp, "invalid value \"", value, "\" for option \"", rawOptions[index],
		"\": must be an integer from ", range, static_cast<char *>(nullptr));
	setRawErrorCode(interp, "OPTION", rawOptions[index]);
	return TCL_ERROR;
    }
    *number = read;
    return TCL_OK;
}

/* readInteger into a 32-bit field, from low to INT_MAX. */
int storeInt(Tcl_Interp *interp, const char *value, int index, int32_t *field,
	long long low = INT_MIN) {
    long long number;
    if (readInteger(interp, value, index, low, INT_MAX, &number) != TCL_OK) {
	return TCL_ERROR;
    }
    *field = static_cast<int32_t>(number);
    return TCL_OK;
}

/* readInteger into a 64-bit field that holds a byte count, 0 or more. */
int storeBytes(Tcl_Interp *interp, const char *value, int index, int64_t *field) {
    long long number;
    if (readInteger(interp, value, index, 0, INT64_MAX, &number) != TCL_OK) {
	return TCL_ERROR;
    }
    *field = number;
    return TCL_OK;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * storeBands --
 *	Reads -bands: a list of 1, 3 or 4 channel numbers from 0 up, repeats
 *	allowed, or the empty list for the reader's default. Returns TCL_OK,
 *	or TCL_ERROR with a message naming the value and the fields alone.
 *----------------------------------------------------------------------
 */
int storeBands(Tcl_Interp *interp, const char *value, FormatOpts *opts) {
    Tcl_Obj *list = Tcl_NewStringObj(value, -1);
    Tcl_IncrRefCount(list);
    int count = 0;
    Tcl_Obj **items = nullptr;
    int32_t bands[4] = {0, 0, 0, 0};
    bool good = Tcl_ListObjGetElements(nullptr, list, &count, &items) == TCL_OK
	    && (count == 0 || count == 1 || count == 3 || count == 4);
    for (int i = 0; good && i < count; i++) {
	Tcl_WideInt band;
	good = Tcl_GetWideIntFromObj(nullptr, items[i], &band) == TCL_OK && band >= 0
		&& band <= INT_MAX;
	bands[i] = good ? static_cast<int32_t>(band) : 0;
    }
    Tcl_DecrRefCount(list);
    if (!good) {
	Tcl_AppendResult(interp, "invalid value \"", value, "\" for option \"-bands\": must be ",
		"a list of 1, 3 or 4 integers from 0 to 2147483647", static_cast<char *>(nullptr));
	setRawErrorCode(interp, "OPTION", "-bands");
	return TCL_ERROR;
    }
    opts->bandCount = count;
    std::memcpy(opts->bands, bands, sizeof bands);
    return TCL_OK;
}

namespace {

/*
 *----------------------------------------------------------------------
 * numberOfObj --
 *	A Tcl number as a no-data value, an integer of the 64-bit ranges
 *	exactly (2^63 - 1 and 2^64 - 1 have no double). Tcl's wide integer
 *	takes the low 64 bits of any integer below 2^64 in magnitude; the
 *	double, which is within 2^11 of it, tells which integer they are of.
 *	Returns false for a value that is no number.
 *----------------------------------------------------------------------
 */
bool numberOfObj(Tcl_Obj *number, NodataValue *out) {
    double d;
    if (Tcl_GetDoubleFromObj(nullptr, number, &d) != TCL_OK) {
	return false;
    }
    Tcl_WideInt w;
    if (Tcl_GetWideIntFromObj(nullptr, number, &w) != TCL_OK) {
	*out = nodataOfDouble(d);
	return true;
    }
    if (d >= 0x1p63) {
	*out = nodataOfUnsigned(static_cast<uint64_t>(w));
    } else if (d < -0x1p63 || (d == -0x1p63 && w >= 0)) {
	*out = NodataValue();           /* below -2^63: no 64-bit type holds it */
	out->number = d;
    } else {
	*out = nodataOfSigned(static_cast<int64_t>(w));
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 * storeNodata --
 *	Reads -nodata: a number (Tcl's forms, infinities too; NaN is no
 *	value, being left out anyway), or the empty text for none. Returns
 *	TCL_OK, or TCL_ERROR with a message naming the value and the fields
 *	alone.
 *----------------------------------------------------------------------
 */
int storeNodata(Tcl_Interp *interp, const char *value, FormatOpts *opts) {
    NodataValue nodata = NodataValue();
    bool good = true;
    if (*value != '\0') {
	Tcl_Obj *number = Tcl_NewStringObj(value, -1);
	Tcl_IncrRefCount(number);
	good = numberOfObj(number, &nodata);
	Tcl_DecrRefCount(number);
    }
    if (!good) {
	Tcl_AppendResult(interp, "invalid value \"", value, "\" for option \"-nodata\": ",
		"must be a number", static_cast<char *>(nullptr));
	setRawErrorCode(interp, "OPTION", "-nodata");
	return TCL_ERROR;
    }
    opts->hasNodata = *value != '\0';
    opts->nodata = nodata;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * storePlanesAndBands --
 *	Validates the options of planes and bands, after all the others, in
 *	the order -depth, -gap, -interleave, -plane, -bands, -nodata, storing
 *	each as soon as it is valid. Returns TCL_OK, or TCL_ERROR with the
 *	first invalid value's message; the fields from that one on are left
 *	alone. Whether -plane and -bands fit the file is the reader's to say.
 *----------------------------------------------------------------------
 */
int storePlanesAndBands(Tcl_Interp *interp, const char *const *texts, FormatOpts *opts) {
    if (storeInt(interp, texts[OPT_DEPTH], OPT_DEPTH, &opts->depth, 1) != TCL_OK
	    || storeBytes(interp, texts[OPT_GAP], OPT_GAP, &opts->gap) != TCL_OK) {
	return TCL_ERROR;
    }
    const CodeWord *w = interleaveWords.words;
    const char *value = texts[OPT_INTERLEAVE];
    int32_t interleave;
    if (storeChoice(interp, value, interleaveWords, "-interleave", &interleave, [&] {
	    Tcl_AppendResult(interp, "invalid interleave \"", value, "\": should be ", w[0].text,
		    ", ", w[1].text, " or ", w[2].text, static_cast<char *>(nullptr));
	}) != TCL_OK) {
	return TCL_ERROR;
    }
    opts->interleave = static_cast<Interleave>(interleave);
    if (storeInt(interp, texts[OPT_PLANE], OPT_PLANE, &opts->plane, 0) != TCL_OK
	    || storeBands(interp, texts[OPT_BANDS], opts) != TCL_OK) {
	return TCL_ERROR;
    }
    return storeNodata(interp, texts[OPT_NODATA], opts);
}

/*
 *----------------------------------------------------------------------
 * storeStretch --
 *	Reads -stretch (the first curve of which the word is a prefix, as
 *	the other words are read) and -stretchparam (a number, or the empty
 *	text for the curve's default), the parameter checked against the
 *	curve. Returns TCL_OK, or TCL_ERROR with a message naming the option
 *	and the value and the fields alone.
 *----------------------------------------------------------------------
 */
int storeStretch(Tcl_Interp *interp, const char *const *texts, FormatOpts *opts) {
    const char *const end = static_cast<char *>(nullptr);
    const char *value = texts[OPT_STRETCH];
    int stretch = -1;
    for (int i = 0; stretchNames[i] != nullptr && stretch < 0; i++) {
	if (isPrefixOf(value, stretchNames[i])) {
	    stretch = i;
	}
    }
    if (stretch < 0) {
	Tcl_AppendResult(interp, "invalid stretch \"", value, "\": should be ", end);
	for (int i = 0; stretchNames[i] != nullptr; i++) {
	    const char *separator = i == 0 ? "" : stretchNames[i + 1] == nullptr ? " or " : ", ";
	    Tcl_AppendResult(interp, separator, stretchNames[i], end);
	}
	setRawErrorCode(interp, "OPTION", "-stretch");
	return TCL_ERROR;
    }
    value = texts[OPT_STRETCHPARAM];
    double param = std::nan("");
    bool good = true;
    if (*value != '\0') {
	Tcl_Obj *number = Tcl_NewStringObj(value, -1);
	Tcl_IncrRefCount(number);
	good = Tcl_GetDoubleFromObj(nullptr, number, &param) == TCL_OK;
	Tcl_DecrRefCount(number);
	if (!good) {
	    Tcl_AppendResult(interp, "invalid value \"", value,
		    "\" for option \"-stretchparam\": must be a number", end);
	} else if (!stretchParamIsValid(stretch, param)) {
	    good = false;
	    Tcl_AppendResult(interp, "invalid value \"", value,
		    "\" for option \"-stretchparam\": ", stretchParamRule(stretch, param), " for ",
		    stretchNames[stretch], end);
	}
    }
    if (!good) {
	setRawErrorCode(interp, "OPTION", "-stretchparam");
	return TCL_ERROR;
    }
    opts->stretch = stretch;
    opts->stretchParam = param;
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
 *	an invalid word or value. Nothing is stored before every pair has
 *	been read; after that the numbers are stored first, then the words
 *	one by one, then the options of planes and bands, then the curve.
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
	"1",              /* -depth */
	"0",              /* -gap */
	"pixel",          /* -interleave */
	"0",              /* -plane */
	"",               /* -bands: the reader's default */
	"",               /* -nodata: none */
	"linear",         /* -stretch */
	"",               /* -stretchparam: the curve's default */
	"-1",             /* -hdu: the first HDU that holds an image */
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

    if (storeInt(interp, texts[OPT_WIDTH], OPT_WIDTH, &opts->width) != TCL_OK
	    || storeInt(interp, texts[OPT_HEIGHT], OPT_HEIGHT, &opts->height) != TCL_OK
	    || storeInt(interp, texts[OPT_NCHAN], OPT_NCHAN, &opts->nchan) != TCL_OK
	    || storeBytes(interp, texts[OPT_SKIP], OPT_SKIP, &opts->skip) != TCL_OK) {
	return TCL_ERROR;
    }
    opts->minVal = static_cast<float>(std::atof(texts[OPT_MIN]));
    opts->maxVal = static_cast<float>(std::atof(texts[OPT_MAX]));
    opts->gamma = static_cast<float>(std::atof(texts[OPT_GAMMA]));

    if (storeWords(interp, texts, opts) != TCL_OK) {
	return TCL_ERROR;
    }
    if (storePlanesAndBands(interp, texts, opts) != TCL_OK
	    || storeStretch(interp, texts, opts) != TCL_OK) {
	return TCL_ERROR;
    }
    return storeInt(interp, texts[OPT_HDU], OPT_HDU, &opts->hdu, -1);
}

} // namespace vexraw
