/*
 * metaimage_header.cpp --
 *
 *	MetaImage: "Key = Value" lines, ElementDataFile the last of them.
 *	HeaderSize is counted from the start of the file that holds the
 *	samples, as ITK seeks it; -1 puts the samples at the file's end.
 */

#include "metaimage_header.h"

#include <cstring>

#include "header_limits.h"
#include "header_text.h"

namespace vexraw {

namespace {

// Turns a MetaImage text header into an ImageLayout plus the place of its samples. Lines are first
// gathered as key and value pairs up to ElementDataFile, then looked up by key and checked one at
// a time, the first failure filling the error record and ending the parse. The same LineReader
// passes through both stages: after ElementDataFile it stands either at attached samples or at the
// names of a LIST, so nothing may read from it in between. Size, channels, type and compression
// have to be in the layout before dataPlace runs, since it checks against depth and compression.
constexpr HeaderKind KIND = HeaderKind::METAIMAGE;

struct ElementType {
    const char *word;
    int pixelType;
};

/* MetaIO's element types; MET_LONG and MET_ULONG are 32 bits there. */
const ElementType elementTypes[] = {
    {"MET_UCHAR", PIXEL_BYTE}, {"MET_CHAR", PIXEL_INT8}, {"MET_USHORT", PIXEL_SHORT},
    {"MET_SHORT", PIXEL_INT16}, {"MET_UINT", PIXEL_UINT32}, {"MET_INT", PIXEL_INT32},
    {"MET_ULONG", PIXEL_UINT32}, {"MET_LONG", PIXEL_INT32}, {"MET_ULONG_LONG", PIXEL_UINT64},
    {"MET_LONG_LONG", PIXEL_INT64}, {"MET_FLOAT", PIXEL_FLOAT}, {"MET_DOUBLE", PIXEL_DOUBLE},
};
// Taken from the table, so a new row joins both the search and the list of words in the error
// message.
constexpr int ELEMENT_TYPES = sizeof elementTypes / sizeof elementTypes[0];

/* The value of the first line with one of the keys, or null. */
const std::string *lookup(const ImageLayout &layout, std::initializer_list<const char *> keys,
	const char **found = nullptr) {
    // Lines are the outer loop, so the order in the file decides between alternative or repeated
    // keys, not the order of the list. The pointer returned leads into layout.fields and holds
    // only while nothing is appended there.
    for (const auto &f : layout.fields) {
	for (const char *k : keys) {
	    if (sameKey(f.first, k)) {
		// Gives back the spelling from the caller's list, not the header's own, so that messages
		// use one form of the key.
		if (found) {
		    *found = k;
		}
		return &f.second;
	    }
	}
    }
    return nullptr;
}

/* n numbers of a geometry key (ElementSpacing, Offset), when the header has it. */
bool numbers(const ImageLayout &layout, std::initializer_list<const char *> keys, int64_t n,
	std::vector<double> *out, HeaderError *error) {
    const char *key = nullptr;
    const std::string *value = lookup(layout, keys, &key);
    if (!value) {
	// An absent key is no error; *out stays as it was.
	return true;
    }
    const auto words = splitWords(*value);
    std::vector<double> v;
    for (auto w : words) {
	double d;
	if (!parseDouble(w, &d)) {
	    // Emptying v makes the count test below fail, as n is 2 or 3, so a bad number and a wrong
	    // count share one message.
	    v.clear();
	    break;
	}
	v.push_back(d);
    }
    if (static_cast<int64_t>(v.size()) != n) {
	return invalidValue(error, KIND, key, *value,
		"must be " + std::to_string(n) + " numbers, one per axis");
    }
    *out = v;
    return true;
}

/*
 *----------------------------------------------------------------------
 * slicePattern --
 *	Recognises "name%03d.raw first last [step]": true with the names
 *	when the value ends in two or three integers after a word with a %.
 *	Returns false with *why empty when the value is not of that form
 *	(it is then one file name), with *why set when the pattern is bad.
 *----------------------------------------------------------------------
 */
bool slicePattern(const std::string &value, std::vector<std::string> *names, std::string *why) {
    why->clear();
    const auto words = splitWords(value);
    // Three numbers are tried before two, so that a step is not taken for part of the name.
    // "a%03d.raw 1 10" has too few words for three and gives first 1, last 10, step 1. "my a%d.raw
    // 1 10" has enough, but "a%d.raw" is no integer, so the second pass takes two numbers and
    // keeps the blank in the name.
    for (size_t numbers = 3; numbers >= 2; numbers--) {
	if (words.size() < numbers + 1) {
	    continue;
	}
	// Set anew on each pass: a failed try with three numbers may have filled some entries, and the
	// step must be 1 again for two.
	int64_t n[3] = {0, 0, 1};
	bool all = true;
	for (size_t i = 0; i < numbers && all; i++) {
	    all = parseInt64(words[words.size() - numbers + i], INT64_MIN, INT64_MAX, &n[i]);
	}
	// The words are views into value, so the distance between the pointers is the length of the
	// text before the first number, inner blanks included.
	const std::string_view head(value.data(),
		static_cast<size_t>(words[words.size() - numbers].data() - value.data()));
	if (!all || trim(head).find('%') == std::string_view::npos) {
	    continue;
	}
	// Once the form fits, the result is final: "a%d.raw 1 10 0" fails with *why set for its step
	// of 0 and is not tried again as two numbers.
	return expandSlicePattern(trim(head), n[0], n[1], n[2], names, why);
    }
    return false;
}

/* Reads the lines up to ElementDataFile into layout->fields. */
bool readLines(LineReader &lines, ImageLayout *layout, HeaderError *error) {
    std::string line;
    for (;;) {
	const LineReader::Status st = lines.next(&line);
	if (st == LineReader::END) {
	    return missingKey(error, KIND, "ElementDataFile");
	}
	if (st != LineReader::LINE) {
	    return lineError(error, KIND, st, lines.offset());
	}
	if (trim(line).empty()) {
	    continue;
	}
	// Only the first = divides the line, so a value may hold others: "Comment = a=b" gives the
	// value "a=b". An empty value is accepted here, an empty key is not.
	const size_t eq = line.find('=');
	if (eq == std::string::npos || trim(std::string_view(line).substr(0, eq)).empty()) {
	    return headerError(error, KIND, "header",
		    "invalid line \"" + shown(trim(line)) + "\": must be Key = Value");
	}
	layout->fields.emplace_back(std::string(trim(std::string_view(line).substr(0, eq))),
		std::string(trim(std::string_view(line).substr(eq + 1))));
	// Stopping here leaves the reader just past this line, where LOCAL samples begin, and makes
	// ElementDataFile the last entry of fields, which the caller relies on.
	if (sameKey(layout->fields.back().first, "ElementDataFile")) {
	    return true;
	}
    }
}

/*
 *----------------------------------------------------------------------
 * dataPlace --
 *	Where the samples are: LOCAL (attached), LIST (the names on the
 *	lines after it, one per plane), a %d pattern, or one file name; with
 *	HeaderSize and CompressedData applied. Reads the LIST's lines.
 *----------------------------------------------------------------------
 */
bool dataPlace(LineReader &lines, const std::string &value, int64_t ndims, ParsedHeader *out,
	HeaderError *error) {
    ImageLayout &l = out->layout;
    const auto words = splitWords(value);
    std::string why;
    if (words.size() == 1 && sameKey(words[0], "LOCAL")) {
	out->attached = true;
    } else if (!words.empty() && sameKey(words[0], "LIST")) {
	if (ndims != 3) {
	    return invalidValue(error, KIND, "ElementDataFile", value,
		    "a LIST of slice files needs NDims 3");
	}
	if (words.size() > 2 || (words.size() == 2 && words[1] != "2D" && words[1] != "2")) {
	    return invalidValue(error, KIND, "ElementDataFile", value,
		    "must be LIST or LIST 2D: each file one slice");
	}
	std::string line;
	// Stops at the depth-th name without reading further. A huge depth cannot keep it running,
	// because the reader gives END or TOO_LONG at the latest at its own bound.
	while (static_cast<int64_t>(l.sliceFiles.size()) < l.depth) {
	    const LineReader::Status st = lines.next(&line);
	    if (st == LineReader::END) {
		return invalidValue(error, KIND, "ElementDataFile", value,
			"the header names " + std::to_string(l.sliceFiles.size())
				+ " files for " + std::to_string(l.depth) + " slices");
	    }
	    if (st != LineReader::LINE) {
		return lineError(error, KIND, st, lines.offset());
	    }
	    if (!trim(line).empty()) {
		l.sliceFiles.emplace_back(trim(line));
	    }
	}
    } else if (slicePattern(value, &l.sliceFiles, &why) || !why.empty()) {
	if (!why.empty()) {
	    return invalidValue(error, KIND, "ElementDataFile", value, why);
	}
	if (ndims != 3 || static_cast<int64_t>(l.sliceFiles.size()) != l.depth) {
	    const std::string count = std::to_string(l.sliceFiles.size());
	    l.sliceFiles.clear();
	    return invalidValue(error, KIND, "ElementDataFile", value,
		    "the pattern names " + count + " files for "
			    + std::to_string(ndims == 3 ? l.depth : 1) + " slices");
	}
    } else if (value.empty()) {
	return invalidValue(error, KIND, "ElementDataFile", value,
		"must be LOCAL, LIST, a file name or a %d pattern with its range");
    } else {
	l.dataFile = value;
    }
    // Taken only now, so that the lines of a LIST count as part of the header.
    out->headerBytes = lines.offset();

    int64_t headerSize = 0;
    const std::string *hs = lookup(l, {"HeaderSize"});
    if (hs && !parseInt64(*hs, -1, MAX_HEADER_SIZE, &headerSize)) {
	return invalidValue(error, KIND, "HeaderSize", *hs, integerRule(-1, MAX_HEADER_SIZE));
    }
    // A headerSize other than 0 can only have come from the key, so hs is not null here or in the
    // messages below.
    if (headerSize != 0 && l.compression != Compression::NONE) {
	return invalidValue(error, KIND, "HeaderSize", *hs,
		"a skip before compressed data is not read");
    }
    if (headerSize == -1) {
	l.dataAtEnd = true;
    } else if (out->attached) {
	if (headerSize > 0 && static_cast<uint64_t>(headerSize) < out->headerBytes) {
	    return invalidValue(error, KIND, "HeaderSize", *hs,
		    "the header itself is " + std::to_string(out->headerBytes) + " bytes");
	}
	// HeaderSize counts from the start of the file, but dataOffset of attached samples counts from
	// the end of the header: with HeaderSize 400 and a header of 300 bytes it is 100. A size of 0
	// or no key means the samples follow at once.
	l.dataOffset = headerSize > 0 ? static_cast<uint64_t>(headerSize) - out->headerBytes : 0;
    } else {
	l.dataOffset = static_cast<uint64_t>(headerSize);
    }
    return true;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * parseMetaImageHeader --
 *	Reads the lines up to ElementDataFile, then takes their values
 *	apart in an order that names the first key at fault. The byte order
 *	defaults to the host's, as MetaIO's does.
 *----------------------------------------------------------------------
 */
bool parseMetaImageHeader(ByteSource &source, ParsedHeader *out, HeaderError *error) {
    *out = ParsedHeader();
    ImageLayout &l = out->layout;
    l.kind = KIND;
    l.interleave = Interleave::PIXEL;
    l.scanOrder = SCAN_TOP_DOWN;
    LineReader lines(source);
    if (!readLines(lines, &l, error)) {
	return false;
    }

    const std::string *v = lookup(l, {"ObjectType"});
    if (v && !sameKey(*v, "Image")) {
	return invalidValue(error, KIND, "ObjectType", *v, "must be Image");
    }
    int64_t ndims = 0;
    if (!(v = lookup(l, {"NDims"}))) {
	return missingKey(error, KIND, "NDims");
    }
    if (!parseInt64(*v, 2, 3, &ndims)) {
	return invalidValue(error, KIND, "NDims", *v, "must be 2 or 3");
    }
    if (!(v = lookup(l, {"DimSize"}))) {
	return missingKey(error, KIND, "DimSize");
    }
    const auto dims = splitWords(*v);
    // Axes that are not given stay 1, so an image with NDims 2 gets depth 1.
    int64_t size[3] = {1, 1, 1};
    bool good = static_cast<int64_t>(dims.size()) == ndims;
    // The count was compared with ndims first, so i stays within the three entries of size.
    for (size_t i = 0; good && i < dims.size(); i++) {
	good = parseInt64(dims[i], 1, MAX_HEADER_SIZE, &size[i]);
    }
    if (!good) {
	return invalidValue(error, KIND, "DimSize", *v,
		"must be " + std::to_string(ndims) + " integers from 1 to "
			+ std::to_string(MAX_HEADER_SIZE));
    }
    l.width = size[0];
    l.height = size[1];
    l.depth = size[2];

    // Without the key, nchan keeps the value it has from ParsedHeader().
    if ((v = lookup(l, {"ElementNumberOfChannels"})) && !parseInt64(*v, 1, MAX_HEADER_SIZE, &l.nchan)) {
	return invalidValue(error, KIND, "ElementNumberOfChannels", *v,
		integerRule(1, MAX_HEADER_SIZE));
    }
    if (!(v = lookup(l, {"ElementType"}))) {
	return missingKey(error, KIND, "ElementType");
    }
    int t = 0;
    // Unlike keys, the type word is compared exactly, case included.
    while (t < ELEMENT_TYPES && trim(*v) != elementTypes[t].word) {
	t++;
    }
    if (t == ELEMENT_TYPES) {
	const char *words[ELEMENT_TYPES];
	for (int i = 0; i < ELEMENT_TYPES; i++) {
	    words[i] = elementTypes[i].word;
	}
	return invalidValue(error, KIND, "ElementType", *v, wordsRule(words, ELEMENT_TYPES));
    }
    l.pixelType = elementTypes[t].pixelType;

    bool flag = true;
    if ((v = lookup(l, {"BinaryData"})) && (!parseBool(*v, &flag) || !flag)) {
	// parseBool leaves flag alone when it fails, so a flag still true means an unreadable value
	// and false means a plain False.
	return invalidValue(error, KIND, "BinaryData", *v,
		flag ? "must be True or False" : "text samples are not read");
    }
    const char *orderKey = nullptr;
    l.byteOrder = hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA;
    if ((v = lookup(l, {"BinaryDataByteOrderMSB", "ElementByteOrderMSB"}, &orderKey))) {
	if (!parseBool(*v, &flag)) {
	    return invalidValue(error, KIND, orderKey, *v, "must be True or False");
	}
	l.byteOrder = flag ? ORDER_MOTOROLA : ORDER_INTEL;
    }
    if ((v = lookup(l, {"CompressedData"}))) {
	if (!parseBool(*v, &flag)) {
	    return invalidValue(error, KIND, "CompressedData", *v, "must be True or False");
	}
	l.compression = flag ? Compression::ZLIB : Compression::NONE;
    }
    if (!numbers(l, {"ElementSpacing", "ElementSize"}, ndims, &l.spacing, error)
	    || !numbers(l, {"Offset", "Position", "Origin"}, ndims, &l.origin, error)) {
	return false;
    }

    uint64_t bytes = 0;
    // Done before dataPlace, so that a size too large is reported against DimSize before any LIST
    // lines are read.
    if (!layoutBytes(l, &bytes)) {
	return invalidValue(error, KIND, "DimSize", *lookup(l, {"DimSize"}),
		"the image's bytes exceed " + std::to_string(MAX_HEADER_SIZE));
    }
    if (!dataPlace(lines, l.fields.back().second, ndims, out, error)) {
	return false;
    }
    // The bytes alone already passed the limit, so this can fail only with a dataOffset above 0,
    // which needs a HeaderSize line; the lookup therefore finds one.
    if (!checkedAdd64(bytes, l.dataOffset, &bytes)) {
	return invalidValue(error, KIND, "HeaderSize", *lookup(l, {"HeaderSize"}),
		"the data's end exceeds " + std::to_string(MAX_HEADER_SIZE));
    }
    return true;
}

} // namespace vexraw
