/*
 * saved_geometry.h --
 *
 *	The spacing, origin and units that a saved header writes, worked out
 *	once for every kind: those of the saved axes, the origin moved to the
 *	first sample the saved file stores.
 */

#ifndef VEXRAW_SAVED_GEOMETRY_H
#define VEXRAW_SAVED_GEOMETRY_H

#include <string>
#include <vector>

#include "saved_image.h"

namespace vexraw {

/* The image axes of a save: 2, or 3 for more than one plane. */
int savedAxes(const SavedImage &img);

/*
 * The spacing of the first axes axes, or none where the loaded file gave
 * fewer or one that is not a finite number.
 */
std::vector<double> savedSpacing(const SavedImage &img, int axes);

/* The units of the first axes axes, or none where the file gave fewer. */
std::vector<std::string> savedUnits(const SavedImage &img, int axes);

/*
 * The origin of the first axes axes at the first sample of a file whose
 * rows are stored bottom first or not: the loaded origin moved by the
 * region's first column and first stored row, each times its spacing (1
 * where none). None where the file gave fewer or non-finite values, or
 * where the saved rows run the other way from the loaded file's (its y
 * axis would turn round).
 */
std::vector<double> savedOrigin(const SavedImage &img, int axes, bool bottomFirst);

/* The band names, or the wavelengths, when there is one per channel and one plane. */
bool savesBandNames(const SavedImage &img);
bool savesWavelengths(const SavedImage &img);

} // namespace vexraw

#endif
