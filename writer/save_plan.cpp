/*
 * save_plan.cpp --
 *
 *	The header kinds of $d save, their names, their files and their
 *	refusals, in one table, so that a new kind is one more row.
 */

#include "save_plan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "header_writers.h"

namespace vexraw {

const char *const saveKindWords[] = {"metaimage", "nrrd", "envi", "fits", "raw", nullptr};

namespace {

struct KindRow {
    SaveKind kind;
    const char *extensions[4];     /* null-ended; the first a detached header's, if any */
    const char *detached;          /* the extension of a detached header, or null */
    const char *dataExtension;     /* what replaces it in the data file's name */
    HeaderTextProc *header;
    HeaderRefusalProc *refusal;    /* null: the kind names every image */
};

const KindRow kinds[] = {
    {SaveKind::METAIMAGE, {".mhd", ".mha", nullptr}, ".mhd", ".raw", metaImageHeader, nullptr},
    {SaveKind::NRRD, {".nhdr", ".nrrd", nullptr}, ".nhdr", ".raw", nrrdHeader, nullptr},
    {SaveKind::ENVI, {".hdr", nullptr}, ".hdr", ".img", enviHeader, enviRefusal},
    {SaveKind::FITS, {".fits", ".fit", ".fts", nullptr}, nullptr, nullptr, fitsHeader, nullptr},
    {SaveKind::RAW, {".raw", nullptr}, nullptr, nullptr, rawSaveHeader, rawSaveRefusal},
};

const KindRow &rowOf(SaveKind kind) {
    return kinds[static_cast<int>(kind)];
}

/* Whether name ends with the extension, of any case. */
bool hasExtension(const std::string &name, const char *extension) {
    const std::string e(extension);
    const size_t slash = name.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (name.size() <= base + e.size()) {
	return false;
    }
    for (size_t i = 0; i < e.size(); i++) {
	char c = name[name.size() - e.size() + i];
	if (c >= 'A' && c <= 'Z') {
	    c = static_cast<char>(c - 'A' + 'a');
	}
	if (c != e[i]) {
	    return false;
	}
    }
    return true;
}

/* "a, b or c" of the words. */
std::string orList(const std::vector<std::string> &words) {
    std::string text;
    for (size_t i = 0; i < words.size(); i++) {
	text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

/* The last path component of a name. */
std::string tailOf(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

/* saveKindWordsText -- The words of saveKindWords, as orList joins them. */
std::string saveKindWordsText() {
    std::vector<std::string> words;
    for (int i = 0; saveKindWords[i]; i++) {
	words.push_back(saveKindWords[i]);
    }
    return orList(words);
}

/* saveKindWord -- The kind's word, the row of its value. */
const char *saveKindWord(SaveKind kind) {
    return saveKindWords[static_cast<int>(kind)];
}

/* saveKindOfName -- The first kind with an extension that ends the name. */
bool saveKindOfName(const std::string &fileName, SaveKind *kind) {
    for (const KindRow &row : kinds) {
	for (const char *const *e = row.extensions; *e; e++) {
	    if (hasExtension(fileName, *e)) {
		*kind = row.kind;
		return true;
	    }
	}
    }
    return false;
}

/* saveExtensionsText -- Every kind's extensions, in the table's order. */
std::string saveExtensionsText() {
    std::vector<std::string> all;
    for (const KindRow &row : kinds) {
	for (const char *const *e = row.extensions; *e; e++) {
	    all.push_back(*e);
	}
    }
    return orList(all);
}

/*
 * saveRefusal --
 *	The kind's own reason, followed by every kind that names the image
 *	(the same refusals asked of each).
 */
std::string saveRefusal(SaveKind kind, const SavedImage &img) {
    const KindRow &row = rowOf(kind);
    const std::string why = row.refusal ? row.refusal(img) : "";
    if (why.empty()) {
	return why;
    }
    std::vector<std::string> can;
    for (const KindRow &other : kinds) {
	if (!other.refusal || other.refusal(img).empty()) {
	    can.push_back(saveKindWord(other.kind));
	}
    }
    return why + ": use -header " + orList(can);
}

/*
 * planSave --
 *	The files by the kind's detached extension (ENVI's always apart),
 *	then the header, which names the data file by its last component:
 *	it lies beside the header.
 */
SavePlan planSave(SaveKind kind, const SavedImage &img, const std::string &fileName) {
    const KindRow &row = rowOf(kind);
    SavePlan plan;
    plan.headerFile = fileName;
    if (row.detached && hasExtension(fileName, row.detached)) {
	plan.dataFile = fileName.substr(0, fileName.size() - std::string(row.detached).size())
		+ row.dataExtension;
    } else if (kind == SaveKind::ENVI) {
	/* ENVI's header is always name.hdr beside the data named name. */
	plan.dataFile = fileName;
	plan.headerFile = fileName + ".hdr";
    }
    plan.header = row.header(img, tailOf(plan.dataFile), &plan.encoding);
    return plan;
}

/*
 * headerNumber --
 *	A double as a header writes it: the shortest of %.9g and %.17g that
 *	reads back as the same double; nan, inf and -inf by name.
 */
std::string headerNumber(double v) {
    if (std::isnan(v)) {
	return "nan";
    }
    if (std::isinf(v)) {
	return v < 0 ? "-inf" : "inf";
    }
    char text[40];
    for (int digits : {9, 17}) {
	std::snprintf(text, sizeof text, "%.*g", digits, v);
	if (std::strtod(text, nullptr) == v) {
	    break;
	}
    }
    return text;
}

/* hostIsBigEndian -- The kept samples' byte order. */
bool hostIsBigEndian() {
    return !hostIsIntel();
}

} // namespace vexraw
