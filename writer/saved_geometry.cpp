/*
 * saved_geometry.cpp --
 *
 *	The geometry of a save: one rule for every header kind of what of the
 *	loaded file's spacing, origin and units a save keeps.
 */

#include "saved_geometry.h"

#include <cmath>

namespace vexraw {

namespace {

/* The first axes of v, or none where v holds fewer or a value that is not finite. */
std::vector<double> firstFinite(const std::vector<double> &v, int axes) {
    if (static_cast<int>(v.size()) < axes) {
	return {};
    }
    std::vector<double> out(v.begin(), v.begin() + axes);
    for (double d : out) {
	if (!std::isfinite(d)) {
	    return {};
	}
    }
    return out;
}

} // namespace

/* savedAxes -- A third axis for the planes of a stack. */
int savedAxes(const SavedImage &img) {
    return img.depth > 1 ? 3 : 2;
}

/* savedSpacing -- firstFinite of the loaded spacing. */
std::vector<double> savedSpacing(const SavedImage &img, int axes) {
    return firstFinite(img.meta.spacing, axes);
}

/* savedUnits -- The loaded units of the first axes. */
std::vector<std::string> savedUnits(const SavedImage &img, int axes) {
    const std::vector<std::string> &u = img.meta.units;
    if (static_cast<int>(u.size()) < axes) {
	return {};
    }
    return std::vector<std::string>(u.begin(), u.begin() + axes);
}

/*
 * savedOrigin --
 *	The first stored row of the save in the loaded file's stored rows:
 *	the region's top row where both store from the top, the rows below
 *	the region where both store from the bottom. A plane saved alone is
 *	2-dimensional: its depth's origin is dropped with the axis.
 */
std::vector<double> savedOrigin(const SavedImage &img, int axes, bool bottomFirst) {
    std::vector<double> origin = firstFinite(img.meta.origin, axes);
    if (origin.empty() || bottomFirst != img.bottomUp) {
	return {};
    }
    std::vector<double> spacing = firstFinite(img.meta.spacing, axes);
    if (spacing.empty()) {
	spacing.assign(static_cast<size_t>(axes), 1.0);
    }
    const int64_t firstRow = img.bottomUp ? img.shownHeight - (img.y0 + img.height) : img.y0;
    origin[0] += static_cast<double>(img.x0) * spacing[0];
    origin[1] += static_cast<double>(firstRow) * spacing[1];
    return origin;
}

/* savesBandNames -- ENVI's bands are channels only of one plane. */
bool savesBandNames(const SavedImage &img) {
    return img.depth == 1 && static_cast<int64_t>(img.meta.bandNames.size()) == img.nchan;
}

/* savesWavelengths -- As savesBandNames. */
bool savesWavelengths(const SavedImage &img) {
    return img.depth == 1 && static_cast<int64_t>(img.meta.wavelengths.size()) == img.nchan;
}

} // namespace vexraw
