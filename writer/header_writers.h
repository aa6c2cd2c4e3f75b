/*
 * header_writers.h --
 *
 *	The header writers of $d save, one file each: MetaImage, NRRD, ENVI,
 *	FITS and this project's own RAW header. Each makes the header of a
 *	saved image and says how its samples are to be encoded; a kind that
 *	cannot name an image says why.
 */

#ifndef VEXRAW_HEADER_WRITERS_H
#define VEXRAW_HEADER_WRITERS_H

#include <string>

#include "saved_image.h"

namespace vexraw {

/*
 * The header of img; dataName is the data file's name as the header
 * names it, empty where the samples follow the header. Sets *enc.
 */
typedef std::string (HeaderTextProc)(const SavedImage &img, const std::string &dataName,
	SampleEncoding *enc);

/*
 * Why the kind cannot name img ("a RAW header cannot name int32
 * samples (it names float, short and byte)"), or "" when it can.
 */
typedef std::string (HeaderRefusalProc)(const SavedImage &img);

HeaderTextProc metaImageHeader, nrrdHeader, enviHeader, fitsHeader, rawSaveHeader;
HeaderRefusalProc enviRefusal, rawSaveRefusal;

/* A double as a header writes it: the fewest digits that read back as it, nan, inf, -inf. */
std::string headerNumber(double v);

/*
 * The no-data value img's header names, into *out: only one its pixelType
 * holds, whatever the load was given. Returns false for none.
 */
bool savedNodata(const SavedImage &img, NodataValue *out);

/* A no-data value as a header writes it: integers beyond 2^53 in all their digits. */
std::string nodataText(const NodataValue &v);

/* The data's byte order of the host's. */
bool hostIsBigEndian();

} // namespace vexraw

#endif
