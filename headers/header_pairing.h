/*
 * header_pairing.h --
 *
 *	The one rule that pairs a header with the data file beside it, both
 *	ways: the files a header names are found in the header's folder, and
 *	the header of a data file given by itself (scan.raw, scan.img) is the
 *	file of the same name with .mhd, .hdr or .nhdr added, or put in place
 *	of its extension, that names this data file (an ENVI header names
 *	none: it pairs by name alone).
 */

#ifndef VEXRAW_HEADER_PAIRING_H
#define VEXRAW_HEADER_PAIRING_H

#include <string>
#include <vector>

#include "parsed_header.h"

namespace vexraw {

/* A file the header names, as a path: in the header's folder unless absolute. */
std::string besideHeader(const std::string &headerPath, const std::string &name);

/*
 * The headers that may describe the data file, in the order they are
 * tried: the name with .mhd, .hdr, .nhdr added, then with its extension
 * (if any) replaced by them.
 */
std::vector<std::string> headerCandidates(const std::string &dataPath);

/*
 * The data files an ENVI header pairs with by name, in the order they are
 * tried: the header's name without .hdr, then that name with .img, .dat,
 * .raw, .bsq, .bil, .bip or .bin (or its name with .hdr replaced by them).
 */
std::vector<std::string> enviDataCandidates(const std::string &headerPath);

/*
 * Whether the parsed header at headerPath describes dataPath: it names it
 * as its data file or one of its slice files, or (ENVI) pairs with it by
 * name. Paths are compared as given, after besideHeader.
 */
bool headerPairsWith(const ParsedHeader &header, const std::string &headerPath,
	const std::string &dataPath);

} // namespace vexraw

#endif
