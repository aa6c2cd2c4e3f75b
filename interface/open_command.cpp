/*
 * open_command.cpp --
 *
 *	vex::raw::open: a kept image whose samples stay in their file. The
 *	file is read by positional reads, block by block, into a cache of
 *	-cache MB (backed/), and every subcommand of a loaded image runs on
 *	it through the same code, its rows taken from the cache; so its
 *	figures are the very ones load gives. A plane's measured range (the
 *	default of map) is measured when map first needs it. -estimate 1
 *	makes stats, histogram and percentile measure a fixed sample of rows
 *	spread over the plane. -data is loaded as load loads it, which is all
 *	a safe interpreter may open.
 */

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../backed/backed_rows.h"
#include "../backed/block_cache.h"
#include "../description/raw_error.h"
#include "../description/raw_layout.h"
#include "../reader/plane_view.h"
#include "../reader/sample_loader.h"
#include "../samples/nodata_samples.h"
#include "../samples/row_mapping.h"
#include "arguments.h"
#include "kept_commands.h"
#include "kept_image.h"
#include "sample_types.h"
#include "source.h"

namespace vexraw {

namespace {

/* The default budget of the block cache, in megabytes. */
constexpr int DEFAULT_CACHE_MB = 256;

/* Rows an estimate measures, spread evenly over the plane. */
constexpr int ESTIMATE_ROWS = 256;

/* The frames the cache keeps however small its budget: one per thread
 * that may pin a block at once. */
constexpr int MIN_FRAMES = 16;

const char *const openCounterKey = "vexraw::openImages";

/* The rows of an estimate: row j of n stands for row j * height / n of
 * the plane (rows past n for those of the next planes, under -plane all). */
class SampledRows : public RowSource {
public:
    SampledRows(const RowSource &base, size_t height, size_t n)
	    : base_(base), height_(height), n_(n) {}
    const char *storedRow(int plane, size_t row) const override {
	const int k = plane + static_cast<int>(row / n_);
	return base_.storedRow(k, (row % n_) * height_ / n_);
    }

private:
    const RowSource &base_;
    size_t height_, n_;
};

/* Rows past a plane's last are those of the next planes, as a loaded
 * image's planes follow one another (-plane all). */
class PlaneRows : public RowSource {
public:
    PlaneRows(const RowSource &base, size_t height) : base_(base), height_(height) {}
    const char *storedRow(int plane, size_t row) const override {
	return base_.storedRow(plane + static_cast<int>(row / height_), row % height_);
    }

private:
    const RowSource &base_;
    size_t height_;
};

/* What an opened image's command holds. */
struct OpenImage {
    std::unique_ptr<Source> src;
    BackedFile file;
    std::unique_ptr<BlockCache> cache;
    std::unique_ptr<BackedRows> rows;
    std::unique_ptr<PlaneRows> planeRows;
    KeptImage img;
    std::vector<char> measured;   /* per plane: its range is known */
    long long fileSize = -1;
    struct timespec modified = {0, 0};
    Tcl_Command token = nullptr;
};

/*
 * measurePlane --
 *	The range of plane k as a load measures it, into the image's
 *	planeMin/planeMax: every finite sample (no-data ones left out, float
 *	no-data as NaN); bytes are not measured, as they are not by a load.
 */
template <class T, int C> void measurePlane(OpenImage &o, int k) {
    KeptImage &img = o.img;
    float maxVals[4], minVals[4];
    resetExtremes(maxVals, minVals, 4);
    const KeptNodata<T> nd(img);
    if (!std::is_same_v<T, uint8_t>) {
	std::vector<T> blanked(std::is_floating_point_v<T> && nd.has ? img.lay.rowSamples : 0);
	for (int y = 0; y < img.lay.height; y++) {
	    const T *row = reinterpret_cast<const T *>(img.storedRow(k, static_cast<size_t>(y)));
	    if constexpr (std::is_floating_point_v<T>) {
		if (nd.has) {
		    std::copy(row, row + img.lay.rowSamples, blanked.begin());
		    blankFloats<T>(blanked.data(), img.lay.rowSamples, nd.v);
		    updateExtremes<T, C>(blanked.data(), img.lay.rowSamples, maxVals, minVals);
		    continue;
		}
	    }
	    if (nd.has) {
		updateExtremesBesides<T, C>(row, img.lay.rowSamples, nd.v, maxVals, minVals);
	    } else {
		updateExtremes<T, C>(row, img.lay.rowSamples, maxVals, minVals);
	    }
	}
    }
    for (int c = 0; c < 4; c++) {
	img.planeMin[static_cast<size_t>(k)][static_cast<size_t>(c)] = minVals[c];
	img.planeMax[static_cast<size_t>(k)][static_cast<size_t>(c)] = maxVals[c];
    }
}

/*
 * reportFailure --
 *	After a subcommand whose rows could not all be had: the message of
 *	data that end early (counted in the rows of the plane they end in),
 *	as a load of the file as it is now gives it. Returns TCL_ERROR.
 */
int reportFailure(Tcl_Interp *interp, OpenImage &o) {
    int plane = 0;
    const DataEnd end = o.rows->failure(&plane);
    const long long start = static_cast<long long>(o.file.planeStart(plane));
    Tcl_ResetResult(interp);
    appendDataEnd(interp, o.file.view.gather ? o.file.view.stored : o.file.lay,
	    end.length > start ? end.length - start : 0, end.error);
    return TCL_ERROR;
}

/*
 * checkFile --
 *	Before each subcommand: a file cut short since it was opened is
 *	refused at once, with the rows it holds now; one changed in place
 *	(another size or time of change) has its cached blocks and measured
 *	figures forgotten. Returns TCL_OK or TCL_ERROR with a message.
 */
int checkFile(Tcl_Interp *interp, OpenImage &o) {
    struct stat st;
    if (fstat(o.file.access.fd, &st) != 0) {
	Tcl_SetErrno(errno);
	Tcl_AppendResult(interp, "RAW handler: the opened file cannot be examined: ",
		Tcl_PosixError(interp), static_cast<char *>(nullptr));
	return TCL_ERROR;
    }
    const long long size = static_cast<long long>(st.st_size);
    if (size != o.fileSize || st.st_mtim.tv_sec != o.modified.tv_sec
	    || st.st_mtim.tv_nsec != o.modified.tv_nsec) {
	o.cache->clear();
	std::fill(o.measured.begin(), o.measured.end(), 0);
	o.img.wholeStatsKnown = false;
	o.fileSize = size;
	o.modified = st.st_mtim;
    }
    const uint64_t last = o.file.planeStart(o.img.depth - 1) - o.file.view.planeStart
	    + o.file.view.needEnd;
    const long long have = size - static_cast<long long>(o.file.access.origin);
    if (have < 0 || static_cast<unsigned long long>(have) < last) {
	/* The message counts the rows of the last plane the file reaches. */
	int k = 0;
	while (k + 1 < o.img.depth
		&& static_cast<long long>(o.file.planeStart(k + 1)) <= have) {
	    k++;
	}
	const long long start = static_cast<long long>(o.file.planeStart(k));
	appendDataEnd(interp, o.file.view.gather ? o.file.view.stored : o.file.lay,
		have > start ? have - start : 0, 0);
	return TCL_ERROR;
    }
    return TCL_OK;
}

/* The index of word name in objv (objc words), or -1. */
int wordAt(int objc, Tcl_Obj *const objv[], const char *name) {
    for (int i = 2; i < objc; i++) {
	if (std::strcmp(Tcl_GetString(objv[i]), name) == 0) {
	    return i;
	}
    }
    return -1;
}

/*
 * ensureMeasured --
 *	map takes the plane's measured range unless -min and -max are both
 *	given (or -nomap): measures the plane -plane names first, once.
 */
int ensureMeasured(Tcl_Interp *interp, OpenImage &o, int objc, Tcl_Obj *const objv[]) {
    const bool given = wordAt(objc, objv, "-min") > 0 && wordAt(objc, objv, "-max") > 0;
    int k = 0;
    const int at = wordAt(objc, objv, "-plane");
    if (at > 0 && at + 1 < objc
	    && (Tcl_GetIntFromObj(nullptr, objv[at + 1], &k) != TCL_OK || k < 0
		|| k >= o.img.depth)) {
	return TCL_OK; /* map refuses it with its own message */
    }
    const size_t plane = static_cast<size_t>(k);
    if (given || o.measured[plane]) {
	return TCL_OK;
    }
    withSampleType(o.img.desc.pixelType, o.img.desc.nChans, [&](auto t, auto c) {
	measurePlane<typename decltype(t)::type, decltype(c)::value>(o, k);
	return 0;
    });
    o.rows->release();
    if (o.rows->failed()) {
	return reportFailure(interp, o);
    }
    o.measured[plane] = 1;
    if (o.img.plane == k) {
	o.img.plane = -1; /* selectPlane takes the new range */
    }
    return TCL_OK;
}

/*
 * estimateCmd --
 *	stats, histogram or percentile with -estimate 1 (its words taken
 *	out): the subcommand on an image of ESTIMATE_ROWS rows spread evenly
 *	over the plane.
 */
int estimateCmd(Tcl_Interp *interp, OpenImage &o, std::vector<Tcl_Obj *> &words) {
    KeptImage &base = o.img;
    const size_t height = static_cast<size_t>(base.desc.height);
    const size_t n = height < ESTIMATE_ROWS ? height : ESTIMATE_ROWS;
    SampledRows sampled(*o.rows, height, n);
    KeptImage est;
    est.desc = base.desc;
    est.desc.height = static_cast<int>(n);
    est.lay = base.lay;
    est.lay.height = static_cast<int>(n);
    est.lay.imageBytes = n * base.lay.rowBytes;
    est.opts = base.opts;
    est.fileBytes = base.fileBytes;
    est.depth = base.depth;
    est.fileDepth = base.fileDepth;
    est.hasNodata = base.hasNodata;
    est.nodata = base.nodata;
    est.rows = &sampled;
    est.planeMin = base.planeMin;
    est.planeMax = base.planeMax;
    est.plane = -1;
    return KeptSubcommand(interp, est, nullptr, static_cast<int>(words.size()), words.data());
}

int openImageCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    OpenImage &o = *static_cast<OpenImage *>(clientData);
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "option ?arg ...?");
	return TCL_ERROR;
    }
    const std::string sub = Tcl_GetString(objv[1]);
    if (sub == "destroy" || sub == "info") {
	return KeptSubcommand(interp, o.img, o.token, objc, objv);
    }
    if (checkFile(interp, o) != TCL_OK) {
	return TCL_ERROR;
    }
    o.rows->reset();
    std::vector<Tcl_Obj *> words(objv, objv + objc);
    bool estimate = false;
    if (sub == "stats" || sub == "histogram" || sub == "percentile") {
	const int at = wordAt(objc, objv, "-estimate");
	if (at > 0) {
	    int flag = 0;
	    if (at + 1 >= objc || Tcl_GetBooleanFromObj(nullptr, objv[at + 1], &flag) != TCL_OK) {
		return at + 1 >= objc ? noValue(interp, "-estimate")
				      : badValue(interp, "-estimate", objv[at + 1],
					      "must be a boolean");
	    }
	    estimate = flag != 0;
	    words.erase(words.begin() + at, words.begin() + at + 2);
	}
    } else if (sub == "map" && ensureMeasured(interp, o, objc, objv) != TCL_OK) {
	return TCL_ERROR;
    }
    const int rc = estimate ? estimateCmd(interp, o, words)
	    : KeptSubcommand(interp, o.img, o.token, static_cast<int>(words.size()), words.data());
    o.rows->release();
    if (o.rows->failed()) {
	o.img.wholeStatsKnown = false;
	return reportFailure(interp, o);
    }
    return rc;
}

void deleteOpen(ClientData clientData) {
    delete static_cast<OpenImage *>(clientData);
}

/*
 * openFile --
 *	Describes the file's layout and the planes kept (every plane, or the
 *	one -plane names) as a load does, refuses a file that ends before
 *	them, and sets up the cache and the image over it. Returns TCL_OK or
 *	TCL_ERROR with the reader's message.
 */
int openFile(Tcl_Interp *interp, OpenImage &o, int cacheMB) {
    Source &src = *o.src;
    KeptImage &img = o.img;
    PlaneView view;
    if (describeSource(interp, &src, &img.desc) != TCL_OK
	    || choosePlaneView(interp, img.desc, src.opts, &view, &img.lay, false) != TCL_OK
	    || (view.shown == 4 && refuseChannels(interp, img.desc.nChans) != TCL_OK)
	    || skipToSamples(interp, &src.handle, src.opts) != TCL_OK) {
	return TCL_ERROR;
    }
    StreamAccess access;
    DescribeStream(&src.handle, &access);
    if (!access.readAt || access.bytes) {
	Tcl_AppendResult(interp, "RAW handler: vex::raw::open takes a plain file or -data",
		static_cast<char *>(nullptr));
	setRawErrorCode(interp, "ARGUMENT", "SOURCE");
	return TCL_ERROR;
    }
    const ImageLayout layout = rawLayout(img.desc, src.opts);
    img.desc.nChans = view.shown;
    img.opts = src.opts;
    img.fileBytes = src.fileBytes;
    img.fileDepth = static_cast<int>(layout.depth);
    img.hasNodata = layout.hasNodata;
    img.nodata = layout.nodata;
    const bool all = layout.depth > 1 && !src.planeGiven;
    img.depth = all ? static_cast<int>(layout.depth) : 1;
    o.file.lay = img.lay;
    o.file.view = view;
    o.file.access = access;
    o.file.depth = img.depth;
    o.file.step = all ? view.planeBytes + layout.planeGap : 0;
    if (all) {
	/* Plane 0 first: the view's plane is -plane's (0 here). */
	o.file.view.planeStart = 0;
	o.file.view.start = view.start - view.planeStart;
	o.file.view.needEnd = view.planeBytes;
    }
    o.file.sizeBlocks();
    const size_t budget = static_cast<size_t>(cacheMB) << 20;
    o.cache.reset(new BlockCache(budget, o.file.blockBytes, MIN_FRAMES));
    o.rows.reset(new BackedRows(o.file, *o.cache));
    o.planeRows.reset(new PlaneRows(*o.rows, static_cast<size_t>(img.lay.height)));
    img.rows = o.planeRows.get();
    img.planeMin.assign(static_cast<size_t>(img.depth), {});
    img.planeMax.assign(static_cast<size_t>(img.depth), {});
    for (int k = 0; k < img.depth; k++) {
	resetExtremes(img.planeMax[static_cast<size_t>(k)].data(),
		img.planeMin[static_cast<size_t>(k)].data(), 4);
    }
    resetExtremes(img.measuredMax, img.measuredMin, 4);
    img.plane = -1;
    o.measured.assign(static_cast<size_t>(img.depth), 0);
    o.fileSize = -2;
    return checkFile(interp, o);
}

/* vex::raw::open SOURCE ?-cache MB? ?option value ...? */
int openCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    std::vector<Tcl_Obj *> words(objv, objv + objc);
    int cacheMB = DEFAULT_CACHE_MB;
    for (size_t i = 1; i + 1 < words.size(); i++) {
	if (std::strcmp(Tcl_GetString(words[i]), "-cache") == 0 && i >= 2
		&& std::strcmp(Tcl_GetString(words[i - 1]), "-data") != 0) {
	    if (Tcl_GetIntFromObj(nullptr, words[i + 1], &cacheMB) != TCL_OK || cacheMB < 1
		    || cacheMB > (1 << 20)) {
		return badValue(interp, "-cache", words[i + 1],
			"must be a number of megabytes from 1 to 1048576");
	    }
	    words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
	    break;
	}
    }
    const bool data = words.size() >= 2 && std::strcmp(Tcl_GetString(words[1]), "-data") == 0;
    if (data) {
	/* Samples in memory are loaded, as load loads them. */
	Tcl_CmdInfo load;
	if (!Tcl_GetCommandInfo(interp, "::vex::raw::load", &load)) {
	    return TCL_ERROR;
	}
	return load.objProc(load.objClientData, interp, static_cast<int>(words.size()),
		words.data());
    }
    std::unique_ptr<OpenImage> o(new OpenImage);
    o->src.reset(new Source);
    if (o->src->open(interp, Tcl_GetString(objv[0]), static_cast<int>(words.size()) - 1,
		words.data() + 1) != TCL_OK
	    || openFile(interp, *o, cacheMB) != TCL_OK) {
	return TCL_ERROR;
    }
    int *counter = static_cast<int *>(Tcl_GetAssocData(interp, openCounterKey, nullptr));
    char name[40];
    Tcl_CmdInfo info;
    do {
	std::snprintf(name, sizeof name, "rawfile%d", ++*counter);
    } while (Tcl_GetCommandInfo(interp, name, &info));
    OpenImage *made = o.release();
    made->token = Tcl_CreateObjCommand(interp, name, openImageCmd, made, deleteOpen);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name, -1));
    return TCL_OK;
}

void freeOpenCounter(ClientData clientData, Tcl_Interp *) {
    Tcl_Free(static_cast<char *>(clientData));
}

} // namespace

int CreateOpenCommand(Tcl_Interp *interp) {
    if (Tcl_GetAssocData(interp, openCounterKey, nullptr) == nullptr) {
	int *counter = reinterpret_cast<int *>(Tcl_Alloc(sizeof(int)));
	*counter = 0;
	Tcl_SetAssocData(interp, openCounterKey, freeOpenCounter, counter);
    }
    Tcl_CreateObjCommand(interp, "::vex::raw::open", openCmd, nullptr, nullptr);
    return TCL_OK;
}

} // namespace vexraw
