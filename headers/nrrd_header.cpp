/*
 * nrrd_header.cpp --
 *
 *	NRRD: the magic NRRD000N, then "field: value" lines ("key:=value"
 *	lines are kept as fields but say nothing of the layout; "#" lines are
 *	comments). Axis 0 varies fastest. One axis whose kind is a colour or
 *	vector kind holds the channels; its place among the image axes gives
 *	the interleave. A field given twice counts as its first value.
 */

#include "nrrd_header.h"

#include <cmath>
#include <cstring>

#include "header_limits.h"
#include "header_text.h"

namespace vexraw {

namespace {

// Stamped on the layout in parseNrrdHeader and passed to each error helper, so every failure
// reported from this parser carries the same format kind.
constexpr HeaderKind KIND = HeaderKind::NRRD;

// One spelling of a sample type and the pixel type it stands for. Several rows may share a pixel
// type; parseNrrdHeader takes the first row whose word matches the field.
struct TypeName {
    const char *word;
    int pixelType;
};

/* Teem's type names and their spelled variants. */
const TypeName typeNames[] = {
    {"signed char", PIXEL_INT8}, {"int8", PIXEL_INT8}, {"int8_t", PIXEL_INT8},
    {"uchar", PIXEL_BYTE}, {"unsigned char", PIXEL_BYTE}, {"uint8", PIXEL_BYTE},
    {"uint8_t", PIXEL_BYTE},
    {"short", PIXEL_INT16}, {"short int", PIXEL_INT16}, {"signed short", PIXEL_INT16},
    {"signed short int", PIXEL_INT16}, {"int16", PIXEL_INT16}, {"int16_t", PIXEL_INT16},
    {"ushort", PIXEL_SHORT}, {"unsigned short", PIXEL_SHORT},
    {"unsigned short int", PIXEL_SHORT}, {"uint16", PIXEL_SHORT}, {"uint16_t", PIXEL_SHORT},
    {"int", PIXEL_INT32}, {"signed int", PIXEL_INT32}, {"int32", PIXEL_INT32},
    {"int32_t", PIXEL_INT32},
    {"uint", PIXEL_UINT32}, {"unsigned int", PIXEL_UINT32}, {"uint32", PIXEL_UINT32},
    {"uint32_t", PIXEL_UINT32},
    {"longlong", PIXEL_INT64}, {"long long", PIXEL_INT64}, {"long long int", PIXEL_INT64},
    {"signed long long", PIXEL_INT64}, {"signed long long int", PIXEL_INT64},
    {"int64", PIXEL_INT64}, {"int64_t", PIXEL_INT64},
    {"ulonglong", PIXEL_UINT64}, {"unsigned long long", PIXEL_UINT64},
    {"unsigned long long int", PIXEL_UINT64}, {"uint64", PIXEL_UINT64},
    {"uint64_t", PIXEL_UINT64},
    {"float", PIXEL_FLOAT}, {"double", PIXEL_DOUBLE},
};

/* Kinds of an axis that holds a pixel's channels; every other known kind is an image axis. */
const char *const channelKinds[] = {"list", "point", "vector", "covariant-vector", "normal",
    "stub", "scalar", "complex", "2-vector", "3-color", "RGB-color", "HSV-color", "XYZ-color",
    "4-color", "RGBA-color", "3-vector", "3-gradient", "3-normal", "4-vector", "quaternion"};
// Kinds that leave an axis among the image axes. The list is needed beside channelKinds so that
// axesOf can tell a known image kind from a misspelled one, which it refuses instead of treating
// it as an image axis.
const char *const imageKinds[] = {"domain", "space", "time", "none", "???"};

/* The first field with one of the names, or null. */
const std::string *lookup(const ImageLayout &layout, std::initializer_list<const char *> names) {
    // Walks the fields in header order with the names in the inner loop, so the earliest field
    // wins whichever alias it uses. The pointer refers into layout.fields and is good only while
    // that vector does not change; the parser looks up only after readFields has finished filling
    // it.
    for (const auto &f : layout.fields) {
	for (const char *n : names) {
	    if (sameKey(f.first, n)) {
		return &f.second;
	    }
	}
    }
    return nullptr;
}

// Linear search with the same key comparison as lookup; the caller gives the element count, since
// an array passed as a pointer has lost it.
bool inList(std::string_view word, const char *const *list, size_t n) {
    for (size_t i = 0; i < n; i++) {
	if (sameKey(word, list[i])) {
	    return true;
	}
    }
    return false;
}

/*
 *----------------------------------------------------------------------
 * readFields --
 *	The magic line, then the fields up to the first empty line (which
 *	ends an attached header) or the end. The lines after "data file:
 *	LIST" are file names, into *listNames.
 *----------------------------------------------------------------------
 */
bool readFields(ByteSource &source, ParsedHeader *out, bool *emptyLine,
	std::vector<std::string> *listNames, HeaderError *error) {
    LineReader lines(source);
    std::string line;
    LineReader::Status st = lines.next(&line);
    if (st != LineReader::LINE && st != LineReader::END) {
	return lineError(error, KIND, st, lines.offset());
    }
    // A source without a first line goes on as an empty magic, so it gets the "magic" error below
    // instead of an error of its own.
    if (st == LineReader::END) {
	line.clear();
    }
    const std::string_view magic = trim(line);
    // The size test comes first: it makes magic[7] valid and refuses trailing text. "NRRD0004"
    // passes, while "NRRD0006" and "NRRD00045" do not.
    if (magic.size() != 8 || magic.substr(0, 7) != "NRRD000" || magic[7] < '1' || magic[7] > '5') {
	return invalidValue(error, KIND, "magic", magic, "must be NRRD0001 to NRRD0005");
    }
    // Set once "data file: LIST" is seen. From then on each line is a file name, so the tests for
    // empty lines, comments and colons below must not be reached.
    bool list = false;
    *emptyLine = false;
    while ((st = lines.next(&line)) == LineReader::LINE) {
	if (list) {
	    // Blank lines between or after the names are skipped; they neither end the list nor set
	    // *emptyLine.
	    if (!trim(line).empty()) {
		listNames->emplace_back(trim(line));
	    }
	    continue;
	}
	// Leaves the loop with st still LINE, which the check after the loop accepts as a normal end.
	// The line has been consumed by then, so the offset taken below lies past it.
	if (trim(line).empty()) {
	    *emptyLine = true;
	    break;
	}
	// Tested after the empty-line check, so line[0] exists. Only a '#' in the first column makes a
	// comment.
	if (line[0] == '#') {
	    continue;
	}
	const size_t colon = line.find(':');
	// The first colon splits the line, so a value may hold further colons. A line without a colon,
	// or with nothing but blanks before it, is an error.
	if (colon == std::string::npos || trim(std::string_view(line).substr(0, colon)).empty()) {
	    return headerError(error, KIND, "header",
		    "invalid line \"" + shown(trim(line)) + "\": must be field: value");
	}
	// With "a:=b" the colon is at 1 and '=' at 2, so the value starts at 3; with "a: b" it starts
	// at 2 and trim drops the blank.
	const bool keyValue = colon + 1 < line.size() && line[colon + 1] == '=';
	std::string key(trim(std::string_view(line).substr(0, colon)));
	std::string value(trim(std::string_view(line).substr(colon + (keyValue ? 2 : 1))));
	// Must be known while reading, because LIST changes how the following lines are taken. The
	// "key:=value" form cannot start a list.
	if (!keyValue && (sameKey(key, "data file") || sameKey(key, "datafile"))) {
	    const auto words = splitWords(value);
	    list = !words.empty() && words[0] == "LIST";
	}
	out->layout.fields.emplace_back(std::move(key), std::move(value));
    }
    // LINE here means the break at the empty line and END means the source ran out; other states
    // are failures to read a line.
    if (st != LineReader::LINE && st != LineReader::END) {
	return lineError(error, KIND, st, lines.offset());
    }
    // For an attached header this is where the samples start, so it has to be taken after the
    // empty line was read and before anything else is.
    out->headerBytes = lines.offset();
    return true;
}

/* One integer field from lo to hi, when the header has it. */
bool integer(const ImageLayout &l, std::initializer_list<const char *> names, const char *key,
	int64_t lo, int64_t hi, int64_t *out, HeaderError *error) {
    // An absent field is a success that leaves *out alone, so the caller must set its default
    // beforehand.
    const std::string *v = lookup(l, names);
    if (v && !parseInt64(*v, lo, hi, out)) {
	return invalidValue(error, KIND, key, *v, integerRule(lo, hi));
    }
    return true;
}

/* The first index at or after i that is not a blank or tab: the words of
 * "space directions" and "units" may be spaced either way. */
size_t skipBlanks(std::string_view text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
	i++;
    }
    return i;
}

/*
 *----------------------------------------------------------------------
 * vectors --
 *	The words of "space directions" or "space origin": each "none" or a
 *	"(a,b,c)" vector, blanks allowed inside. Returns false on any other
 *	text; a "none" is an empty vector.
 *----------------------------------------------------------------------
 */
bool vectors(std::string_view text, std::vector<std::vector<double>> *out) {
    size_t i = 0;
    while (true) {
	i = skipBlanks(text, i);
	if (i == text.size()) {
	    return true;
	}
	// "none" still takes a place in *out, which keeps the entries in step with the axes: "none
	// (0,0,2)" gives an empty vector, then {0,0,2}. substr stops at the end of the text, so a
	// short remainder is no problem.
	if (text.substr(i, 4) == "none") {
	    out->emplace_back();
	    i += 4;
	    continue;
	}
	if (text[i] != '(') {
	    return false;
	}
	// Searching for the bracket first, and splitting only what lies between, is what allows blanks
	// inside a vector as in "(1, 0, 0)".
	const size_t close = text.find(')', i);
	if (close == std::string_view::npos) {
	    return false;
	}
	std::vector<double> v;
	for (auto c : splitWords(text.substr(i + 1, close - i - 1), ",")) {
	    double d;
	    if (!parseDouble(c, &d)) {
		return false;
	    }
	    v.push_back(d);
	}
	// "()" is refused because an empty vector already means "none" to the callers.
	if (v.empty()) {
	    return false;
	}
	out->push_back(v);
	i = close + 1;
    }
}

/* The strings of a "units" field, each in double quotes. */
bool quoted(std::string_view text, std::vector<std::string> *out) {
    size_t i = 0;
    while (true) {
	i = skipBlanks(text, i);
	if (i == text.size()) {
	    return true;
	}
	if (text[i] != '"') {
	    return false;
	}
	// The search starts past the opening quote, or it would find that one again. There is no
	// escape for a quote inside a string, and "" yields an empty unit.
	const size_t close = text.find('"', i + 1);
	if (close == std::string_view::npos) {
	    return false;
	}
	out->emplace_back(text.substr(i + 1, close - i - 1));
	i = close + 1;
    }
}

/*
 *----------------------------------------------------------------------
 * geometry --
 *	Spacing (from "spacings", or the lengths of the "space directions"),
 *	origin and units of the image axes, which axes[] lists.
 *----------------------------------------------------------------------
 */
bool geometry(ImageLayout *l, int64_t dimension, const std::vector<int> &axes, HeaderError *error) {
    const std::string *v;
    // "spacings" is looked up first, so when a header has both fields the "space directions" are
    // not even parsed.
    if ((v = lookup(*l, {"spacings"}))) {
	std::vector<double> s;
	for (auto w : splitWords(*v)) {
	    double d;
	    if (!parseDouble(w, &d)) {
		// Clearing the list turns a bad number into a wrong count: dimension is at least 1, so
		// zero entries always fail the test below and one message serves both faults.
		s.clear();
		break;
	    }
	    s.push_back(d);
	}
	if (static_cast<int64_t>(s.size()) != dimension) {
	    return invalidValue(error, KIND, "spacings", *v,
		    "must be " + std::to_string(dimension) + " numbers, one per axis");
	}
	// The field has one number per axis of the file, the layout one per image axis. Sizes "3 640
	// 480" with channels on axis 0 have axes {1,2}, so s[1] and s[2] are kept.
	for (int a : axes) {
	    l->spacing.push_back(s[a]);
	}
    } else if ((v = lookup(*l, {"space directions"}))) {
	std::vector<std::vector<double>> d;
	if (!vectors(*v, &d) || static_cast<int64_t>(d.size()) != dimension) {
	    return invalidValue(error, KIND, "space directions", *v,
		    "must be " + std::to_string(dimension) + " vectors (x,y,z) or none, one per axis");
	}
	for (int a : axes) {
	    // The spacing is the length of the step from one sample to the next: (3,4,0) gives
	    // sqrt(9+16) = 5.
	    double sum = 0.0;
	    for (double c : d[a]) {
		sum += c * c;
	    }
	    // An image axis marked "none" gets NaN, not a skipped entry; otherwise the spacings after
	    // it would move to the wrong axis.
	    l->spacing.push_back(d[a].empty() ? NAN : std::sqrt(sum));
	}
    }
    if ((v = lookup(*l, {"space origin"}))) {
	std::vector<std::vector<double>> o;
	// One vector exactly, and "none" does not count as one. Its numbers are coordinates in space,
	// not one per axis of the file, so axes is not applied.
	if (!vectors(*v, &o) || o.size() != 1 || o[0].empty()) {
	    return invalidValue(error, KIND, "space origin", *v, "must be one vector (x,y,z)");
	}
	l->origin = o[0];
    }
    if ((v = lookup(*l, {"space units"}))) {
	// These units also belong to the axes of space, so their number is not compared with dimension
	// and they are not picked by axes. They take precedence over "units", which has one word per
	// axis and is picked like the spacings.
	if (!quoted(*v, &l->units)) {
	    return invalidValue(error, KIND, "space units", *v, "must be words in double quotes");
	}
    } else if ((v = lookup(*l, {"units"}))) {
	std::vector<std::string> u;
	if (!quoted(*v, &u) || static_cast<int64_t>(u.size()) != dimension) {
	    return invalidValue(error, KIND, "units", *v,
		    "must be " + std::to_string(dimension) + " words in double quotes, one per axis");
	}
	for (int a : axes) {
	    l->units.push_back(u[a]);
	}
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 * axesOf --
 *	Width, height, depth and channels from the sizes and kinds: at most
 *	one channel axis; two or three image axes besides it (further
 *	trailing image axes of size 1 dropped). The channel axis first gives
 *	pixel interleave, after the width line, after the height band.
 *	*axes gets the image axes, fastest first.
 *----------------------------------------------------------------------
 */
bool axesOf(ImageLayout *l, const std::vector<int64_t> &sizes, std::vector<int> *axes,
	HeaderError *error) {
    const int64_t dimension = static_cast<int64_t>(sizes.size());
    // -1 means that no axis holds channels. Without a "kinds" field it stays so, and sizes "3 640
    // 480" are then read as a volume 3 wide, 640 high and 480 deep.
    int channelAxis = -1;
    const std::string *kinds = lookup(*l, {"kinds"});
    if (kinds) {
	const auto words = splitWords(*kinds);
	if (static_cast<int64_t>(words.size()) != dimension) {
	    return invalidValue(error, KIND, "kinds", *kinds,
		    "must be " + std::to_string(dimension) + " kinds, one per axis");
	}
	for (size_t i = 0; i < words.size(); i++) {
	    if (inList(words[i], channelKinds, sizeof channelKinds / sizeof channelKinds[0])) {
		// A second axis of channels is refused because the layout has one nchan and one interleave
		// to describe it.
		if (channelAxis >= 0) {
		    return invalidValue(error, KIND, "kinds", *kinds,
			    "more than one axis of channels is not read");
		}
		channelAxis = static_cast<int>(i);
	    } else if (!inList(words[i], imageKinds, sizeof imageKinds / sizeof imageKinds[0])) {
		return invalidValue(error, KIND, "kinds", *kinds,
			"unknown kind \"" + shown(words[i]) + "\"");
	    }
	}
    }
    // Ascending order matters: axis 0 varies fastest, so the first entry becomes the width, the
    // second the height and the third the depth.
    for (int i = 0; i < static_cast<int>(dimension); i++) {
	if (i != channelAxis) {
	    axes->push_back(i);
	}
    }
    // Drops only what exceeds three axes, from the slow end. Sizes "6 5 4 1 1" become 6 x 5 x 4,
    // while "6 5 1" keeps its third axis with depth 1.
    while (axes->size() > 3 && sizes[axes->back()] == 1) {
	axes->pop_back();
    }
    if (axes->size() < 2 || axes->size() > 3) {
	// The lookup cannot be null here: parseNrrdHeader has already refused a header without
	// "sizes".
	return invalidValue(error, KIND, "sizes", *lookup(*l, {"sizes"}),
		"must give 2 or 3 image axes besides an axis of channels");
    }
    l->width = sizes[(*axes)[0]];
    l->height = sizes[(*axes)[1]];
    l->depth = axes->size() == 3 ? sizes[(*axes)[2]] : 1;
    if (channelAxis >= 0) {
	l->nchan = sizes[channelAxis];
	// Counts the image axes that vary faster than the channels. "RGB-color domain domain" gives 0
	// (pixel), "domain RGB-color domain" 1 (line), "domain domain RGB-color" 2 (band); 3 would put
	// the channels outside the slices, which Interleave is not used for here.
	int before = 0;
	for (int a : *axes) {
	    before += a < channelAxis;
	}
	if (before == 0) {
	    l->interleave = Interleave::PIXEL;
	} else if (before == 1) {
	    l->interleave = Interleave::LINE;
	} else if (before == 2) {
	    l->interleave = Interleave::BAND;
	} else {
	    return invalidValue(error, KIND, "kinds", *kinds,
		    "an axis of channels after the slice axis is not read");
	}
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 * dataFiles --
 *	"data file": one name, LIST (the names after it), or "fmt%d min max
 *	step [subdim]", each file one slice of the slowest axis.
 *----------------------------------------------------------------------
 */
bool dataFiles(ImageLayout *l, const std::string &value, int64_t dimension,
	std::vector<std::string> &listNames, size_t imageAxes, HeaderError *error) {
    const auto words = splitWords(value);
    std::string why;
    // The numbers of a pattern in their order: min, max, step, subdim. The last is preset to
    // dimension - 1, meaning a file holds all axes but the slowest, and is overwritten only when
    // the header gives it.
    int64_t n[4] = {0, 0, 0, dimension - 1};
    const bool list = !words.empty() && words[0] == "LIST";
    bool pattern = !list && words.size() >= 4 && words.size() <= 5
	    && words[0].find('%') != std::string_view::npos;
    // A word that is not an integer cancels the pattern, and the value is then taken as a plain
    // file name. So a name with blanks and a '%' still works unless three or four integers follow
    // its first word.
    for (size_t i = 1; pattern && i < words.size(); i++) {
	pattern = parseInt64(words[i], INT64_MIN, INT64_MAX, &n[i - 1]);
    }
    if (list && (words.size() > 2 || (words.size() == 2 && !parseInt64(words[1], 1, dimension, &n[3])))) {
	return invalidValue(error, KIND, "data file", value, "must be LIST or LIST subdim");
    }
    if (!list && !pattern) {
	// The whole value is the name, not words[0], so blanks inside a file name are kept.
	l->dataFile = value;
	return true;
    }
    // Both forms are limited to one file per slice: subdim must leave out exactly the slowest
    // axis, and there must be a slice axis. For dimension 3 only a subdim of 2 passes.
    if (n[3] != dimension - 1 || imageAxes != 3) {
	return invalidValue(error, KIND, "data file", value,
		"only files of one slice each of a 3-axis image are read");
    }
    if (list) {
	// Takes the names over from the caller's vector, which is not to be used afterwards.
	l->sliceFiles = std::move(listNames);
    } else if (!expandSlicePattern(words[0], n[0], n[1], n[2], &l->sliceFiles, &why)) {
	return invalidValue(error, KIND, "data file", value, why);
    }
    // With sizes "7 5 3" and four names, the error tells of 4 files for 3 slices. The count is
    // saved before the names are cleared, since the message needs it.
    if (static_cast<int64_t>(l->sliceFiles.size()) != l->depth) {
	const std::string count = std::to_string(l->sliceFiles.size());
	l->sliceFiles.clear();
	return invalidValue(error, KIND, "data file", value,
		"the header names " + count + " files for " + std::to_string(l->depth) + " slices");
    }
    return true;
}

} // namespace

/*
 *----------------------------------------------------------------------
 * parseNrrdHeader --
 *	Reads the fields, then their values in an order that names the
 *	first key at fault.
 *----------------------------------------------------------------------
 */
bool parseNrrdHeader(ByteSource &source, ParsedHeader *out, HeaderError *error) {
    *out = ParsedHeader();
    // The result was just reset, so nothing from an earlier parse survives. l is an alias:
    // whatever is set through it is already in *out, even when a later check fails.
    ImageLayout &l = out->layout;
    l.kind = KIND;
    l.scanOrder = SCAN_TOP_DOWN;
    bool emptyLine = false;
    std::vector<std::string> listNames;
    if (!readFields(source, out, &emptyLine, &listNames, error)) {
	return false;
    }

    int64_t dimension = 0;
    const std::string *v = lookup(l, {"dimension"});
    if (!v) {
	return missingKey(error, KIND, "dimension");
    }
    // Read before the per-axis fields, because the counts of sizes, kinds, spacings and units are
    // all compared with it.
    if (!parseInt64(*v, 1, MAX_AXES, &dimension)) {
	return invalidValue(error, KIND, "dimension", *v, integerRule(1, MAX_AXES));
    }
    if (!(v = lookup(l, {"type"}))) {
	return missingKey(error, KIND, "type");
    }
    // Caught before the table search to give a message of its own: "block" is a NRRD type, only
    // not one read here.
    if (sameKey(*v, "block")) {
	return invalidValue(error, KIND, "type", *v, "blocks are not read");
    }
    // Marks "not found" during the search. On failure it is replaced by a real pixel type before
    // returning, so *out never leaves with -1 in it.
    l.pixelType = -1;
    for (const auto &t : typeNames) {
	if (sameKey(*v, t.word)) {
	    l.pixelType = t.pixelType;
	    break;
	}
    }
    if (l.pixelType < 0) {
	l.pixelType = PIXEL_BYTE;
	static const char *const words[] = {"int8", "uint8", "int16", "uint16", "int32", "uint32",
	    "int64", "uint64", "float", "double"};
	return invalidValue(error, KIND, "type", *v,
		wordsRule(words, sizeof words / sizeof words[0]) + " (or a spelled variant)");
    }
    if (!(v = lookup(l, {"sizes"}))) {
	return missingKey(error, KIND, "sizes");
    }
    std::vector<int64_t> sizes;
    for (auto w : splitWords(*v)) {
	int64_t s;
	if (!parseInt64(w, 1, MAX_HEADER_SIZE, &s)) {
	    // As with the spacings, one bad size empties the list so that the count test reports it.
	    sizes.clear();
	    break;
	}
	sizes.push_back(s);
    }
    if (static_cast<int64_t>(sizes.size()) != dimension) {
	return invalidValue(error, KIND, "sizes", *v,
		"must be " + std::to_string(dimension) + " integers from 1 to "
			+ std::to_string(MAX_HEADER_SIZE));
    }
    if (!(v = lookup(l, {"encoding"}))) {
	return missingKey(error, KIND, "encoding");
    }
    if (sameKey(*v, "raw")) {
	l.compression = Compression::NONE;
    } else if (sameKey(*v, "gzip") || sameKey(*v, "gz")) {
	// Other encodings of the format get their own message below, apart from words that are no
	// encoding at all.
	l.compression = Compression::GZIP;
    } else if (sameKey(*v, "ascii") || sameKey(*v, "text") || sameKey(*v, "txt")
	    || sameKey(*v, "hex") || sameKey(*v, "bzip2") || sameKey(*v, "bz2")) {
	return invalidValue(error, KIND, "encoding", *v, "only raw and gzip data are read");
    } else {
	return invalidValue(error, KIND, "encoding", *v, "must be raw or gzip");
    }
    // Stands for one-byte samples, whose order does not matter; those may omit "endian". Wider
    // samples without it are refused instead of guessed, and a given value is checked for every
    // type.
    l.byteOrder = ORDER_INTEL;
    if ((v = lookup(l, {"endian"}))) {
	if (sameKey(*v, "little")) {
	    l.byteOrder = ORDER_INTEL;
	} else if (sameKey(*v, "big")) {
	    l.byteOrder = ORDER_MOTOROLA;
	} else {
	    return invalidValue(error, KIND, "endian", *v, "must be little or big");
	}
    } else if (pixelTypeBytes(l.pixelType) > 1) {
	return missingKey(error, KIND, "endian");
    }

    std::vector<int> axes;
    // The order is needed: axesOf fills axes, and geometry picks its values by them. Dropped
    // trailing axes therefore have no spacing or unit either.
    if (!axesOf(&l, sizes, &axes, error) || !geometry(&l, dimension, axes, error)) {
	return false;
    }

    // Zero is the result when a field is absent, as integer() then writes nothing.
    int64_t lineSkip = 0, byteSkip = 0;
    if (!integer(l, {"line skip", "lineskip"}, "line skip", 0, MAX_HEADER_SIZE, &lineSkip, error)
	    || !integer(l, {"byte skip", "byteskip"}, "byte skip", -1, MAX_HEADER_SIZE, &byteSkip,
		    error)) {
	return false;
    }
    // -1 places the samples at the end of the file, which means counting back by the image's size;
    // the stored length of gzip data does not follow from that size.
    if (byteSkip == -1 && l.compression != Compression::NONE) {
	return invalidValue(error, KIND, "byte skip", *lookup(l, {"byte skip", "byteskip"}),
		"-1 is for raw encoding only");
    }
    l.lineSkip = static_cast<uint64_t>(lineSkip);
    l.dataAtEnd = byteSkip == -1;
    // -1 must not reach the unsigned offset, where it would become a huge number; dataAtEnd
    // carries it instead.
    l.dataOffset = byteSkip > 0 ? static_cast<uint64_t>(byteSkip) : 0;

    // A named data file decides before the empty line does: a header that has both is detached.
    // Only without a name does the empty line mean that samples follow in the same stream.
    if ((v = lookup(l, {"data file", "datafile"}))) {
	if (!dataFiles(&l, *v, dimension, listNames, axes.size(), error)) {
	    return false;
	}
    } else if (!emptyLine) {
	return headerError(error, KIND, "data file",
		"no data: the header names no data file and no empty line ends it");
    } else {
	out->attached = true;
    }

    uint64_t bytes = 0;
    // The sum itself is not kept. The check makes sure that size plus offset fits, after type,
    // axes and offset are all set, since the product depends on them.
    if (!layoutBytes(l, &bytes) || !checkedAdd64(bytes, l.dataOffset, &bytes)) {
	return invalidValue(error, KIND, "sizes", *lookup(l, {"sizes"}),
		"the image's bytes exceed " + std::to_string(MAX_HEADER_SIZE));
    }
    return true;
}

} // namespace vexraw
