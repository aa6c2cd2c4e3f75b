/*
 * kept_meta.cpp --
 *
 *	The header's facts kept with a loaded image's samples.
 */

#include "kept_meta.h"

#include "../reader/header_read.h"

namespace vexraw {

namespace {

/*
 * The values of the kept channels: all where the load kept every channel,
 * else those -bands named; none where the header gave other than one per
 * channel of the file.
 */
template <class T> std::vector<T> keptChannels(const std::vector<T> &values, int64_t fileChannels,
	const FormatOpts &opts) {
    if (static_cast<int64_t>(values.size()) != fileChannels) {
	return {};
    }
    if (opts.bandCount == 0) {
	return values;
    }
    std::vector<T> kept;
    for (int k = 0; k < opts.bandCount; k++) {
	if (opts.bands[k] < 0 || opts.bands[k] >= fileChannels) {
	    return {};
	}
	kept.push_back(values[static_cast<size_t>(opts.bands[k])]);
    }
    return kept;
}

} // namespace

/* keptHeaderMeta -- The parsed layout's facts, the channels' picked by keptChannels. */
HeaderMeta keptHeaderMeta(const Source &src, const KeptImage &img) {
    HeaderMeta m;
    if (!src.header) {
	return m;
    }
    const ImageLayout &l = src.header->parsed.layout;
    m.spacing = l.spacing;
    m.origin = l.origin;
    m.units = l.units;
    m.bandNames = keptChannels(l.bandNames, l.nchan, img.opts);
    m.wavelengths = keptChannels(l.wavelengths, l.nchan, img.opts);
    m.wavelengthUnits = l.wavelengthUnits;
    return m;
}

} // namespace vexraw
