/*
 * format_opts_test.cpp --
 *
 *	ParseFormatOpts: one table of option lists and what they give, either
 *	the whole record or the exact message. On failure the record starts
 *	filled with a marker, so that each case also shows which fields were
 *	stored before the parse gave up.
 */

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "../../tests/seam/seam.h"
#include "../codes.h"
#include "../format_opts.h"
#include "../../samples/stretch_curve.h"

namespace vexraw {

// Numbers that may hold NaN or marker bytes are compared by their bits with memcmp, not with ==.
// The default stretchParam is std::nan(""), and NaN == NaN is false, so with == not even two
// default records would be equal. The bit comparison also tells -0.0 from 0.0. Going field by
// field keeps padding bytes, if there are any, out of the result. It stands outside the unnamed
// namespace so that gtest's templates find it by the type of its arguments.
bool operator==(const FormatOpts &a, const FormatOpts &b) {
    return a.width == b.width && a.height == b.height && a.nchan == b.nchan
	    && a.scanOrder == b.scanOrder && a.byteOrder == b.byteOrder
	    && a.pixelType == b.pixelType && std::memcmp(&a.minVal, &b.minVal, sizeof(float)) == 0
	    && std::memcmp(&a.maxVal, &b.maxVal, sizeof(float)) == 0
	    && std::memcmp(&a.gamma, &b.gamma, sizeof(float)) == 0 && a.nomap == b.nomap
	    && a.verbose == b.verbose && a.uuencode == b.uuencode && a.useHeader == b.useHeader
	    && a.skip == b.skip && a.depth == b.depth && a.gap == b.gap
	    && a.interleave == b.interleave && a.plane == b.plane && a.bandCount == b.bandCount
	    && std::memcmp(a.bands, b.bands, sizeof a.bands) == 0 && a.hasNodata == b.hasNodata
	    && std::memcmp(&a.nodata.number, &b.nodata.number, sizeof(double)) == 0
	    && a.nodata.whole == b.nodata.whole && a.nodata.negative == b.nodata.negative
	    && a.nodata.bits == b.nodata.bits && a.stretch == b.stretch
	    && std::memcmp(&a.stretchParam, &b.stretchParam, sizeof(double)) == 0;
}

// EXPECT_EQ prints both records with this when they differ. The flags go through int because a
// uint8_t would be written as a character, so a flag of 1 would show as an unprintable byte. The
// nodata value is shown as its double, then the word whole when set, then sign and bits, since two
// records can share the double and differ in the rest.
std::ostream &operator<<(std::ostream &os, const FormatOpts &o) {
    return os << "{width " << o.width << " height " << o.height << " nchan " << o.nchan
	    << " scanOrder " << o.scanOrder << " byteOrder " << o.byteOrder << " pixelType "
	    << o.pixelType << " min " << o.minVal << " max " << o.maxVal << " gamma " << o.gamma
	    << " nomap " << int(o.nomap) << " verbose " << int(o.verbose) << " uuencode "
	    << int(o.uuencode) << " useHeader " << int(o.useHeader) << " skip " << o.skip
	    << " depth " << o.depth << " gap " << o.gap << " interleave "
	    << static_cast<int>(o.interleave) << " plane " << o.plane << " bands " << o.bandCount
	    << " {" << o.bands[0] << " " << o.bands[1] << " " << o.bands[2] << " " << o.bands[3]
	    << "} hasNodata " << int(o.hasNodata) << " nodata " << o.nodata.number << (o.nodata.whole ? " whole " : " ")
	    << (o.nodata.negative ? "-" : "") << o.nodata.bits << " stretch "
	    << o.stretch << " stretchParam " << o.stretchParam << "}";
}

namespace {

// Without -byteorder the parser stores the order of the machine it runs on, so the expected
// default has to be worked out here too. An empty -byteorder value is another case: it gives
// ORDER_INTEL on each host.
const int hostOrder = hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA;

/* The record of the fourteen older options, with the newer ones at their defaults. */
FormatOpts older(FormatOpts o) {
    // The values given here replace what the caller wrote in the same positions, so a positional
    // list passed in may hold placeholders such as a depth of 0 or a stretchParam of 0.0.
    o.depth = 1;
    o.gap = 0;
    o.interleave = Interleave::PIXEL;
    o.plane = 0;
    o.bandCount = 0;
    std::memset(o.bands, 0, sizeof o.bands);
    o.hasNodata = 0;
    o.nodata = NodataValue();
    o.stretch = 0;
    // NaN stands for a parameter that was not given. The parser refuses the text NaN as a value,
    // so the two cannot be confused.
    o.stretchParam = std::nan("");
    return o;
}

// What a parse stores when the list names no option, or when there is no format object. The list
// is positional and must follow the order of the fields in FormatOpts: after gamma (1.0f) come
// nomap and verbose, off, then uuencode and useHeader, on, then skip 0 and depth 1. A field
// inserted in the struct shifts all the values behind it.
FormatOpts defaults() {
    return FormatOpts{128, 128, 1, SCAN_TOP_DOWN, hostOrder, PIXEL_BYTE, 0.0f, 0.0f, 1.0f,
	0, 0, 1, 1, 0, 1, 0, Interleave::PIXEL, 0, 0, {0, 0, 0, 0}, 0, {0.0, false, false, 0}, 0, std::nan(""), -1};
}

/* What a caller had in the record before a failing parse. */
FormatOpts marker() {
    FormatOpts o;
    // Each byte becomes 0xA5, so an untouched 32-bit integer field reads -1515870811, which no row
    // of the table expects as a parsed value. A field that the parser skipped therefore cannot
    // pass for one it stored. Filling by bytes requires FormatOpts to stay a plain, trivially
    // copyable record.
    std::memset(&o, 0xA5, sizeof o);
    return o;
}

/* The six numbers of a parse that got as far as storing them. */
void numbers(FormatOpts &o) {
    // These are the values of a list that sets none of the numbers; a case that does set one
    // overwrites it after this call. The parser checks -skip after width, height and nchan but
    // before min, max and gamma, so a refused -skip leaves only the first three stored and cannot
    // use this function.
    o.width = 128;
    o.height = 128;
    o.nchan = 1;
    o.minVal = 0.0f;
    o.maxVal = 0.0f;
    o.gamma = 1.0f;
    o.skip = 0;
}

// The names in the order the messages print them. Messages are compared whole, so a new option
// must be added here, and also in the "-str" case of stretchCases, which spells the list out.
const char *const optionNames = "-verbose, -width, -height, -nchan, -byteorder, -scanorder, "
	"-pixeltype, -min, -max, -gamma, -useheader, -nomap, -uuencode, -skip, -depth, -gap, "
	"-interleave, -plane, -bands, -nodata, -stretch, -stretchparam, or -hdu";

// For a word that is neither an option's name nor the beginning of one. Case counts, so -Width
// ends here, as does -widthx, which is longer than the name it begins with.
std::string bad(const char *word) {
    return std::string("bad format option \"") + word + "\": must be " + optionNames;
}
// For a word that begins several names and has not been reserved for one of them: -m fits both
// -min and -max. The empty word begins every name, so it is reported as ambiguous and not as bad.
std::string ambiguous(const char *word) {
    return std::string("ambiguous format option \"") + word + "\": must be " + optionNames;
}
// The option is passed without its dash here ("verbose"), unlike in rangeMessage, because the flag
// messages print it that way.
std::string flagMessage(const char *option, const char *value) {
    return std::string("invalid ") + option + " mode \"" + value
	    + "\": should be 1 or 0, on or off, true or false";
}

// Edits an expected record in place. It is a std::function because the table mixes plain functions
// such as numbers with lambdas that carry captured values, such as those of flagCases.
typedef std::function<void(FormatOpts &)> Change;

// One row of the table. The code decides which record the change is applied to, so a row describes
// only the difference from that starting point.
struct OptCase {
    bool noObject;      /* No format object at all. */
    // The whole format value, parsed as a Tcl list. Its first word is the format's name and is
    // skipped, so a row that starts directly with an option loses that option.
    std::string list;
    int code;
    Change change;      /* Applied to defaults() on TCL_OK, to marker() on TCL_ERROR. */
    // The complete interpreter result, not a part of it; on success it must be empty.
    std::string message;
};

// For a success that leaves the defaults as they are, and for a failure that comes before the
// first store.
Change none = [](FormatOpts &) {};

/* A successful parse whose record differs from the defaults by change. */
OptCase ok(const char *list, Change change) {
    // A null list means no format object, while "" means an object holding an empty list; the
    // table has both. The null is replaced before it reaches std::string, which cannot be built
    // from a null pointer. String literals choose this overload, composed strings the next one.
    return {list == nullptr, list ? list : "", TCL_OK, change, ""};
}
OptCase ok(const std::string &list, Change change) {
    return {false, list, TCL_OK, change, ""};
}
/* A failing parse: the message, and what was stored into the marked record. */
OptCase fails(const std::string &list, std::string message, Change stored = none) {
    // The default for stored suits errors in the option names, in a missing value or in the list
    // itself: the parser finds these before it stores a field, so the whole marker must survive. A
    // refused value needs an explicit function for the fields stored ahead of it.
    return {false, list, TCL_ERROR, stored, message};
}

/* A flag value accepted by each of the four flag options. */
std::vector<OptCase> flagCases(const char *value, uint8_t flag) {
    // The value is put in braces so that the empty string still makes a list element: "" gives
    // "raw -verbose {}", where without braces the option would have no value. Rows whose flag
    // equals the default, such as -uuencode with 1, expect an unchanged record.
    return {
	ok(std::string("raw -verbose {") + value + "}",
		[flag](FormatOpts &o) { o.verbose = flag; }),
	ok(std::string("raw -useheader {") + value + "}",
		[flag](FormatOpts &o) { o.useHeader = flag; }),
	ok(std::string("raw -nomap {") + value + "}",
		[flag](FormatOpts &o) { o.nomap = flag; }),
	ok(std::string("raw -uuencode {") + value + "}",
		[flag](FormatOpts &o) { o.uuencode = flag; }),
    };
}

/* The stores made before each flag option's own validation. */
void beforeVerbose(FormatOpts &o) { numbers(o); o.byteOrder = hostOrder; }
// Each of these functions adds the stores made since the one before it, so together they spell out
// the parser's order: the numbers, byteorder, verbose, useheader, nomap, scanorder, pixeltype,
// uuencode. If a check moves in the parser, the chain has to move with it.
void beforeUseheader(FormatOpts &o) { beforeVerbose(o); o.verbose = 0; }
void beforeNomap(FormatOpts &o) { beforeUseheader(o); o.useHeader = 1; }
// Scan order and pixel type are added here because both are checked between nomap and uuencode. A
// refused -scanorder or -pixeltype stops halfway, so those rows add the fields they need to
// beforeNomap themselves.
void beforeUuencode(FormatOpts &o) {
    beforeNomap(o);
    o.nomap = 0;
    o.scanOrder = SCAN_TOP_DOWN;
    o.pixelType = PIXEL_BYTE;
}

/* A flag value refused by each of the four flag options. */
std::vector<OptCase> flagRefusals(const char *value) {
    // Here the value goes in without braces, so it must be a single, non-empty list word.
    return {
	fails(std::string("raw -verbose ") + value, flagMessage("verbose", value),
		beforeVerbose),
	fails(std::string("raw -useheader ") + value, flagMessage("useheader", value),
		beforeUseheader),
	fails(std::string("raw -nomap ") + value, flagMessage("nomap", value),
		beforeNomap),
	fails(std::string("raw -uuencode ") + value, flagMessage("uuencode", value),
		beforeUuencode),
    };
}

/*
 * The options of planes and bands are validated after all the others, in
 * this order: a parse that fails at one of them has stored every older
 * field and the newer ones before it.
 */
enum Newer { DEPTH, GAP, INTERLEAVE, PLANE, BANDS, NODATA };
// Relies on the enumerators standing in validation order. For PLANE, which is 3, the tests against
// DEPTH, GAP and INTERLEAVE (0 to 2) fail and those fields keep their defaults, as stored ones do;
// plane and bands get the marker back.
Change storedBefore(Newer failing) {
    // The failing option is captured by value because the function runs later, from the table,
    // when this call's parameter is gone.
    return [failing](FormatOpts &o) {
	const FormatOpts marked = o;
	// The incoming record is the marker, saved above. Starting over from the defaults and putting
	// the marker back is shorter than listing every stored field, but it holds only for lists that
	// leave the options checked earlier at their defaults.
	o = defaults();
	if (failing <= DEPTH) o.depth = marked.depth;
	if (failing <= GAP) o.gap = marked.gap;
	if (failing <= INTERLEAVE) o.interleave = marked.interleave;
	if (failing <= PLANE) o.plane = marked.plane;
	// Count and numbers go together: a refused list such as {0 -1 2} stores neither, although its
	// first number is good.
	if (failing <= BANDS) {
	    o.bandCount = marked.bandCount;
	    std::memcpy(o.bands, marked.bands, sizeof o.bands);
	}
	// No condition is needed from here on: -nodata is the last of the enumerators and the curve is
	// checked after it, so whichever of them fails, these fields are still unwritten.
	o.hasNodata = marked.hasNodata;
	o.nodata = marked.nodata;
	o.stretch = marked.stretch;
	o.stretchParam = marked.stretchParam;
    };
}

/* A parse that fails at the curve stored every other option. */
void storedBeforeStretch(FormatOpts &o) {
    // Both fields keep the marker even when only the parameter is refused: in "-stretch log
    // -stretchparam 0" the curve is valid, but it is not stored until the parameter has been
    // checked against it.
    const FormatOpts marked = o;
    o = defaults();
    o.stretch = marked.stretch;
    o.stretchParam = marked.stretchParam;
}

/* -stretch and -stretchparam: the curves by name or prefix, the
 * parameter checked against the curve, refusals naming the value. */
std::vector<OptCase> stretchCases() {
    const std::string names = "linear, log, sqrt, square, asinh, sinh or histeq";
    // Makes the change that sets curve and parameter together. NaN as the second argument is for
    // rows without -stretchparam.
    auto param = [](int stretch, double a) {
	return [stretch, a](FormatOpts &o) {
	    o.stretch = stretch;
	    o.stretchParam = a;
	};
    };
    // A prefix that fits several curves takes the first in the list, so sq is sqrt, and only squ
    // reaches square. The bounds depend on the curve: log takes a finite number above 0 up to 1e9,
    // asinh and sinh a number above 0 up to 1, while sqrt with -5 and the default linear with 2
    // are stored unchecked.
    return {
	ok("raw -stretch log", param(STRETCH_LOG, std::nan(""))),
	ok("raw -stretch histeq", param(STRETCH_HISTEQ, std::nan(""))),
	ok("raw -stretch sq", param(STRETCH_SQRT, std::nan(""))),
	ok("raw -stretch squ", param(STRETCH_SQUARE, std::nan(""))),
	ok("raw -stretch log -stretchparam 10", param(STRETCH_LOG, 10.0)),
	ok("raw -stretch log -stretchparam 1e9", param(STRETCH_LOG, 1e9)),
	fails("raw -stretch log -stretchparam 1e30", "invalid value \"1e30\" for option "
		"\"-stretchparam\": must be at most 1e9 for log", storedBeforeStretch),
	ok("raw -stretch asinh -stretchparam 1", param(STRETCH_ASINH, 1.0)),
	ok("raw -stretch sqrt -stretchparam -5", param(STRETCH_SQRT, -5.0)),
	ok("raw -stretchparam 2", param(STRETCH_LINEAR, 2.0)),
	fails("raw -stretch cube", "invalid stretch \"cube\": should be " + names,
		storedBeforeStretch),
	fails("raw -stretch LOG", "invalid stretch \"LOG\": should be " + names,
		storedBeforeStretch),
	fails("raw -stretch log -stretchparam 0", "invalid value \"0\" for option "
		"\"-stretchparam\": must be a finite number above 0 for log", storedBeforeStretch),
	fails("raw -stretch log -stretchparam Inf", "invalid value \"Inf\" for option "
		"\"-stretchparam\": must be a finite number above 0 for log", storedBeforeStretch),
	fails("raw -stretch log -stretchparam NaN", "invalid value \"NaN\" for option "
		"\"-stretchparam\": must be a number", storedBeforeStretch),
	fails("raw -stretch sinh -stretchparam 1.5", "invalid value \"1.5\" for option "
		"\"-stretchparam\": must be a number above 0 and at most 1 for sinh",
		storedBeforeStretch),
	fails("raw -stretch asinh -stretchparam -0.1", "invalid value \"-0.1\" for option "
		"\"-stretchparam\": must be a number above 0 and at most 1 for asinh",
		storedBeforeStretch),
	fails("raw -stretchparam x", "invalid value \"x\" for option \"-stretchparam\": "
		"must be a number", storedBeforeStretch),
	fails("raw -str log", "ambiguous format option \"-str\": must be "
		"-verbose, -width, -height, -nchan, -byteorder, -scanorder, -pixeltype, -min, -max, "
		"-gamma, -useheader, -nomap, -uuencode, -skip, -depth, -gap, -interleave, -plane, "
		"-bands, -nodata, -stretch, -stretchparam, or -hdu", [](FormatOpts &) {}),
    };
}

// The option carries its dash here, and the value is quoted as it was written in the list, not as
// the number it was read as.
std::string rangeMessage(const char *value, const char *option, const char *range) {
    return std::string("invalid value \"") + value + "\" for option \"" + option
	    + "\": must be an integer from " + range;
}
// Begins with the quote that closes the value, so a row writes only the opening part, such as
// "invalid value \"0 1", in front of it.
const char *const bandsTail = "\" for option \"-bands\": must be a list of 1, 3 or 4 "
	"integers from 0 to 2147483647";

/* The options of planes and bands, their values and their refusals. */
std::vector<OptCase> planeCases() {
    const char *const int32Range = "0 to 2147483647";
    const char *const int64Range = "0 to 9223372036854775807";
    return {
	ok("raw -depth 7 -gap 9223372036854775807 -interleave line -plane 6 -bands {2 0 1} "
	   "-nodata -9999", [](FormatOpts &o) {
	    // The second number of {2 0 1} needs no line because bands[1] is 0 already. The unused
	    // bands[3] must be 0 too, since the comparison covers all four entries and not only the
	    // first bandCount.
	    o.depth = 7;
	    o.gap = INT64_MAX;
	    o.interleave = Interleave::LINE;
	    o.plane = 6;
	    o.bandCount = 3;
	    o.bands[0] = 2;
	    o.bands[2] = 1;
	    o.hasNodata = 1;
	    o.nodata = nodataOfDouble(-9999.0);
	}),
	/* -skip and -gap beyond 32 bits; -depth and -plane to the int range's end. */
	ok("raw -skip 4294967296 -gap 4294967297", [](FormatOpts &o) {
	    // Cut to 32 bits, 4294967296 would become 0 and 4294967297 would become 1, so both values
	    // show a narrowing anywhere on the way.
	    o.skip = 4294967296LL;
	    o.gap = 4294967297LL;
	}),
	ok("raw -skip 9223372036854775807", [](FormatOpts &o) { o.skip = INT64_MAX; }),
	ok("raw -depth 2147483647 -plane 2147483646", [](FormatOpts &o) {
	    o.depth = INT32_MAX;
	    // Planes count from 0, so this is the last plane of an image with 2147483647 of them.
	    o.plane = INT32_MAX - 1;
	}),
	/* Read as the other numbers are: atoi's way. */
	ok("raw -depth { 3x} -gap 12abc", [](FormatOpts &o) {
	    o.depth = 3;
	    o.gap = 12;
	}),
	fails("raw -skip 9223372036854775808",
		rangeMessage("9223372036854775808", "-skip", int64Range), [](FormatOpts &o) {
		    // The value is 2^63, one above the range. Had it wrapped or been clamped to the
		    // largest int64_t, the number reported or stored would be another one; the message
		    // must quote the text as given.
		    o.width = 128;
		    o.height = 128;
		    o.nchan = 1;
		}),
	fails("raw -skip -9223372036854775809",
		rangeMessage("-9223372036854775809", "-skip", int64Range), [](FormatOpts &o) {
		    // One below the smallest int64_t. Wrapped, it would become 9223372036854775807, which
		    // is a valid skip, so the refusal also proves that overflow is noticed.
		    o.width = 128;
		    o.height = 128;
		    o.nchan = 1;
		}),
	fails("raw -depth 0", rangeMessage("0", "-depth", "1 to 2147483647"),
		storedBefore(DEPTH)),
	fails("raw -depth x", rangeMessage("x", "-depth", "1 to 2147483647"),
		storedBefore(DEPTH)),
	fails("raw -depth 2147483648", rangeMessage("2147483648", "-depth", "1 to 2147483647"),
		storedBefore(DEPTH)),
	fails("raw -gap -1", rangeMessage("-1", "-gap", int64Range), storedBefore(GAP)),
	fails("raw -gap 9223372036854775808", rangeMessage("9223372036854775808", "-gap",
		int64Range), storedBefore(GAP)),
	fails("raw -plane -1", rangeMessage("-1", "-plane", int32Range), storedBefore(PLANE)),
	fails("raw -plane 2147483648", rangeMessage("2147483648", "-plane", int32Range),
		storedBefore(PLANE)),

	/* -interleave: its words by prefix, case-sensitive, empty the first. */
	ok("raw -interleave band", [](FormatOpts &o) { o.interleave = Interleave::BAND; }),
	ok("raw -interleave b", [](FormatOpts &o) { o.interleave = Interleave::BAND; }),
	ok("raw -interleave l", [](FormatOpts &o) { o.interleave = Interleave::LINE; }),
	ok("raw -gap 0 -interleave pixel", none),
	ok("raw -interleave line -interleave {}", none),
	fails("raw -interleave x", "invalid interleave \"x\": should be pixel, line or band",
		storedBefore(INTERLEAVE)),
	fails("raw -interleave Band", "invalid interleave \"Band\": should be pixel, line or band",
		storedBefore(INTERLEAVE)),
	fails("raw -interleave bands",
		"invalid interleave \"bands\": should be pixel, line or band",
		storedBefore(INTERLEAVE)),

	/* -bands: 1, 3 or 4 channel numbers, repeats allowed; empty the default. */
	ok("raw -bands 5", [](FormatOpts &o) {
	    o.bandCount = 1;
	    o.bands[0] = 5;
	}),
	ok("raw -bands {1 1 1 3}", [](FormatOpts &o) {
	    o.bandCount = 4;
	    o.bands[0] = o.bands[1] = o.bands[2] = 1;
	    o.bands[3] = 3;
	}),
	ok("raw -bands {0 1 2} -bands {}", none),
	ok("raw -bands 2147483647", [](FormatOpts &o) {
	    o.bandCount = 1;
	    o.bands[0] = INT32_MAX;
	}),
	fails("raw -bands {0 1}", std::string("invalid value \"0 1") + bandsTail,
		storedBefore(BANDS)),
	fails("raw -bands {0 1 2 3 4}", std::string("invalid value \"0 1 2 3 4") + bandsTail,
		storedBefore(BANDS)),
	fails("raw -bands {0 -1 2}", std::string("invalid value \"0 -1 2") + bandsTail,
		storedBefore(BANDS)),
	fails("raw -bands red", std::string("invalid value \"red") + bandsTail,
		storedBefore(BANDS)),
	fails("raw -bands 1.0", std::string("invalid value \"1.0") + bandsTail,
		storedBefore(BANDS)),
	fails("raw -bands 2147483648", std::string("invalid value \"2147483648") + bandsTail,
		storedBefore(BANDS)),
	fails("raw -bands \\{0", std::string("invalid value \"{0") + bandsTail,
		storedBefore(BANDS)),

	/* -nodata: a number, kept apart from "none", which the empty value gives. */
	ok("raw -nodata 0", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    o.nodata = nodataOfSigned(0);
	}),
	/* Integers of the 64-bit ranges exactly, which their doubles are not
	 * (the wide integer of 2^64 - 1 is -1); beyond them the double alone. */
	ok("raw -nodata 9223372036854775807", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    o.nodata = nodataOfSigned(INT64_MAX);
	}),
	ok("raw -nodata 18446744073709551615", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    o.nodata = nodataOfUnsigned(UINT64_MAX);
	}),
	ok("raw -nodata 9223372036854775808", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    // One above INT64_MAX, so only the unsigned form can hold it exactly.
	    o.nodata = nodataOfUnsigned(uint64_t(1) << 63);
	}),
	ok("raw -nodata 9007199254740993", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    // 2^53 + 1 is the first positive integer a double cannot hold: it rounds to
	    // 9007199254740992. The row passes only if the exact integer is kept beside the double.
	    o.nodata = nodataOfSigned((int64_t(1) << 53) + 1);
	}),
	ok("raw -nodata -9223372036854775808", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    o.nodata = nodataOfSigned(INT64_MIN);
	}),
	ok("raw -nodata -9223372036854775809", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    // The text is -2^63 - 1, which no 64-bit integer holds and which rounds to the double
	    // -2^63. That is the double of the row above as well; the false in whole is what keeps the
	    // two apart.
	    o.nodata = NodataValue{-0x1p63, false, false, 0};
	}),
	ok("raw -nodata -18446744073709551615", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    // The digits alone would fit an unsigned 64-bit integer, but with the sign they do not.
	    // The value must end as the rounded double -2^64 and not wrap round to 1.
	    o.nodata = NodataValue{-0x1p64, false, false, 0};
	}),
	ok("raw -nodata 18446744073709551616", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    o.nodata = NodataValue{0x1p64, false, false, 0};
	}),
	ok("raw -nodata 0x10", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    o.nodata = nodataOfSigned(16);
	}),
	ok("raw -nodata 1e3", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    // Written as a floating-point number but whole in value, so it must give the same record
	    // as 1000 would.
	    o.nodata = nodataOfSigned(1000);
	}),
	ok("raw -nodata -Inf", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    // Infinity is accepted as a nodata value, whereas NaN is refused in a row below.
	    o.nodata = nodataOfDouble(-HUGE_VAL);
	}),
	ok("raw -nodata 0.1", [](FormatOpts &o) {
	    o.hasNodata = 1;
	    o.nodata = nodataOfDouble(0.1);
	}),
	ok("raw -nodata 5 -nodata {}", none),
	fails("raw -nodata x", "invalid value \"x\" for option \"-nodata\": must be a number",
		storedBefore(NODATA)),
	fails("raw -nodata NaN", "invalid value \"NaN\" for option \"-nodata\": must be a number",
		storedBefore(NODATA)),
	fails("raw -nodata {1 2}",
		"invalid value \"1 2\" for option \"-nodata\": must be a number",
		storedBefore(NODATA)),

	/* -nchan: any count from 1 up is the reader's to take or refuse. */
	ok("raw -nchan 4", [](FormatOpts &o) { o.nchan = 4; }),
	ok("raw -nchan 200", [](FormatOpts &o) { o.nchan = 200; }),

	/* Prefixes that named an option before still name it; longer ones the new. */
	ok("raw -s B -g 2 -b M -no 1 -p s", [](FormatOpts &o) {
	    o.scanOrder = SCAN_BOTTOM_UP;
	    o.gamma = 2.0f;
	    o.byteOrder = ORDER_MOTOROLA;
	    o.nomap = 1;
	    o.pixelType = PIXEL_SHORT;
	}),
	ok("raw -ga 3 -gam 4", [](FormatOpts &o) { o.gamma = 4.0f; }),
	ok("raw -sk 9 -by M -pi f -nom 1", [](FormatOpts &o) {
	    o.skip = 9;
	    o.byteOrder = ORDER_MOTOROLA;
	    o.pixelType = PIXEL_FLOAT;
	    o.nomap = 1;
	}),
	ok("raw -d 2 -gap 3 -i b -pl 1 -ba 0 -nod 7", [](FormatOpts &o) {
	    o.depth = 2;
	    o.gap = 3;
	    o.interleave = Interleave::BAND;
	    o.plane = 1;
	    // Band 0 leaves bands[0] as it is by default, so the count of 1 is all that tells "-bands
	    // 0" from no -bands.
	    o.bandCount = 1;
	    o.hasNodata = 1;
	    o.nodata = nodataOfDouble(7.0);
	}),
	fails("raw -n 1", ambiguous("-n")),

	/* The older options' errors come first; then the newer ones in order. */
	fails("raw -depth 0 -pixeltype bad", "invalid pixel type \"bad\": should be float, "
		"short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64", [](FormatOpts &o) {
		    // Pixel type is checked after the scan order and before every option of planes, so its
		    // error hides the bad depth, and pixelType itself stays marked.
		    beforeNomap(o);
		    o.nomap = 0;
		    o.scanOrder = SCAN_TOP_DOWN;
		}),
	fails("raw -nodata x -plane -1 -depth 0", rangeMessage("0", "-depth", "1 to 2147483647"),
		storedBefore(DEPTH)),
    };
}

// Puts the table together: the rows written out here, then the generated flag rows, then those of
// planes and curves. The rows do not depend on each other, as the test gives each a fresh record
// and an empty result.
std::vector<OptCase> optionCases() {
    std::vector<OptCase> cases = {
	/* Defaults, and word 0 never examined. */
	ok(nullptr, none),
	ok("raw", none),
	ok("", none),
	ok("-width", none),
	ok("{not an option} -height 7", [](FormatOpts &o) { o.height = 7; }),

	/* Every option by its full name. */
	ok("raw -verbose 1 -width 3 -height 4 -nchan 3 -byteorder Motorola -scanorder BottomUp "
	   "-pixeltype float -min -1.5 -max 2.5 -gamma 0.5 -useheader 0 -nomap 1 -uuencode 0",
		[](FormatOpts &o) {
		    // The depth of 0 and the stretchParam of 0.0 in this list are only placeholders that
		    // older() replaces with 1 and NaN. The four numbers after gamma are nomap and verbose,
		    // on, then uuencode and useHeader, off.
		    o = older(FormatOpts{3, 4, 3, SCAN_BOTTOM_UP, ORDER_MOTOROLA, PIXEL_FLOAT,
			-1.5f, 2.5f, 0.5f, 1, 1, 0, 0, 0, 0, 0, Interleave::PIXEL, 0, 0,
			{0, 0, 0, 0}, 0, {0.0, false, false, 0}, 0, 0.0, -1});
		}),

	/* The headerless pixel types and -skip; -s still names -scanorder. */
	ok("raw -pixeltype int16 -skip 512", [](FormatOpts &o) {
	    o.pixelType = PIXEL_INT16;
	    o.skip = 512;
	}),
	ok("raw -p i -sk 3", [](FormatOpts &o) {
	    // The letter i fits int16, int32 and int8; the first in the parser's list wins, which is
	    // int16. In the same way u gives uint32, listed ahead of uint8 and uint16, and int3 is
	    // needed to reach int32.
	    o.pixelType = PIXEL_INT16;
	    o.skip = 3;
	}),
	ok("raw -p int3", [](FormatOpts &o) { o.pixelType = PIXEL_INT32; }),
	ok("raw -p u", [](FormatOpts &o) { o.pixelType = PIXEL_UINT32; }),
	fails("raw -skip -1", "invalid value \"-1\" for option \"-skip\": must be an integer "
		"from 0 to 9223372036854775807", [](FormatOpts &o) {
		    o.width = 128;
		    o.height = 128;
		    o.nchan = 1;
		}),
	ok("raw -p d -s B", [](FormatOpts &o) {
	    o.pixelType = PIXEL_DOUBLE;
	    o.scanOrder = SCAN_BOTTOM_UP;
	}),

	/* Names: unique abbreviations, ambiguous ones, unknown and empty words. */
	ok("raw -w 64", [](FormatOpts &o) { o.width = 64; }),
	ok("raw -v 1 -h 2 -b M -s B -p s -g 3", [](FormatOpts &o) {
	    o.verbose = 1;
	    // -h also begins -hdu, yet it is not ambiguous: it names -height.
	    o.height = 2;
	    o.byteOrder = ORDER_MOTOROLA;
	    o.scanOrder = SCAN_BOTTOM_UP;
	    o.pixelType = PIXEL_SHORT;
	    o.gamma = 3.0f;
	}),
	ok("raw -nc 2 -no 1 -mi 1 -ma 2 -us 0 -uu 0", [](FormatOpts &o) {
	    // These are the shortest forms that single out their option, one letter more than the
	    // ambiguous -m, -n and -u below. Only -no is shared, with -nodata, and is kept for -nomap.
	    o.nchan = 2;
	    o.nomap = 1;
	    o.minVal = 1.0f;
	    o.maxVal = 2.0f;
	    o.useHeader = 0;
	    o.uuencode = 0;
	}),
	fails("raw -m 1", ambiguous("-m")),
	fails("raw -n 1", ambiguous("-n")),
	fails("raw -u 1", ambiguous("-u")),
	fails("raw -Width 1", bad("-Width")),
	fails("raw width 1", bad("width")),
	fails("raw {} 1", ambiguous("")),
	fails("raw -widthx 1", bad("-widthx")),

	/* An option without a value quotes the word as written. */
	fails("raw -width", "No value for option \"-width\""),
	fails("raw -height 5 -wid", "No value for option \"-wid\""),
	fails("raw -pixeltype bad -width", "No value for option \"-width\""),

	/* A value is never looked up, even when it looks like an option. */
	fails("raw -width -height 5", bad("5")),
	ok("raw -width -height", [](FormatOpts &o) { o.width = 0; }),
	fails("raw -scanorder -width",
		"invalid scanline order \"-width\": should be TopDown or BottomUp",
		[](FormatOpts &o) { beforeNomap(o); o.nomap = 0; }),

	/* The later of two pairs counts, and only it is validated. */
	ok("raw -width 5 -width 6", [](FormatOpts &o) { o.width = 6; }),
	ok("raw -pixeltype bad -pixeltype short", [](FormatOpts &o) { o.pixelType = PIXEL_SHORT; }),
	fails("raw -pixeltype short -p bad", "invalid pixel type \"bad\": should be float, short, "
		"byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64", [](FormatOpts &o) {
		    // The later pair replaces the earlier one before validation, so the good value short
		    // is never stored and pixelType keeps the marker.
		    beforeNomap(o);
		    o.nomap = 0;
		    o.scanOrder = SCAN_TOP_DOWN;
		}),

	/* Empty values take the first alternative, whatever the host. */
	ok("raw -byteorder {}", [](FormatOpts &o) { o.byteOrder = ORDER_INTEL; }),
	ok("raw -scanorder {}", [](FormatOpts &o) { o.scanOrder = SCAN_TOP_DOWN; }),
	ok("raw -pixeltype {}", [](FormatOpts &o) { o.pixelType = PIXEL_FLOAT; }),

	/* Word values by prefix, case-sensitive, first alternative winning. */
	ok("raw -byteorder M", [](FormatOpts &o) { o.byteOrder = ORDER_MOTOROLA; }),
	ok("raw -byteorder Int", [](FormatOpts &o) { o.byteOrder = ORDER_INTEL; }),
	fails("raw -byteorder intel",
		"Invalid byteorder mode \"intel\": Should be Intel, Motorola, little or big", numbers),
	fails("raw -byteorder Intelx",
		"Invalid byteorder mode \"Intelx\": Should be Intel, Motorola, little or big", numbers),
	ok("raw -scanorder B", [](FormatOpts &o) { o.scanOrder = SCAN_BOTTOM_UP; }),
	ok("raw -scanorder T", [](FormatOpts &o) { o.scanOrder = SCAN_TOP_DOWN; }),
	fails("raw -scanorder topdown",
		"invalid scanline order \"topdown\": should be TopDown or BottomUp",
		[](FormatOpts &o) { beforeNomap(o); o.nomap = 0; }),
	ok("raw -pixeltype s", [](FormatOpts &o) { o.pixelType = PIXEL_SHORT; }),
	ok("raw -pixeltype b", [](FormatOpts &o) { o.pixelType = PIXEL_BYTE; }),
	ok("raw -pixeltype f", [](FormatOpts &o) { o.pixelType = PIXEL_FLOAT; }),

	/* numpy's names, and the prefixes they share with older words. */
	ok("raw -pixeltype uint8", [](FormatOpts &o) { o.pixelType = PIXEL_BYTE; }),
	ok("raw -pixeltype uint16", [](FormatOpts &o) { o.pixelType = PIXEL_SHORT; }),
	ok("raw -pixeltype uint1", [](FormatOpts &o) { o.pixelType = PIXEL_SHORT; }),
	ok("raw -pixeltype float32", [](FormatOpts &o) { o.pixelType = PIXEL_FLOAT; }),
	ok("raw -pixeltype float6", [](FormatOpts &o) { o.pixelType = PIXEL_DOUBLE; }),
	ok("raw -pixeltype float", [](FormatOpts &o) { o.pixelType = PIXEL_FLOAT; }),
	ok("raw -pixeltype uint", [](FormatOpts &o) { o.pixelType = PIXEL_UINT32; }),
	ok("raw -pixeltype u", [](FormatOpts &o) { o.pixelType = PIXEL_UINT32; }),
	ok("raw -pixeltype i", [](FormatOpts &o) { o.pixelType = PIXEL_INT16; }),
	ok("raw -pixeltype d", [](FormatOpts &o) { o.pixelType = PIXEL_DOUBLE; }),
	ok("raw -byteorder little", [](FormatOpts &o) { o.byteOrder = ORDER_INTEL; }),
	ok("raw -byteorder l", [](FormatOpts &o) { o.byteOrder = ORDER_INTEL; }),
	ok("raw -byteorder big", [](FormatOpts &o) { o.byteOrder = ORDER_MOTOROLA; }),
	ok("raw -byteorder b", [](FormatOpts &o) { o.byteOrder = ORDER_MOTOROLA; }),
	fails("raw -pixeltype float16",
		"invalid pixel type \"float16\": should be float, short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64",
		[](FormatOpts &o) { beforeNomap(o); o.nomap = 0; o.scanOrder = SCAN_TOP_DOWN; }),
	fails("raw -pixeltype ushort",
		"invalid pixel type \"ushort\": should be float, short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64",
		[](FormatOpts &o) { beforeNomap(o); o.nomap = 0; o.scanOrder = SCAN_TOP_DOWN; }),

	/* Two invalid words: only the first in validation order is reported. */
	fails("raw -uuencode bad -byteorder worse",
		"Invalid byteorder mode \"worse\": Should be Intel, Motorola, little or big", numbers),
	fails("raw -pixeltype bad -verbose worse", flagMessage("verbose", "worse"),
		beforeVerbose),
	fails("raw -width 9 -nomap x -useheader y",
		flagMessage("useheader", "y"), [](FormatOpts &o) {
		    // Errors follow the parser's order and not the list's: useheader is checked before
		    // nomap, so y is reported although x comes first. The width must be set after this
		    // call, which writes the default 128 through numbers().
		    beforeUseheader(o);
		    o.width = 9;
		}),

	/* Numbers: atoi and atof, never refused, never range-checked. */
	ok("raw -gamma 2.2", [](FormatOpts &o) { o.gamma = 2.2f; }),
	ok("raw -min abc", [](FormatOpts &o) { o.minVal = 0.0f; }),
	ok("raw -width 12abc", [](FormatOpts &o) { o.width = 12; }),
	ok("raw -width { 7} -height -3 -nchan 7 -gamma 0 -max 1e3",
		[](FormatOpts &o) {
		    o.width = 7;
		    o.height = -3;
		    o.nchan = 7;
		    o.gamma = 0.0f;
		    o.maxVal = 1000.0f;
		}),
	ok("raw -min 0.1", [](FormatOpts &o) { o.minVal = static_cast<float>(0.1); }),
	/* Stored even when a word fails later. */
	fails("raw -width 3 -min 0.5 -scanorder x",
		"invalid scanline order \"x\": should be TopDown or BottomUp", [](FormatOpts &o) {
		    // Runs first for the same reason: it resets width and minVal, which the lines below
		    // then set to the values in the list.
		    beforeNomap(o);
		    o.nomap = 0;
		    o.width = 3;
		    o.minVal = 0.5f;
		}),

	/* A list that does not split: the base library's message, nothing stored. */
	fails("raw {-width", "unmatched open brace in list"),
    };
    // The single letter o fits both on and off and counts as on, the first match; off needs at
    // least of. The empty value also counts as on. Each value gives four rows, one for each flag
    // option.
    for (const char *value : {"t", "tr", "true", "1", "o", "on", ""}) {
	for (const OptCase &c : flagCases(value, 1)) cases.push_back(c);
    }
    for (const char *value : {"f", "false", "0", "of", "off"}) {
	for (const OptCase &c : flagCases(value, 0)) cases.push_back(c);
    }
    // Near misses: 10, onn and offf run past a valid word, TRUE and On differ in case, and yes is
    // not among the words at all.
    for (const char *value : {"10", "yes", "TRUE", "onn", "offf", "On"}) {
	for (const OptCase &c : flagRefusals(value)) cases.push_back(c);
    }
    for (const OptCase &c : planeCases()) cases.push_back(c);
    for (const OptCase &c : stretchCases()) cases.push_back(c);
    return cases;
}

// Runs each row through ParseFormatOpts and compares return code, record and message. The checks
// are EXPECT and not ASSERT, so one wrong row does not hide those after it, and the trace names
// the list that failed.
TEST(ParseFormatOpts, Table) {
    seam::Fixture fx;
    for (const OptCase &c : optionCases()) {
	SCOPED_TRACE(c.noObject ? "(no format object)" : c.list);
	// All rows share one interpreter and the parser appends its messages, so text left from the
	// row before would spoil the comparison.
	fx.resetResult();
	Tcl_Obj *formatObj = c.noObject ? nullptr : fx.obj(c.list);
	FormatOpts opts = marker(); /* every field must be written on success */
	// On success the parser still starts from the marker while the expectation starts from the
	// defaults, so a field it forgets to write shows up as a difference. On failure both start
	// from the marker, and the change adds the fields stored before the error.
	FormatOpts expected = c.code == TCL_OK ? defaults() : marker();
	c.change(expected);

	EXPECT_EQ(ParseFormatOpts(fx.interp, formatObj, &opts), c.code);
	EXPECT_EQ(opts, expected);
	EXPECT_EQ(fx.result(), c.message);
    }
}

/* Each refused value of the newer options names its option in the errorCode. */
TEST(ParseFormatOpts, NewerErrorCodes) {
    // The errorCode names the option in full even when the list abbreviates it: "raw -pl", which
    // lacks a value, must give -plane. When a parameter does not suit its curve, the code blames
    // -stretchparam and not -stretch.
    seam::Fixture fx;
    const struct {
	const char *list;
	const char *errorCode;
    } cases[] = {
	{"raw -skip -1", "VEXRAW OPTION -skip"},
	{"raw -depth 0", "VEXRAW OPTION -depth"},
	{"raw -gap -1", "VEXRAW OPTION -gap"},
	{"raw -interleave x", "VEXRAW OPTION -interleave"},
	{"raw -plane -1", "VEXRAW OPTION -plane"},
	{"raw -bands {0 1}", "VEXRAW OPTION -bands"},
	{"raw -nodata x", "VEXRAW OPTION -nodata"},
	{"raw -pl", "VEXRAW OPTION -plane"},
	{"raw -stretch x", "VEXRAW OPTION -stretch"},
	{"raw -stretch log -stretchparam -1", "VEXRAW OPTION -stretchparam"},
	{"raw -stretchparam x", "VEXRAW OPTION -stretchparam"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.list);
	fx.resetResult();
	// Left unset on purpose of this check: only the return code and the errorCode are looked at,
	// as the table covers what is stored.
	FormatOpts opts;
	EXPECT_EQ(ParseFormatOpts(fx.interp, fx.obj(c.list), &opts), TCL_ERROR);
	EXPECT_EQ(fx.errorCode(), c.errorCode);
    }
}

/* The parser's own messages go after whatever the result already holds. */
TEST(ParseFormatOpts, AppendsToResult) {
    seam::Fixture fx;
    const struct {
	const char *list;
	const char *message;
    } cases[] = {
	{"raw -height", "No value for option \"-height\""},
	{"raw -byteorder x", "Invalid byteorder mode \"x\": Should be Intel, Motorola, little or big"},
	{"raw -verbose x", "invalid verbose mode \"x\": should be 1 or 0, on or off, true or false"},
	{"raw -pixeltype x", "invalid pixel type \"x\": should be float, short, byte, int16, int32, uint32, double, int8, uint8, uint16, float32 or float64"},
    };
    for (const auto &c : cases) {
	SCOPED_TRACE(c.list);
	fx.resetResult();
	// Text that stands in the result before the parse. A message that replaced the result instead
	// of being appended would lose it and fail the comparison below. The cast is needed because
	// the end of a variadic argument list must be passed as a pointer.
	Tcl_AppendResult(fx.interp, "earlier; ", static_cast<char *>(nullptr));
	FormatOpts opts;
	EXPECT_EQ(ParseFormatOpts(fx.interp, fx.obj(c.list), &opts), TCL_ERROR);
	EXPECT_EQ(fx.result(), std::string("earlier; ") + c.message);
    }
}

} // namespace
} // namespace vexraw
