/*
 * header_pairing.cpp --
 *
 *	Names of headers and data files beside each other. Only names are
 *	made and compared here; whether a file exists is the caller's to ask.
 */

#include "header_pairing.h"

namespace vexraw {

namespace {

// Works in both directions: from a data path to the headers that may describe it, and from an ENVI
// header to its possible data files. headerPairsWith then checks a parsed header against a data
// path, using the candidate list for ENVI and the files the header names for other kinds. Paths
// are compared as plain strings, so "./a.raw" and "a.raw" do not match.
const char *const headerExtensions[] = {".mhd", ".hdr", ".nhdr"};
const char *const enviDataExtensions[] = {".img", ".dat", ".raw", ".bsq", ".bil", ".bip", ".bin"};

/* Where the last path component's extension starts, or npos. */
size_t extensionAt(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot in a directory name, or one that begins the file name, starts no extension:
    // "/a.b/scan" and "/a/.raw" both give npos.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)
	    || dot == (slash == std::string::npos ? 0 : slash + 1)) {
	return std::string::npos;
    }
    return dot;
}

bool endsWithNoCase(const std::string &text, const char *tail) {
    const std::string t(tail);
    if (text.size() < t.size()) {
	return false;
    }
    for (size_t i = 0; i < t.size(); i++) {
	const char a = text[text.size() - t.size() + i];
	// Only text is lowered, so tail must be given in lower case.
	if ((a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) != t[i]) {
	    return false;
	}
    }
    return true;
}

} // namespace

std::string besideHeader(const std::string &headerPath, const std::string &name) {
    if (!name.empty() && name[0] == '/') {
	return name;
    }
    const size_t slash = headerPath.find_last_of('/');
    return slash == std::string::npos ? name : headerPath.substr(0, slash + 1) + name;
}

std::vector<std::string> headerCandidates(const std::string &dataPath) {
    std::vector<std::string> out;
    for (const char *e : headerExtensions) {
	out.push_back(dataPath + e);
    }
    // Appended names come first: "scan.raw" gives "scan.raw.mhd" and its siblings, then "scan.mhd"
    // and its siblings.
    const size_t dot = extensionAt(dataPath);
    if (dot != std::string::npos) {
	for (const char *e : headerExtensions) {
	    out.push_back(dataPath.substr(0, dot) + e);
	}
    }
    return out;
}

std::vector<std::string> enviDataCandidates(const std::string &headerPath) {
    std::vector<std::string> out;
    if (!endsWithNoCase(headerPath, ".hdr")) {
	return out;
    }
    const std::string stem = headerPath.substr(0, headerPath.size() - 4);
    // "scan.raw.hdr" offers "scan.raw" itself; a bare ".hdr" leaves no name to offer.
    if (!stem.empty() && stem.back() != '/') {
	out.push_back(stem);
    }
    for (const char *e : enviDataExtensions) {
	out.push_back(stem + e);
    }
    return out;
}

bool headerPairsWith(const ParsedHeader &header, const std::string &headerPath,
	const std::string &dataPath) {
    const ImageLayout &l = header.layout;
    if (l.kind == HeaderKind::ENVI) {
	for (const std::string &c : enviDataCandidates(headerPath)) {
	    if (c == dataPath) {
		return true;
	    }
	}
	return false;
    }
    // An attached header has its data in its own file, so no separate file can pair with it.
    if (header.attached) {
	return false;
    }
    auto same = [&](const std::string &named) { return besideHeader(headerPath, named) == dataPath; };
    if (!l.dataFile.empty() && same(l.dataFile)) {
	return true;
    }
    for (const std::string &s : l.sliceFiles) {
	if (same(s)) {
	    return true;
	}
    }
    return false;
}

} // namespace vexraw
