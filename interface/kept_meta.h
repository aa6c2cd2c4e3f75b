/*
 * kept_meta.h --
 *
 *	What a kept image holds of its file's header beyond the layout
 *	(spacing, origin, units, band names, wavelengths), for $d save to
 *	write behind the headers that hold them.
 */

#ifndef VEXRAW_KEPT_META_H
#define VEXRAW_KEPT_META_H

#include "../writer/saved_image.h"
#include "kept_image.h"
#include "source.h"

namespace vexraw {

/*
 * The header's facts of a source loaded into img (whose opts are the
 * load's): the file's geometry as it gave it, and of its band names and
 * wavelengths those of the channels kept (-bands' channels in their
 * order). Empty for a file without another program's header.
 */
HeaderMeta keptHeaderMeta(const Source &src, const KeptImage &img);

} // namespace vexraw

#endif
