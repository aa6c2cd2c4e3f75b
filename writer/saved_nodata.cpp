/*
 * saved_nodata.cpp --
 *
 *	The no-data value a saved header names, one rule for every writer:
 *	a value the samples' type holds, of 64-bit integers exactly.
 */

#include "header_writers.h"

#include "../samples/stored_values.h"

namespace vexraw {

/*
 * savedNodata --
 *	Whether img's header names a no-data value: only one its pixelType
 *	holds (nodataAs), so that no writer casts a value beyond its type.
 *	Sets *out to the value where it does.
 */
bool savedNodata(const SavedImage &img, NodataValue *out) {
    bool held = false;
    withStoredType(img.pixelType, [&](auto t) {
	decltype(t) v;
	held = img.hasNodata && nodataAs(img.nodata, &v);
    });
    if (held) {
	*out = img.nodata;
    }
    return held;
}

/*
 * nodataText --
 *	A no-data value as a header writes it: an integer beyond 2^53, which
 *	a double does not hold, in its digits, any other as headerNumber.
 */
std::string nodataText(const NodataValue &v) {
    const uint64_t beyond = uint64_t(1) << 53;
    if (v.whole && !v.negative && v.bits > beyond) {
	return std::to_string(v.bits);
    }
    if (v.whole && v.negative && static_cast<int64_t>(v.bits) < -static_cast<int64_t>(beyond)) {
	return std::to_string(static_cast<int64_t>(v.bits));
    }
    return headerNumber(v.number);
}

} // namespace vexraw
