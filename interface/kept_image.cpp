/*
 * kept_image.cpp --
 *
 *	Loading the kept samples through the reader's loader.
 */

#include "kept_image.h"

#include <type_traits>

#include "../reader/row_mapping.h"
#include "sample_types.h"

namespace vexraw {

/*
 * loadKeptImage --
 *
 *	Every image but a byte image is measured while it loads, whatever the
 *	options, so that map can later use the measured range under any
 *	-min/-max/-nomap.
 */
int loadKeptImage(Tcl_Interp *interp, Source *src, KeptImage *img) {
    if (describeSource(interp, src, &img->desc) != TCL_OK
	    || sizeSampleLayout(interp, img->desc, &img->lay) != TCL_OK
	    || skipToSamples(interp, &src->handle, src->opts) != TCL_OK) {
	return TCL_ERROR;
    }
    img->opts = src->opts;
    img->fileBytes = src->fileBytes;
    resetExtremes(img->measuredMax, img->measuredMin, img->desc.nChans);
    return withSampleType(img->desc.pixelType, img->desc.nChans, [&](auto t, auto c) {
	typedef typename decltype(t)::type T;
	constexpr int C = decltype(c)::value;
	T *first = nullptr;
	const int rc = loadSamples<T, C>(interp, &src->handle, img->lay,
		!std::is_same_v<T, uint8_t>, img->block, &first, img->measuredMax,
		img->measuredMin);
	img->samples = reinterpret_cast<const char *>(first);
	return rc;
    });
}

} // namespace vexraw
