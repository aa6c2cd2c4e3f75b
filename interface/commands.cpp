/*
 * commands.cpp --
 *
 *	The commands of the Tcl interface: vex::raw::info, vex::raw::load,
 *	vex::raw::colormaps and the command that load makes for each kept image, with its
 *	subcommands info, stats, histogram, percentile, value, map, samples,
 *	save (save_command.cpp), zscale and destroy.
 */

#include "interface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../description/raw_error.h"
#include "../description/checked_size.h"
#include "../memory/image_memory.h"
#include "../reader/read_passes.h"
#include "../samples/gamma.h"
#include "arguments.h"
#include "colormaps.h"
#include "display_hooks.h"
#include "kept_image.h"
#include "kept_commands.h"
#include "kept_meta.h"
#include "map_image.h"
#include "region_arg.h"
#include "sample_stats.h"
#include "sample_types.h"
#include "sample_words.h"
#include "save_command.h"
#include "shared_work.h"
#include "source.h"
#include "zscale.h"

namespace vexraw {

namespace {

/* The most bins a histogram has. */
constexpr int MAX_BINS = 1 << 20;

/* Per interpreter: the number of the last kept image's command. */
const char *const counterKey = "vexraw::keptImages";

/* An integer from 0 to limit - 1, or an error naming it. */
int getIndex(Tcl_Interp *interp, const char *what, Tcl_Obj *obj, int limit, int *out) {
    // Tcl gets no interpreter, so it leaves no message of its own and badValue words the error for
    // every cause. On failure *out may already hold the number that was refused.
    if (Tcl_GetIntFromObj(nullptr, obj, out) != TCL_OK || *out < 0 || *out >= limit) {
	// The limit itself is excluded: with three channels the message says 0 to 2.
	return badValue(interp, what, obj,
		limit == 1 ? std::string("must be 0")
			   : "must be an integer from 0 to " + std::to_string(limit - 1));
    }
    return TCL_OK;
}

/* The options of a subcommand: the words accepted and what they set. */
struct FigureOptions {
    int channel = -1;   /* -1: every channel */
    int plane = 0;
    bool allPlanes = false;   /* -plane all */
    bool regionGiven = false;
    Region region;
    Tcl_Obj *regionObj = nullptr;
    int bins = 256;
    bool rangeGiven = false;
    // Used only when rangeGiven is set; otherwise histogramCmd takes each channel's own minimum
    // and maximum.
    double lo = 0.0, hi = 0.0;
};

/*
 * parseFigureOptions --
 *	Reads option/value pairs among the allowed names (a null-ended
 *	list) into *o.
 */
int parseFigureOptions(Tcl_Interp *interp, const KeptImage &img, int objc,
	Tcl_Obj *const objv[], const char *const *allowed, FigureOptions *o,
	bool planeAll = false) {
    o->region = Region{0, 0, img.desc.width, img.desc.height};
    for (int i = 0; i < objc; i += 2) {
	int index;
	if (Tcl_GetIndexFromObj(interp, objv[i], allowed, "option", 0, &index) != TCL_OK) {
	    setRawErrorCode(interp, "ARGUMENT", Tcl_GetString(objv[i]));
	    return TCL_ERROR;
	}
	const std::string name = allowed[index];
	if (i + 1 >= objc) {
	    return noValue(interp, name.c_str());
	}
	Tcl_Obj *v = objv[i + 1];
	if (name == "-channel") {
	    if (getIndex(interp, "-channel", v, img.desc.nChans, &o->channel) != TCL_OK) {
		return TCL_ERROR;
	    }
	} else if (name == "-plane") {
	    int rows;
	    if (std::strcmp(Tcl_GetString(v), "all") == 0 && planeAll) {
		/* The rows of every plane together must still count as an int. */
		if (__builtin_mul_overflow(img.desc.height, img.depth, &rows)) {
		    return badValue(interp, "-plane", v, "takes more rows than one image can hold");
		}
		o->allPlanes = true;
	    } else if (getIndex(interp, "-plane", v, img.depth, &o->plane) != TCL_OK) {
		return planeAll ? badValue(interp, "-plane", v,
			"must be all or an integer from 0 to " + std::to_string(img.depth - 1))
			: TCL_ERROR;
	    }
	} else if (name == "-region") {
	    if (getRegion(interp, img, v, &o->region) != TCL_OK) {
		return TCL_ERROR;
	    }
	    o->regionGiven = true;
	    o->regionObj = v;
	} else if (name == "-bins") {
	    if (Tcl_GetIntFromObj(nullptr, v, &o->bins) != TCL_OK || o->bins < 1
		    || o->bins > MAX_BINS) {
		return badValue(interp, "-bins", v,
			"must be an integer from 1 to " + std::to_string(MAX_BINS));
	    }
	} else if (name == "-range") {
	    int n = 0;
	    Tcl_Obj **items = nullptr;
	    bool ok = Tcl_ListObjGetElements(nullptr, v, &n, &items) == TCL_OK && n == 2
		    && Tcl_GetDoubleFromObj(nullptr, items[0], &o->lo) == TCL_OK
		    && Tcl_GetDoubleFromObj(nullptr, items[1], &o->hi) == TCL_OK
		    && std::isfinite(o->lo) && std::isfinite(o->hi) && o->lo < o->hi;
	    if (!ok) {
		return badValue(interp, "-range", v, "must be two finite numbers lo hi with lo < hi");
	    }
	    o->rangeGiven = true;
	}
    }
    if (o->allPlanes && o->regionGiven) {
	return badValue(interp, "-region", o->regionObj, "takes one plane, not -plane all");
    }
    return TCL_OK;
}

/*
 * EveryPlane --
 *	While it lives, under -plane all, the kept image looks like one plane
 *	of every plane's rows together, for the figures over the whole stack;
 *	its figures of one plane are then known no more.
 */
class EveryPlane {
public:
    EveryPlane(KeptImage &img, bool on) : img_(img), on_(on && img.depth > 1) {
	if (on_) {
	    height_ = img.desc.height;
	    depth_ = img.depth;
	    imageBytes_ = img.lay.imageBytes;
	    img.desc.height *= depth_;
	    img.lay.height = img.desc.height;
	    img.lay.imageBytes *= static_cast<size_t>(depth_);
	    img.depth = 1;
	    img.wholeStatsKnown = false;
	}
    }
    ~EveryPlane() {
	if (on_) {
	    img_.desc.height = height_;
	    img_.lay.height = height_;
	    img_.lay.imageBytes = imageBytes_;
	    img_.depth = depth_;
	    img_.wholeStatsKnown = false;
	}
    }
    EveryPlane(const EveryPlane &) = delete;
    EveryPlane &operator=(const EveryPlane &) = delete;

private:
    KeptImage &img_;
    bool on_;
    int height_ = 0, depth_ = 1;
    size_t imageBytes_ = 0;
};

/*
 * keptFacts --
 *	The facts of the kept samples, as info gives a file's: their channels
 *	(the shown ones), their planes (every plane, or the one -plane named)
 *	and bytes, pixel-interleaved, in the file's sample type.
 */
Tcl_Obj *keptFacts(const KeptImage &img) {
    FormatOpts opts = img.opts;
    opts.depth = img.depth;
    opts.interleave = Interleave::PIXEL;
    Tcl_Obj *facts = factsDict(img.desc, img.fileBytes, opts);
    appendFacts(facts, img.headerFacts);
    return facts;
}

/* The statistics of the whole image, computed once. */
const ChannelStats *wholeStats(KeptImage &img) {
    if (!img.wholeStatsKnown) {
	img.wholeStats.resize(static_cast<size_t>(img.desc.nChans));
	regionStats(img, Region{0, 0, img.desc.width, img.desc.height}, img.wholeStats.data());
	img.wholeStatsKnown = true;
    }
    return img.wholeStats.data();
}

/* One channel's figures as a dict; of an image loaded with -nodata, with
 * the count of its no-data samples. */
Tcl_Obj *statsDict(const KeptImage &img, const ChannelStats &s, bool integer, bool nodata) {
    Tcl_Obj *d = Tcl_NewDictObj();
    auto put = [d](const char *key, Tcl_Obj *value) {
	Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(key, -1), value);
    };
    put("min", s.exactExtremes ? sampleKeyObj(img, s.minKey) : numberObj(s.min, integer));
    put("max", s.exactExtremes ? sampleKeyObj(img, s.maxKey) : numberObj(s.max, integer));
    put("mean", doubleObj(s.mean));
    put("stddev", doubleObj(s.stddev));
    put("count", Tcl_NewWideIntObj(s.count));
    put("nan", Tcl_NewWideIntObj(s.nan));
    put("posinf", Tcl_NewWideIntObj(s.posinf));
    put("neginf", Tcl_NewWideIntObj(s.neginf));
    if (nodata) {
	put("nodata", Tcl_NewWideIntObj(s.nodata));
    }
    return d;
}

/*
 * perChannel --
 *	The result of a figure for the channel asked for, or, without
 *	-channel, for one channel alone or a list of one per channel.
 */
template <class F> Tcl_Obj *perChannel(const KeptImage &img, int channel, F figure) {
    // With three channels and no -channel the result is a list of three; with -channel 1, or with
    // an image of one channel, it is the bare figure. The figure function must return a new object
    // at each call and is called in channel order.
    if (channel >= 0 || img.desc.nChans == 1) {
	return figure(channel < 0 ? 0 : channel);
    }
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int k = 0; k < img.desc.nChans; k++) {
	Tcl_ListObjAppendElement(nullptr, list, figure(k));
    }
    return list;
}

bool integerSamples(const KeptImage &img) {
    // Only the type tag is used, so the channel count passed is a fixed 1.
    return withSampleType(img.desc.pixelType, 1,
	    [](auto t, auto) { return !isFloating<typename decltype(t)::type>; });
}

int statsCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[]) {
    static const char *const allowed[] = {"-channel", "-plane", "-region", nullptr};
    FigureOptions o;
    if (parseFigureOptions(interp, img, objc, objv, allowed, &o, true) != TCL_OK) {
	return TCL_ERROR;
    }
    selectPlane(img, o.plane);
    EveryPlane all(img, o.allPlanes);
    std::vector<ChannelStats> region(o.regionGiven ? static_cast<size_t>(img.desc.nChans) : 0);
    const ChannelStats *s = o.regionGiven ? region.data() : wholeStats(img);
    if (o.regionGiven) {
	regionStats(img, o.region, region.data());
    }
    const bool integer = integerSamples(img);
    Tcl_SetObjResult(interp, perChannel(img, o.channel, [&](int k) {
	return statsDict(img, s[k], integer, img.hasNodata);
    }));
    return TCL_OK;
}

int histogramCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[]) {
    static const char *const allowed[] = {"-bins", "-channel", "-plane", "-range", nullptr};
    FigureOptions o;
    if (parseFigureOptions(interp, img, objc, objv, allowed, &o, true) != TCL_OK) {
	return TCL_ERROR;
    }
    selectPlane(img, o.plane);
    EveryPlane all(img, o.allPlanes);
    const ChannelStats *s = wholeStats(img);
    std::vector<long long> counts(static_cast<size_t>(o.bins));
    Tcl_SetObjResult(interp, perChannel(img, o.channel, [&](int k) {
	double lo = o.lo, hi = o.hi;
	if (!o.rangeGiven) {
	    lo = s[k].min;
	    hi = s[k].max;
	    if (lo == hi) {
		lo -= 0.5;
		hi += 0.5;
	    }
	}
	if (s[k].count > 0 || o.rangeGiven) {
	    channelHistogram(img, k, o.bins, lo, hi, counts.data());
	} else {
	    std::fill(counts.begin(), counts.end(), 0);
	}
	Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
	for (long long c : counts) {
	    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(c));
	}
	return list;
    }));
    return TCL_OK;
}

int percentileCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]) {
    static const char *const allowed[] = {"-channel", "-plane", nullptr};
    if (objc < 1) {
	Tcl_WrongNumArgs(interp, 2, full, "P ?-channel C? ?-plane K?");
	return TCL_ERROR;
    }
    double p;
    if (Tcl_GetDoubleFromObj(nullptr, objv[0], &p) != TCL_OK || !(p >= 0.0 && p <= 100.0)) {
	return badValue(interp, "percentile", objv[0], "must be a number from 0 to 100");
    }
    FigureOptions o;
    if (parseFigureOptions(interp, img, objc - 1, objv + 1, allowed, &o, true) != TCL_OK) {
	return TCL_ERROR;
    }
    selectPlane(img, o.plane);
    EveryPlane all(img, o.allPlanes);
    wholeStats(img);
    const bool integer = integerSamples(img);
    Tcl_SetObjResult(interp, perChannel(img, o.channel, [&](int k) {
	SampleKey exact;
	const double v = channelPercentile(img, k, p, &exact);
	return exact.known ? sampleKeyObj(img, exact.key) : numberObj(v, integer && v == std::floor(v));
    }));
    return TCL_OK;
}

/*
 * zscaleCmd --
 *	$d zscale ?-channel C? ?-plane K?: the zscale range of each channel
 *	(channelZscale), two numbers, NaN NaN for a channel without a finite
 *	sample.
 */
int zscaleCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[]) {
    static const char *const allowed[] = {"-channel", "-plane", nullptr};
    FigureOptions o;
    if (parseFigureOptions(interp, img, objc, objv, allowed, &o) != TCL_OK) {
	return TCL_ERROR;
    }
    selectPlane(img, o.plane);
    Tcl_SetObjResult(interp, perChannel(img, o.channel, [&](int k) {
	return channelZscaleObj(img, k);
    }));
    return TCL_OK;
}

int valueCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]) {
    static const char *const allowed[] = {"-plane", nullptr};
    if (objc != 2 && objc != 4) {
	Tcl_WrongNumArgs(interp, 2, full, "X Y ?-plane K?");
	return TCL_ERROR;
    }
    int x, y;
    FigureOptions o;
    if (getIndex(interp, "x", objv[0], img.desc.width, &x) != TCL_OK
	    || getIndex(interp, "y", objv[1], img.desc.height, &y) != TCL_OK
	    || parseFigureOptions(interp, img, objc - 2, objv + 2, allowed, &o) != TCL_OK) {
	return TCL_ERROR;
    }
    selectPlane(img, o.plane);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	const size_t at = static_cast<size_t>(x) * img.pixelStep();
	for (int k = 0; k < img.desc.nChans; k++) {
	    Tcl_ListObjAppendElement(nullptr, list, sampleObj(img.channelRow<T>(y, k)[at]));
	}
	return 0;
    });
    /* One channel: the number itself, not a list of one. */
    Tcl_Obj *one = nullptr;
    Tcl_ListObjIndex(nullptr, list, 0, &one);
    Tcl_SetObjResult(interp, img.desc.nChans == 1 ? one : list);
    Tcl_DecrRefCount(list);
    return TCL_OK;
}

int samplesCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[]) {
    static const char *const allowed[] = {"-plane", "-region", nullptr};
    FigureOptions o;
    if (parseFigureOptions(interp, img, objc, objv, allowed, &o) != TCL_OK) {
	return TCL_ERROR;
    }
    selectPlane(img, o.plane);
    const Region &r = o.region;
    const size_t pixelBytes = static_cast<size_t>(img.desc.nChans) * img.lay.sampleBytes;
    const size_t rowBytes = static_cast<size_t>(r.x1 - r.x0) * pixelBytes;
    const unsigned long long total = static_cast<unsigned long long>(rowBytes) * (r.y1 - r.y0);
    if (total > static_cast<unsigned long long>(INT_MAX)) {
	appendImageError(interp, img.lay, "SIZE", "Region too large for a byte array");
	return TCL_ERROR;
    }
    Tcl_Obj *bytes = Tcl_NewByteArrayObj(nullptr, static_cast<int>(total));
    unsigned char *out = Tcl_GetByteArrayFromObj(bytes, nullptr);
    if (img.interleave == Interleave::PIXEL) {
	for (int y = r.y0; y < r.y1; y++) {
	    std::memcpy(out + static_cast<size_t>(y - r.y0) * rowBytes,
		    img.row(y) + static_cast<size_t>(r.x0) * pixelBytes, rowBytes);
	}
    } else {
	/* The channels kept apart, given pixel by pixel as info tells them. */
	const size_t sample = img.lay.sampleBytes, nc = static_cast<size_t>(img.desc.nChans);
	for (int y = r.y0; y < r.y1; y++) {
	    unsigned char *o = out + static_cast<size_t>(y - r.y0) * rowBytes;
	    for (size_t k = 0; k < nc; k++) {
		const char *from = img.row(y) + (img.channelOffset(static_cast<int>(k))
			+ static_cast<size_t>(r.x0)) * sample;
		for (size_t i = 0; i < static_cast<size_t>(r.x1 - r.x0); i++) {
		    std::memcpy(o + (i * nc + k) * sample, from + i * sample, sample);
		}
	    }
	}
    }
    Tcl_SetObjResult(interp, bytes);
    return TCL_OK;
}

/*
 * profileCmd --
 *	$d profile X Y ?-along planes|bands? ?-channel C? ?-plane K?: the
 *	stored values at one pixel across the planes (of channel C) or
 *	across the channels (of plane K), written as value writes them.
 */
int profileCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]) {
    static const char *const allowed[] = {"-along", "-channel", "-plane", nullptr};
    static const char *const alongs[] = {"planes", "bands", nullptr};
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 2, full, "X Y ?-along planes|bands? ?-channel C? ?-plane K?");
	return TCL_ERROR;
    }
    int x, y;
    if (getIndex(interp, "x", objv[0], img.desc.width, &x) != TCL_OK
	    || getIndex(interp, "y", objv[1], img.desc.height, &y) != TCL_OK) {
	return TCL_ERROR;
    }
    bool planes = img.depth > 1;
    std::vector<Tcl_Obj *> rest;
    for (int i = 2; i < objc; i += 2) {
	if (std::strcmp(Tcl_GetString(objv[i]), "-along") == 0 && i + 1 < objc) {
	    int which;
	    if (Tcl_GetIndexFromObj(nullptr, objv[i + 1], alongs, "", 0, &which) != TCL_OK) {
		return badValue(interp, "-along", objv[i + 1], "must be planes or bands");
	    }
	    planes = which == 0;
	} else {
	    rest.push_back(objv[i]);
	    if (i + 1 < objc) {
		rest.push_back(objv[i + 1]);
	    }
	}
    }
    FigureOptions o;
    if (parseFigureOptions(interp, img, static_cast<int>(rest.size()), rest.data(), allowed, &o)
	    != TCL_OK) {
	return TCL_ERROR;
    }
    const int channel = o.channel < 0 ? 0 : o.channel;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	const int count = planes ? img.depth : img.desc.nChans;
	const size_t at = static_cast<size_t>(x) * img.pixelStep();
	for (int i = 0; i < count; i++) {
	    selectPlane(img, planes ? i : o.plane);
	    const T v = img.channelRow<T>(y, planes ? channel : i)[at];
	    Tcl_ListObjAppendElement(nullptr, list, sampleObj(v));
	}
	return 0;
    });
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/*
 * mapCmd --
 *	$d map PHOTO ?-plane K? ?option value ...?: the region mapped into
 *	the photo (mapKeptImage).
 */
int mapCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const full[]) {
    int plane = 0;
    MapOptions req;
    Tk_PhotoHandle photo = nullptr;
    if (ParseMapCommand(interp, img, objc, full, &plane, &req, &photo) != TCL_OK) {
	return TCL_ERROR;
    }
    settleMapRange(img, &req);
    return mapKeptImage(interp, img, req, photo);
}

} // namespace

/* What a kept image's command holds. */
struct KeptCommand {
    // The image lives inside the command's data, so both go together when the command is deleted.
    KeptImage img;
    // Lets destroy find the command even after a script has renamed it.
    Tcl_Command token = nullptr;
};

/*
 * NoSuchPhoto --
 *	map's error for a name that is no photo, as Tk words it. Returns
 *	TCL_ERROR, errorCode TK LOOKUP PHOTO NAME.
 */
int NoSuchPhoto(Tcl_Interp *interp, const char *name) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "image \"", name, "\" doesn't exist or is not a photo image",
	    static_cast<char *>(nullptr));
    Tcl_SetErrorCode(interp, "TK", "LOOKUP", "PHOTO", name, static_cast<char *>(nullptr));
    return TCL_ERROR;
}

/*
 * ParseMapCommand --
 *	The words of map read: -plane K chooses the plane mapped (selected
 *	in img), whose measured range is then the one map takes; the other
 *	options are map's own; then the photo named.
 */
int ParseMapCommand(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const full[],
	int *plane, MapOptions *req, Tk_PhotoHandle *photo) {
    if (objc < 3) {
	Tcl_WrongNumArgs(interp, 2, full, "PHOTO ?option value ...?");
	return TCL_ERROR;
    }
    const char *name = Tcl_GetString(full[2]);
    std::vector<Tcl_Obj *> words;
    *plane = 0;
    for (int i = 3; i < objc; i++) {
	if (std::strcmp(Tcl_GetString(full[i]), "-plane") == 0 && i + 1 < objc) {
	    if (getIndex(interp, "-plane", full[i + 1], img.depth, plane) != TCL_OK) {
		return TCL_ERROR;
	    }
	    i++;
	} else {
	    words.push_back(full[i]);
	}
    }
    selectPlane(img, *plane);
    if (parseMapWords(interp, img, static_cast<int>(words.size()), words.data(), req)
	    != TCL_OK) {
	return TCL_ERROR;
    }
    *photo = displayHooks.findPhoto(interp, name);
    return *photo ? TCL_OK : NoSuchPhoto(interp, name);
}

namespace {

// Tcl calls this whenever the command goes: through destroy, through rename to an empty name, or
// with its interpreter. Once the command exists, this is the only place that frees the image.
void deleteKept(ClientData clientData) {
    delete static_cast<KeptCommand *>(clientData);
}

int keptImageCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

} // namespace

/*
 * CreateNumberedCommand --
 *	Creates the command PREFIXn for the first n past *counter that names
 *	no command yet, advancing *counter to it. Returns its token and sets
 *	its name as the result.
 */
Tcl_Command CreateNumberedCommand(Tcl_Interp *interp, const char *prefix, int *counter,
	Tcl_ObjCmdProc *proc, ClientData clientData, Tcl_CmdDeleteProc *deleteProc) {
    char name[40];
    Tcl_CmdInfo info;
    do {
	std::snprintf(name, sizeof name, "%s%d", prefix, ++*counter);
    } while (Tcl_GetCommandInfo(interp, name, &info));
    Tcl_Command token = Tcl_CreateObjCommand(interp, name, proc, clientData, deleteProc);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name, -1));
    return token;
}

/* Makes the command of a kept image (rawdata1 ...) and sets its name as the result. */
void RegisterKeptImage(Tcl_Interp *interp, KeptCommand *kept) {
    int *counter = static_cast<int *>(Tcl_GetAssocData(interp, counterKey, nullptr));
    kept->token = CreateNumberedCommand(interp, "rawdata", counter, keptImageCmd, kept,
	    deleteKept);
}

namespace {

enum ProjectKind { PROJECT_MAX, PROJECT_MIN, PROJECT_MEAN, PROJECT_SUM };

/*
 * projectRows --
 *	Rows y0 .. y1 - 1 (stored order) of a projection over planes first ..
 *	last into out (float samples), each sample the maximum, minimum, mean
 *	or sum of that sample's finite values that are not no-data over the
 *	planes, or NaN where there are none; sums in double. acc and count are this worker's, a
 *	row of samples each, taken before the work began.
 */
template <class T> void projectRows(const KeptImage &img, ProjectKind kind, int first, int last,
	size_t y0, size_t y1, float *out, double *acc, uint32_t *count) {
    const size_t n = img.lay.rowSamples;
    const KeptNodata<T> nd(img);
    for (size_t y = y0; y < y1; y++) {
	for (size_t i = 0; i < n; i++) {
	    acc[i] = 0.0;
	    count[i] = 0;
	}
	for (int k = first; k <= last; k++) {
	    const T *row = reinterpret_cast<const T *>(img.storedRow(k, y));
	    for (size_t i = 0; i < n; i++) {
		const double v = static_cast<double>(row[i]);
		if (!std::isfinite(v) || nd.is(row[i])) {
		    continue;
		}
		if (count[i] == 0 || (kind == PROJECT_MAX && v > acc[i])
			|| (kind == PROJECT_MIN && v < acc[i])) {
		    acc[i] = kind == PROJECT_MAX || kind == PROJECT_MIN || count[i] == 0 ? v
			    : acc[i] + v;
		} else if (kind == PROJECT_MEAN || kind == PROJECT_SUM) {
		    acc[i] += v;
		}
		count[i]++;
	    }
	}
	float *o = out + y * n;
	for (size_t i = 0; i < n; i++) {
	    const double v = kind == PROJECT_MEAN ? acc[i] / count[i] : acc[i];
	    o[i] = count[i] == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v);
	}
    }
}

/*
 * projectCmd --
 *	$d project max|min|mean|sum ?-planes {first last}?: a new kept image
 *	of one plane of float samples with the channels of the source, made
 *	on the reader's threads, measured as a load measures it.
 */
int projectCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const full[]) {
    ProjectRequest req;
    KeptCommand *made = nullptr;
    if (ParseProject(interp, img, objc, full, &req) != TCL_OK
	    || (made = MakeProjection(interp, img, req)) == nullptr) {
	return TCL_ERROR;
    }
    RegisterKeptImage(interp, made);
    return TCL_OK;
}

} // namespace

/*
 * ParseProject --
 *	project's words: max|min|mean|sum ?-planes {first last}?.
 */
int ParseProject(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const full[],
	ProjectRequest *req) {
    static const char *const kinds[] = {"max", "min", "mean", "sum", nullptr};
    Tcl_Obj *const *objv = full + 2;
    objc -= 2;
    if (objc != 1 && objc != 3) {
	Tcl_WrongNumArgs(interp, 2, full, "max|min|mean|sum ?-planes {first last}?");
	return TCL_ERROR;
    }
    int kind;
    if (Tcl_GetIndexFromObj(nullptr, objv[0], kinds, "", 0, &kind) != TCL_OK) {
	return badValue(interp, "project", objv[0], "must be max, min, mean or sum");
    }
    int first = 0, last = img.depth - 1;
    if (objc == 3) {
	int n = 0;
	Tcl_Obj **items = nullptr;
	const bool ok = std::strcmp(Tcl_GetString(objv[1]), "-planes") == 0
		&& Tcl_ListObjGetElements(nullptr, objv[2], &n, &items) == TCL_OK && n == 2
		&& Tcl_GetIntFromObj(nullptr, items[0], &first) == TCL_OK
		&& Tcl_GetIntFromObj(nullptr, items[1], &last) == TCL_OK && first >= 0
		&& first <= last && last < img.depth;
	if (!ok) {
	    return badValue(interp, "-planes", objv[2],
		    "must be first last with 0 <= first <= last <= " + std::to_string(img.depth - 1));
	}
    }
    req->kind = kind;
    req->first = first;
    req->last = last;
    return TCL_OK;
}

/*
 * MakeProjection --
 *	The samples and figures of a projection: each row of the new plane
 *	made on the reader's threads from the rows of the planes, then the
 *	plane measured. Sets interp's result only on an error.
 */
KeptCommand *MakeProjection(Tcl_Interp *interp, const KeptImage &img, const ProjectRequest &req) {
    const int first = req.first, last = req.last;
    /* Freed on every way out but the last: an error, or memory for the
     * threads' sums or the figures that cannot be had (bad_alloc). */
    std::unique_ptr<KeptCommand> made(new KeptCommand);
    KeptImage &out = made->img;
    out.desc = img.desc;
    out.desc.pixelType = PIXEL_FLOAT;
    out.desc.byteOrder = hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA;
    out.desc.headerBytes = 0;
    out.opts = img.opts;
    out.opts.pixelType = PIXEL_FLOAT;
    out.opts.depth = 1;
    out.opts.gap = 0;
    out.opts.plane = 0;
    out.opts.skip = 0;
    if (sizeSampleLayout(interp, out.desc, &out.lay) != TCL_OK) {
	return nullptr;
    }
    if (!out.block.take(out.lay.imageBytes, hugeWays(currentReadTuning().hugePages))) {
	appendImageError(interp, out.lay, "MEMORY", "Not enough memory for the image");
	return nullptr;
    }
    float *samples = reinterpret_cast<float *>(out.block.get());
    out.samples = reinterpret_cast<const char *>(samples);
    shapeKeptPlanes(&out, 1, img.interleave);
    out.defaultShown = img.defaultShown;
    std::copy(img.defaultBand, img.defaultBand + 4, out.defaultBand);
    const size_t n = img.lay.rowSamples;
    const size_t bytes = img.lay.imageBytes * static_cast<size_t>(last - first + 1);
    SharedWork work(bytes);
    std::vector<double> acc(n * static_cast<size_t>(work.workers()));
    std::vector<uint32_t> count(n * static_cast<size_t>(work.workers()));
    const ProjectKind which = static_cast<ProjectKind>(req.kind);
    withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	work.runRows(static_cast<size_t>(img.desc.height), rowsPerItem(img.lay.rowBytes),
		[&](size_t y0, size_t y1, int w) {
		    projectRows<T>(img, which, first, last, y0, y1, samples,
			    acc.data() + static_cast<size_t>(w) * n,
			    count.data() + static_cast<size_t>(w) * n);
		});
	return 0;
    });
    if (finishKeptRanges(interp, &out, true) != TCL_OK) {
	return nullptr;
    }
    return made.release();
}

/* Frees a kept image that was given no command. */
void FreeKeptImage(KeptCommand *kept) {
    delete kept;
}

/*
 * KeptSubcommand --
 *	The subcommand objv[1] of a kept image, whatever holds its rows;
 *	destroy deletes the command token.
 */
const char *const KeptSubcommandNames[] = {"destroy", "histogram", "info", "map",
    "percentile", "profile", "project", "samples", "save", "savefiles", "saveheaders", "stats",
    "value", "zscale", nullptr};

int KeptSubcommand(Tcl_Interp *interp, KeptImage &img, Tcl_Command token, int objc,
	Tcl_Obj *const objv[]) {
    const char *const *const subcommands = KeptSubcommandNames;
    enum {
	DESTROY, HISTOGRAM, INFO, MAP, PERCENTILE, PROFILE, PROJECT, SAMPLES, SAVE, SAVEFILES,
	SAVEHEADERS, STATS, VALUE, ZSCALE
    };
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "option ?arg ...?");
	return TCL_ERROR;
    }
    int index;
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "option", 0, &index) != TCL_OK) {
	return TCL_ERROR;
    }
    const int argc = objc - 2;
    Tcl_Obj *const *args = objv + 2;
    /* Plane 0 unless the subcommand's -plane names another. */
    selectPlane(img, 0);
    switch (index) {
    case DESTROY:
	if (argc != 0) {
	    Tcl_WrongNumArgs(interp, 2, objv, nullptr);
	    return TCL_ERROR;
	}
	Tcl_DeleteCommandFromToken(interp, token);
	return TCL_OK;
    case INFO:
	if (argc != 0) {
	    Tcl_WrongNumArgs(interp, 2, objv, nullptr);
	    return TCL_ERROR;
	}
	Tcl_SetObjResult(interp, keptFacts(img));
	return TCL_OK;
    case STATS:
	return statsCmd(interp, img, argc, args);
    case HISTOGRAM:
	return histogramCmd(interp, img, argc, args);
    case PERCENTILE:
	return percentileCmd(interp, img, argc, args, objv);
    case VALUE:
	return valueCmd(interp, img, argc, args, objv);
    case PROFILE:
	return profileCmd(interp, img, argc, args, objv);
    case PROJECT:
	return projectCmd(interp, img, objc, objv);
    case SAMPLES:
	return samplesCmd(interp, img, argc, args);
    case SAVE:
	return saveCmd(interp, img, argc, args, objv);
    case SAVEFILES:
	return saveFilesCmd(interp, img, argc, args, objv);
    case SAVEHEADERS:
	return saveHeadersCmd(interp, img, argc, args, objv);
    case ZSCALE:
	return zscaleCmd(interp, img, argc, args);
    default:
	return mapCmd(interp, img, objc, objv);
    }
}

/*
 * CheckGamma --
 *	The load's gamma must be one that map can apply: the format reports
 *	another on standard output and goes on without it, which a command
 *	that returns an answer need not copy.
 */
int CheckGamma(Tcl_Interp *interp, float gamma) {
    if (gammaIsValid(gamma)) {
	return TCL_OK;
    }
    Tcl_Obj *g = doubleObj(gamma);
    Tcl_IncrRefCount(g);
    badValue(interp, "-gamma", g, "must be a number from 0.01 to 100");
    Tcl_DecrRefCount(g);
    setRawErrorCode(interp, "OPTION", "-gamma");
    return TCL_ERROR;
}

namespace {

/*
 * keptImageCmd --
 *	Runs a subcommand of a kept image (keptSubcommand). The figures of
 *	an image of very many channels hold a few values per channel: where
 *	those cannot be had, the subcommand fails with "Not enough memory
 *	for the figures", errorCode VEXRAW MEMORY, and the image stays.
 */
int keptImageCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    KeptCommand *kept = static_cast<KeptCommand *>(clientData);
    try {
	return KeptSubcommand(interp, kept->img, kept->token, objc, objv);
    } catch (const std::bad_alloc &) {
	Tcl_ResetResult(interp);
	appendImageError(interp, static_cast<KeptCommand *>(clientData)->img.lay, "MEMORY",
		"Not enough memory for the figures");
	return TCL_ERROR;
    }
}


/* vex::raw::info SOURCE ?option value ...? */
int infoCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    Source src;
    RawDescriptor desc;
    src.samplesWanted = false;
    if (src.open(interp, Tcl_GetString(objv[0]), objc - 1, objv + 1) != TCL_OK
	    || describeSource(interp, &src, &desc) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_Obj *facts = factsDict(desc, src.fileBytes, src.opts);
    addHeaderFacts(facts, src);
    Tcl_SetObjResult(interp, facts);
    return TCL_OK;
}

/* vex::raw::colormaps: the names map -colormap takes, grey first. */
int colormapsCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 1) {
	Tcl_WrongNumArgs(interp, 1, objv, nullptr);
	return TCL_ERROR;
    }
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    // Stops at the count and so does not reach the entry with a null name that ends the table.
    for (int i = 0; i < colormapCount; i++) {
	Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(colormaps[i].name, -1));
    }
    Tcl_SetObjResult(interp, names);
    return TCL_OK;
}

/* vex::raw::load SOURCE ?option value ...? */
int loadCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    KeptCommand *kept = new KeptCommand;
    {
	Source src;
	if (src.open(interp, Tcl_GetString(objv[0]), objc - 1, objv + 1) != TCL_OK
		|| CheckGamma(interp, src.opts.gamma) != TCL_OK
		|| loadKeptImage(interp, &src, &kept->img) != TCL_OK) {
	    delete kept;
	    return TCL_ERROR;
	}
	kept->img.headerFacts = headerFactsText(src);
	kept->img.meta = keptHeaderMeta(src, kept->img);
    }
    RegisterKeptImage(interp, kept);
    return TCL_OK;
}

// Runs when the interpreter is deleted, and releases with Tcl_Free what Tcl_Alloc gave.
void freeCounter(ClientData clientData, Tcl_Interp *) {
    Tcl_Free(static_cast<char *>(clientData));
}

} // namespace

/*
 * CreateInterfaceCommands --
 *	Creates the namespace's commands and the interpreter's counter of
 *	kept images (kept when the commands are created again).
 */
int CreateInterfaceCommands(Tcl_Interp *interp) {
    if (Tcl_GetAssocData(interp, counterKey, nullptr) == nullptr) {
	int *counter = reinterpret_cast<int *>(Tcl_Alloc(sizeof(int)));
	*counter = 0;
	Tcl_SetAssocData(interp, counterKey, freeCounter, counter);
    }
    if (Tcl_FindNamespace(interp, "::vex::raw", nullptr, 0) == nullptr
	    && Tcl_CreateNamespace(interp, "::vex::raw", nullptr, nullptr) == nullptr) {
	return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, "::vex::raw::info", infoCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::vex::raw::load", loadCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::vex::raw::colormaps", colormapsCmd, nullptr, nullptr);
    return CreateOpenCommand(interp);
}

} // namespace vexraw
