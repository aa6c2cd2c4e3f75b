/*
 * plane_view.cpp --
 *
 *	The plane and channels a read shows, where they lie, and the size
 *	gate of a file of many planes.
 */

#include "plane_view.h"

#include <climits>
#include <string>

#include "../description/checked_size.h"
#include "../description/codes.h"
#include "../description/raw_error.h"
#include "../description/raw_layout.h"

namespace vexraw {

namespace {

/* The text of a -bands value as it was given: "k" or "{r g b}". */
std::string bandsText(const int *bands, int count) {
    std::string text;
    for (int i = 0; i < count; i++) {
	text += (i == 0 ? "" : " ") + std::to_string(bands[i]);
    }
    return count > 1 ? "{" + text + "}" : text;
}

/* "RAW handler: Invalid value V for option O: RULE", errorCode VEXRAW OPTION O. */
int refuseOption(Tcl_Interp *interp, const char *option, const std::string &value,
	const std::string &rule) {
    Tcl_AppendResult(interp, "RAW handler: Invalid value ", value.c_str(), " for option ",
	    option, ": ", rule.c_str(), static_cast<char *>(nullptr));
    setRawErrorCode(interp, "OPTION", option);
    return TCL_ERROR;
}

} // namespace

int defaultBands(int nchan, int pixelType, int *bands) {
    const int shown = nchan == 3 ? 3 : nchan == 4 && pixelType == PIXEL_BYTE ? 4 : 1;
    for (int i = 0; i < 4; i++) {
	bands[i] = i < shown ? i : 0;
    }
    return shown;
}

int refuseBands(Tcl_Interp *interp, int nchan, int pixelType, const int32_t *bands,
	int count) {
    for (int i = 0; i < count; i++) {
	if (bands[i] >= nchan) {
	    return refuseOption(interp, "-bands", bandsText(bands, count),
		    "each must be from 0 to " + std::to_string(nchan - 1));
	}
    }
    if (count == 4 && pixelType != PIXEL_BYTE) {
	return refuseOption(interp, "-bands", bandsText(bands, count),
		"a fourth channel (alpha) needs byte samples");
    }
    return TCL_OK;
}

int refuseChannelCount(Tcl_Interp *interp, const RawDescriptor &desc) {
    if (desc.nChans >= 1) {
	return TCL_OK;
    }
    return refuseOption(interp, "-nchan", std::to_string(desc.nChans), "must be greater than zero");
}

/*
 * choosePlaneView --
 *
 *	The whole file's bytes (planes, gaps, skip) are checked in 64 bits
 *	first, so that no offset computed later can overflow; the shown
 *	image then passes sizeSampleLayout's gate as a file of one plane
 *	does. A view is gathered only where the shown samples do not lie as
 *	one pixel-interleaved image of their own.
 */
int choosePlaneView(Tcl_Interp *interp, const RawDescriptor &desc, const FormatOpts &opts,
	PlaneView *v, SampleLayout *shown, bool held) {
    const ImageLayout layout = rawLayout(desc, opts);
    const int nchan = desc.nChans;
    if (refuseChannelCount(interp, desc) != TCL_OK) {
	return TCL_ERROR;
    }
    if (opts.plane >= layout.depth) {
	return refuseOption(interp, "-plane", std::to_string(opts.plane),
		"must be from 0 to " + std::to_string(layout.depth - 1));
    }
    if (opts.bandCount == 0) {
	v->shown = defaultBands(nchan, desc.pixelType, v->bands);
    } else {
	v->shown = opts.bandCount;
	for (int i = 0; i < 4; i++) {
	    v->bands[i] = i < opts.bandCount ? opts.bands[i] : 0;
	}
	if (refuseBands(interp, nchan, desc.pixelType, opts.bands, opts.bandCount) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    v->storedChans = nchan;
    v->interleave = nchan == 1 ? Interleave::PIXEL : layout.interleave;
    v->hasNodata = layout.hasNodata;
    v->nodata = layout.nodata;

    RawDescriptor plane = desc;
    if (sizeSampleLayout(interp, plane, &v->stored, held,
		!held && nchan > 1 && layout.interleave != Interleave::PIXEL) != TCL_OK) {
	return TCL_ERROR;
    }
    plane.nChans = v->shown;
    if (sizeSampleLayout(interp, plane, shown, held) != TCL_OK) {
	return TCL_ERROR;
    }
    /* The gate of the file: depth planes, the gaps between them and the
     * bytes before the first. */
    const uint64_t sampleBytes = static_cast<uint64_t>(pixelTypeBytes(desc.pixelType));
    const uint64_t planeBytes = static_cast<uint64_t>(v->stored.imageBytes);
    const uint64_t depth = static_cast<uint64_t>(layout.depth);
    uint64_t planes, gaps, total, step, planeStart;
    if (!checkedFileMul(planeBytes, depth, &planes)
	    || !checkedFileMul(layout.planeGap, depth - 1, &gaps)
	    || !checkedFileAdd(planes, gaps, &total)
	    || !checkedFileAdd(total, layout.dataOffset, &total)
	    || !checkedFileAdd(planeBytes, layout.planeGap, &step)
	    || !checkedFileMul(step, static_cast<uint64_t>(opts.plane), &planeStart)) {
	appendImageError(interp, v->stored, "SIZE", "Image too large");
	return TCL_ERROR;
    }
    v->planeStart = planeStart;
    v->planeBytes = planeBytes;
    v->needEnd = planeStart + planeBytes;
    v->storedRowBytes = v->stored.rowBytes;
    v->bandBytes = static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height)
	    * static_cast<size_t>(sampleBytes);

    /* Shown samples that lie as an image of their own: the stored channels
     * in their order, or one band of a band-interleaved plane. */
    bool inOrder = v->shown == nchan;
    for (int i = 0; i < v->shown && inOrder; i++) {
	inOrder = v->bands[i] == i;
    }
    v->gather = true;
    v->start = planeStart;
    if (inOrder && v->interleave == Interleave::PIXEL) {
	v->gather = false;
    } else if (v->shown == 1 && v->interleave == Interleave::BAND) {
	v->gather = false;
	v->start = planeStart + static_cast<uint64_t>(v->bands[0]) * v->bandBytes;
    }
    return TCL_OK;
}

} // namespace vexraw
