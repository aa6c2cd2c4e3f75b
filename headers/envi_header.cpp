/*
 * envi_header.cpp --
 *
 *	ENVI: the line "ENVI", then "key = value" lines whose keys are read
 *	without regard to case; a value in braces may run over several
 *	lines; ";" starts a comment line. A key given twice counts as its
 *	last value, as ENVI's readers take it.
 */

#include "envi_header.h"

#include "header_limits.h"
#include "header_text.h"

namespace vexraw {

namespace {

constexpr HeaderKind KIND = HeaderKind::ENVI;

/* ENVI's data type codes; 6 and 9 are complex. */
int pixelTypeOf(int64_t code) {
    switch (code) {
    case 1: return PIXEL_BYTE;
    case 2: return PIXEL_INT16;
    case 3: return PIXEL_INT32;
    case 4: return PIXEL_FLOAT;
    case 5: return PIXEL_DOUBLE;
    case 12: return PIXEL_SHORT;
    case 13: return PIXEL_UINT32;
    case 14: return PIXEL_INT64;
    case 15: return PIXEL_UINT64;
    default: return -1;
    }
}

/* The value of the last line with the key, or null. */
const std::string *lookup(const ImageLayout &layout, const char *key) {
    for (auto f = layout.fields.rbegin(); f != layout.fields.rend(); ++f) {
	if (sameKey(f->first, key)) {
	    return &f->second;
	}
    }
    return nullptr;
}

/* The items of a value in braces, split at commas; a value without braces is one item. */
std::vector<std::string> items(const std::string &value) {
    std::string_view inner = trim(value);
    if (!inner.empty() && inner.front() == '{') {
	inner.remove_prefix(1);
	if (!inner.empty() && inner.back() == '}') {
	    inner.remove_suffix(1);
	}
    }
    std::vector<std::string> out;
    for (auto w : splitWords(inner, ",")) {
	if (!trim(w).empty()) {
	    out.emplace_back(trim(w));
	}
    }
    return out;
}

/*
 *----------------------------------------------------------------------
 * readFields --
 *	The first line must be ENVI; every other line not empty and not a
 *	comment is "key = value", a value opened with "{" going on to the
 *	line with its "}" (the lines kept, joined by line feeds).
 *----------------------------------------------------------------------
 */
bool readFields(ByteSource &source, ParsedHeader *out, HeaderError *error) {
    LineReader lines(source);
    std::string line;
    LineReader::Status st = lines.next(&line);
    if (st == LineReader::LINE && trim(line) != "ENVI") {
	return headerError(error, KIND, "header",
		"the first line is \"" + shown(trim(line)) + "\", not ENVI");
    }
    for (; st == LineReader::LINE; ) {
	st = lines.next(&line);
	if (st != LineReader::LINE) {
	    break;
	}
	const std::string_view text = trim(line);
	if (text.empty() || text.front() == ';') {
	    continue;
	}
	const size_t eq = line.find('=');
	if (eq == std::string::npos || trim(std::string_view(line).substr(0, eq)).empty()) {
	    return headerError(error, KIND, "header",
		    "invalid line \"" + shown(text) + "\": must be key = value");
	}
	std::string key(trim(std::string_view(line).substr(0, eq)));
	std::string value(trim(std::string_view(line).substr(eq + 1)));
	if (!value.empty() && value.front() == '{') {
	    while (value.find('}') == std::string::npos) {
		st = lines.next(&line);
		if (st == LineReader::END) {
		    return headerError(error, KIND, key,
			    "unterminated value of \"" + shown(key)
				    + "\": no \"}\" before the end of the header");
		}
		if (st != LineReader::LINE) {
		    return lineError(error, KIND, st, lines.offset());
		}
		value += '\n';
		value += trim(line);
	    }
	}
	out->layout.fields.emplace_back(std::move(key), std::move(value));
    }
    if (st != LineReader::END) {
	return lineError(error, KIND, st, lines.offset());
    }
    out->headerBytes = lines.offset();
    return true;
}

/* A required or optional integer key from lo to hi. */
bool integer(const ImageLayout &l, const char *key, bool required, int64_t lo, int64_t hi,
	int64_t *out, HeaderError *error) {
    const std::string *v = lookup(l, key);
    if (!v) {
	return required ? missingKey(error, KIND, key) : true;
    }
    if (!parseInt64(*v, lo, hi, out)) {
	return invalidValue(error, KIND, key, *v, integerRule(lo, hi));
    }
    return true;
}

/* The pixel size and units of "map info", which says geometry only: left out if it does not read. */
void mapInfo(ImageLayout *l) {
    const std::string *v = lookup(*l, "map info");
    if (!v) {
	return;
    }
    const auto parts = items(*v);
    double x, y;
    if (parts.size() >= 7 && parseDouble(parts[5], &x) && parseDouble(parts[6], &y)) {
	l->spacing = {x, y};
    }
    for (const auto &p : parts) {
	const size_t eq = p.find('=');
	if (eq != std::string::npos && sameKey(std::string_view(p).substr(0, eq), "units")) {
	    const std::string unit(trim(std::string_view(p).substr(eq + 1)));
	    l->units = {unit, unit};
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 * parseEnviHeader --
 *	Reads the fields, then their values in an order that names the
 *	first key at fault. default bands turn 0-based; data ignore value
 *	becomes the no-data value. No data file is named: out->attached is
 *	false with dataFile empty.
 *----------------------------------------------------------------------
 */
bool parseEnviHeader(ByteSource &source, ParsedHeader *out, HeaderError *error) {
    *out = ParsedHeader();
    ImageLayout &l = out->layout;
    l.kind = KIND;
    l.scanOrder = SCAN_TOP_DOWN;
    if (!readFields(source, out, error)) {
	return false;
    }
    if (l.fields.empty() && out->headerBytes == 0) {
	return headerError(error, KIND, "header", "the header is empty, not ENVI");
    }
    int64_t code = 0, offset = 0, order = 0;
    if (!integer(l, "samples", true, 1, MAX_HEADER_SIZE, &l.width, error)
	    || !integer(l, "lines", true, 1, MAX_HEADER_SIZE, &l.height, error)
	    || !integer(l, "bands", true, 1, MAX_HEADER_SIZE, &l.nchan, error)
	    || !integer(l, "header offset", false, 0, MAX_HEADER_SIZE, &offset, error)) {
	return false;
    }
    l.dataOffset = static_cast<uint64_t>(offset);

    const std::string *v = lookup(l, "data type");
    if (!v) {
	return missingKey(error, KIND, "data type");
    }
    if (!parseInt64(*v, 0, 99, &code) || pixelTypeOf(code) < 0) {
	return invalidValue(error, KIND, "data type", *v,
		code == 6 || code == 9 ? "complex samples are not read"
				       : "must be 1, 2, 3, 4, 5, 12, 13, 14, or 15");
    }
    l.pixelType = pixelTypeOf(code);

    l.interleave = Interleave::BAND;
    if ((v = lookup(l, "interleave"))) {
	if (sameKey(*v, "bsq")) {
	    l.interleave = Interleave::BAND;
	} else if (sameKey(*v, "bil")) {
	    l.interleave = Interleave::LINE;
	} else if (sameKey(*v, "bip")) {
	    l.interleave = Interleave::PIXEL;
	} else {
	    return invalidValue(error, KIND, "interleave", *v, "must be bsq, bil, or bip");
	}
    }
    if ((v = lookup(l, "byte order")) && !parseInt64(*v, 0, 1, &order)) {
	return invalidValue(error, KIND, "byte order", *v, "must be 0 or 1");
    }
    l.byteOrder = order == 1 ? ORDER_MOTOROLA : ORDER_INTEL;

    if ((v = lookup(l, "default bands"))) {
	const auto bands = items(*v);
	for (const auto &b : bands) {
	    int64_t k;
	    if (!parseInt64(b, 1, l.nchan, &k)) {
		l.defaultBands.clear();
		break;
	    }
	    l.defaultBands.push_back(static_cast<int>(k - 1));
	}
	if (l.defaultBands.size() != 1 && l.defaultBands.size() != 3) {
	    l.defaultBands.clear();
	    return invalidValue(error, KIND, "default bands", *v,
		    "must be 1 or 3 band numbers from 1 to " + std::to_string(l.nchan));
	}
    }
    if ((v = lookup(l, "data ignore value"))) {
	if (!parseNodata(*v, &l.nodata)) {
	    return invalidValue(error, KIND, "data ignore value", *v, "must be a number");
	}
	l.hasNodata = true;
    }
    if ((v = lookup(l, "band names"))) {
	l.bandNames = items(*v);
    }
    if ((v = lookup(l, "wavelength"))) {
	for (const auto &w : items(*v)) {
	    double d;
	    if (!parseDouble(w, &d)) {
		l.wavelengths.clear();
		return invalidValue(error, KIND, "wavelength", *v, "must be a list of numbers");
	    }
	    l.wavelengths.push_back(d);
	}
    }
    if ((v = lookup(l, "wavelength units"))) {
	l.wavelengthUnits = *v;
    }
    mapInfo(&l);

    uint64_t bytes = 0;
    if (!layoutBytes(l, &bytes) || !checkedAdd64(bytes, l.dataOffset, &bytes)) {
	return invalidValue(error, KIND, "samples", *lookup(l, "samples"),
		"samples x lines x bands x " + std::to_string(pixelTypeBytes(l.pixelType))
			+ " bytes with the header offset exceed " + std::to_string(MAX_HEADER_SIZE));
    }
    return true;
}

} // namespace vexraw
