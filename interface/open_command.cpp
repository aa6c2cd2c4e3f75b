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
#include <cstring>
#include <atomic>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../backed/backed_rows.h"
#include "../backed/block_cache.h"
#include "../description/raw_error.h"
#include "../description/raw_layout.h"
#include "../reader/plane_view.h"
#include "../reader/read_passes.h"
#include "../reader/sample_loader.h"
#include "../samples/nodata_samples.h"
#include "../samples/row_mapping.h"
#include "arguments.h"
#include "kept_commands.h"
#include "display_hooks.h"
#include "kept_image.h"
#include "kept_meta.h"
#include "map_image.h"
#include "overview_build.h"
#include "photo_record.h"
#include "sample_types.h"
#include "shared_work.h"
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
 * the plane (rows past n for those of the next planes, under -plane all),
 * each read by itself, so that an estimate reads n rows, not their
 * blocks. */
class SampledRows : public RowSource {
public:
    SampledRows(const BackedRows &base, size_t height, size_t n)
	    : base_(base), height_(height), n_(n) {}
    const char *storedRow(int plane, size_t row) const override {
	const int k = plane + static_cast<int>(row / n_);
	return base_.rowAlone(k, (row % n_) * height_ / n_);
    }

private:
    const BackedRows &base_;
    size_t height_, n_;
};

/* Each row read by itself (rows far apart: a point-sampled map whose
 * row step is a block's rows or more reads its rows, not their blocks). */
class AloneRows : public RowSource {
public:
    explicit AloneRows(const BackedRows &base) : base_(base) {}
    const char *storedRow(int plane, size_t row) const override {
	return base_.rowAlone(plane, row);
    }

private:
    const BackedRows &base_;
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

/*
 * readsRowsAlone --
 *	Whether map req reads only every N-th row of its region, N at least
 *	the rows of a block of file: -subsample N without -average, and
 *	neither -range nor -stretch histeq (which pass over the plane).
 *	Its rows are then best read by themselves.
 */
bool readsRowsAlone(const BackedFile &file, const MapOptions &req) {
    return req.subsample > 1 && !req.average && !req.rangeGiven
	    && req.stretch != STRETCH_HISTEQ
	    && static_cast<size_t>(req.subsample) >= file.rowsPerBlock;
}

struct OpenImage;
struct Job;

/*
 * What a pass does other than run a subcommand of its words (project,
 * map, which make a command or fill a photo, things of the interpreter's
 * thread): its work on the job's thread, and its end on the
 * interpreter's.
 */
struct JobWork {
    virtual ~JobWork() {}
    /* On the job's thread, over job.img and job.rows: TCL_OK, or
     * TCL_ERROR with a message in ip. No Tk call. */
    virtual int run(Tcl_Interp *ip, Job &job) = 0;
    /* On the interpreter's thread, once run gave TCL_OK with every row
     * had: the result set in interp, or TCL_ERROR with a message and
     * errorCode. */
    virtual int finish(Tcl_Interp *interp, Job &job) = 0;
};

/*
 * A reduced-resolution plane, 1:factor: each sample the mean of the
 * finite samples of a factor x factor block of plane plane, as map
 * -subsample factor -average 1 takes it; rows top row first.
 */
struct Overview {
    int plane, factor;
    int shown, bands[4];       /* the channels of map's -bands it holds */
    /* Taken but not filled: the pass writes every sample, on its own
     * threads, so the pages are first touched there (a -command returns
     * at once) and the work of a fill is not done twice. */
    std::unique_ptr<char[]> samples;
    KeptImage img;
    unsigned long long used = 0;   /* when last built or asked for: the cache's order */
};

/*
 * One streaming pass over a plane: the levels it makes (reserved in the
 * overviews' budget until they are kept or dropped) and, when the plane's
 * range is not yet known, its extremes.
 */
struct OverviewPass {
    int plane = 0;
    BackedFile file;                   /* its blocks: whole bands of its rows */
    OverviewPlan plan;
    std::list<Overview> levels;
    size_t bytes = 0;
    unsigned generation = 0;           /* the file's, when it began */
};

/*
 * A whole-plane pass in the background (a subcommand given -command): the
 * subcommand itself, run on a thread of its own with an interpreter of
 * its own (which only holds its result), over a copy of the image whose
 * rows come through a row source of its own. The interpreter's thread
 * learns of the end by an event, and of the progress by a timer.
 */
struct Job {
    OpenImage *owner = nullptr;
    Tcl_Interp *interp = nullptr;       /* the command's, on its thread */
    Tcl_ThreadId thread = nullptr;
    Tcl_Obj *command = nullptr, *progress = nullptr;
    std::vector<std::string> words;     /* the subcommand and its words */
    std::unique_ptr<JobWork> work;      /* null: the subcommand of words */
    /* A job that builds overviews: its work. Before rows, which read
     * through its file, so that it outlives them. */
    std::unique_ptr<OverviewPass> pass;
    std::unique_ptr<BackedRows> rows;
    std::unique_ptr<PlaneRows> planeRows;
    KeptImage img;
    size_t expectedRows = 1;
    double lastFraction = -1.0;
    Tcl_TimerToken timer = nullptr;
    std::thread worker;
    std::atomic<bool> done{false};
    int code = TCL_OK;
    std::string result, errorCode;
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
    std::list<std::unique_ptr<Job>> jobs;
    std::list<Overview> overviews;
    size_t budget = 0;                 /* -cache in bytes */
    size_t overviewBudget = 0;         /* bytes the overviews may take */
    size_t overviewBytes = 0;
    size_t pendingBytes = 0;           /* reserved by passes under way */
    unsigned long long useClock = 0;   /* counts the overviews' uses */
    unsigned generation = 0;           /* counts the file's changes */
    ~OpenImage();
};

/*
 * The overviews kept are a cache within overviewBudget: the bytes of
 * those kept (overviewBytes) and of those passes under way are making
 * (pendingBytes) change only here and in keepOverviews and dropOverviews.
 * A pass that needs room drops the overviews least recently used (built,
 * or asked for by a map or an overviews query) of other planes first,
 * never those of its own plane or of a plane a pass under way builds.
 */

bool overviewOf(const Overview &v, int k, const MapOptions &req);

/* Every kept overview forgotten (the file changed); passes under way keep their reservations. */
void forgetOverviews(OpenImage &o) {
    o.overviews.clear();
    o.overviewBytes = 0;
}

/* The kept overviews of plane k for req's channels marked as used now. */
void touchOverviews(OpenImage &o, int k, const MapOptions &req) {
    const unsigned long long now = ++o.useClock;
    for (Overview &v : o.overviews) {
	if (overviewOf(v, k, req)) {
	    v.used = now;
	}
    }
}

/* Whether kept overview v may be dropped to make room for a pass over plane k. */
bool overviewEvictable(const OpenImage &o, const Overview &v, int k) {
    if (v.plane == k) {
	return false;
    }
    /* A pass under way answers with every level its plane then has. */
    for (const auto &job : o.jobs) {
	if (job->pass && job->pass->plane == v.plane) {
	    return false;
	}
    }
    return true;
}

/*
 * overviewRoom --
 *	The bytes a pass over plane k may take for its levels: the budget
 *	less the reservations of passes under way and the kept overviews
 *	that may not be dropped for it.
 */
size_t overviewRoom(const OpenImage &o, int k) {
    size_t fixed = o.pendingBytes;
    for (const Overview &v : o.overviews) {
	if (!overviewEvictable(o, v, k)) {
	    fixed += v.img.lay.imageBytes;
	}
    }
    return o.overviewBudget - std::min(o.overviewBudget, fixed);
}

/*
 * makeOverviewRoom --
 *	Drops kept overviews that may be dropped for a pass over plane k,
 *	the least recently used first (of a plane's, the finest first: its
 *	coarse levels cost little and stay longest), until bytes more (at
 *	most overviewRoom) fit the budget.
 */
void makeOverviewRoom(OpenImage &o, int k, size_t bytes) {
    while (o.overviewBytes + o.pendingBytes + bytes > o.overviewBudget) {
	auto victim = o.overviews.end();
	for (auto it = o.overviews.begin(); it != o.overviews.end(); ++it) {
	    if (overviewEvictable(o, *it, k) && (victim == o.overviews.end()
		    || it->used < victim->used
		    || (it->used == victim->used && it->factor < victim->factor))) {
		victim = it;
	    }
	}
	if (victim == o.overviews.end()) {
	    return;
	}
	o.overviewBytes -= victim->img.lay.imageBytes;
	o.overviews.erase(victim);
    }
}

/*
 * reportFailure --
 *	After a subcommand whose rows could not all be had: the message of
 *	data that end early (counted in the rows of the plane they end in),
 *	as a load of the file as it is now gives it. Returns TCL_ERROR.
 */
int reportFailure(Tcl_Interp *interp, OpenImage &o, const BackedRows &rows) {
    int plane = 0;
    const DataEnd end = rows.failure(&plane);
    const long long start = static_cast<long long>(o.file.planeStart(plane));
    Tcl_ResetResult(interp);
    appendDataEnd(interp, o.file.view.gather ? o.file.view.stored : o.file.lay,
	    end.length > start ? end.length - start : 0, end.error);
    return TCL_ERROR;
}
int reportFailure(Tcl_Interp *interp, OpenImage &o) {
    return reportFailure(interp, o, *o.rows);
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
	forgetOverviews(o);
	o.generation++;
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
 * givesRange --
 *	Whether map req brings a range of its own for every channel it maps:
 *	-min and -max both given, and for no channel both 0, which stand for
 *	the measured range as in the format.
 */
bool givesRange(const MapOptions &req) {
    if (!req.minGiven || !req.maxGiven) {
	return false;
    }
    for (int k = 0; k < req.shown && k < 3; k++) {
	if (!rangeGiven(req.minVals[k], req.maxVals[k])) {
	    return false;
	}
    }
    return true;
}

/*
 * ensureMeasured --
 *	map takes the plane's measured range unless it gives one of its own
 *	(givesRange): measures the plane -plane names first, once.
 */
int ensureMeasured(Tcl_Interp *interp, OpenImage &o, int objc, Tcl_Obj *const objv[]) {
    int k = 0;
    const int at = wordAt(objc, objv, "-plane");
    if (at > 0 && at + 1 < objc
	    && (Tcl_GetIntFromObj(nullptr, objv[at + 1], &k) != TCL_OK || k < 0
		|| k >= o.img.depth)) {
	return TCL_OK; /* map refuses it with its own message */
    }
    std::vector<Tcl_Obj *> words;
    for (int i = 3; i < objc; i++) {
	if (i == at) {
	    i++;
	} else {
	    words.push_back(objv[i]);
	}
    }
    /* The words alone: the automatic range that -range names is the
     * measured plane's. */
    MapOptions req;
    if (parseMapWords(interp, o.img, static_cast<int>(words.size()), words.data(), &req)
	    != TCL_OK) {
	Tcl_ResetResult(interp);
	return TCL_OK; /* map refuses them with its own message */
    }
    const size_t plane = static_cast<size_t>(k);
    if (givesRange(req) || o.measured[plane]) {
	return TCL_OK;
    }
    measureKeptPlane(&o.img, k);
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
 * copyFacts --
 *	The facts of base into img, an image over other rows: all but the
 *	samples and the figures once known.
 */
void copyFacts(const KeptImage &base, KeptImage *img) {
    img->desc = base.desc;
    img->lay = base.lay;
    img->opts = base.opts;
    img->fileBytes = base.fileBytes;
    img->headerFacts = base.headerFacts;
    img->meta = base.meta;
    img->depth = base.depth;
    img->fileDepth = base.fileDepth;
    img->hasNodata = base.hasNodata;
    img->nodata = base.nodata;
    img->interleave = base.interleave;
    img->planeHeight = base.planeHeight;
    img->planeBytes = base.planeBytes;
    img->defaultShown = base.defaultShown;
    std::copy(base.defaultBand, base.defaultBand + 4, img->defaultBand);
    img->planeMin = base.planeMin;
    img->planeMax = base.planeMax;
    img->measuredMin = base.measuredMin;
    img->measuredMax = base.measuredMax;
    img->plane = -1;
}

/*
 * shapeOverview --
 *	Gives level v (its plane, factor and channels set) room for its
 *	samples, not yet written (the pass writes each one), and the facts of an image of them: one plane, the shown
 *	channels pixel by pixel, top row first.
 */
void shapeOverview(const KeptImage &base, Overview &v) {
    const int factor = v.factor;
    const int shown = v.shown;
    const int cols = (base.desc.width + factor - 1) / factor;
    const int rows = (base.desc.height + factor - 1) / factor;
    const size_t rowBytes = static_cast<size_t>(cols) * static_cast<size_t>(shown)
	    * static_cast<size_t>(base.lay.sampleBytes);
    const size_t bytes = rowBytes * static_cast<size_t>(rows);
    v.samples.reset(new char[bytes]);
    KeptImage &img = v.img;
    copyFacts(base, &img);
    img.desc.width = cols;
    img.desc.height = rows;
    img.desc.nChans = shown;
    img.desc.scanOrder = SCAN_TOP_DOWN;
    img.lay.width = cols;
    img.lay.height = rows;
    img.lay.nChans = shown;
    img.lay.pixelBytes = static_cast<size_t>(shown) * static_cast<size_t>(base.lay.sampleBytes);
    img.lay.rowSamples = static_cast<size_t>(cols) * static_cast<size_t>(shown);
    img.lay.rowBytes = rowBytes;
    img.lay.imageBytes = bytes;
    img.depth = 1;
    img.interleave = Interleave::PIXEL;
    img.planeHeight = rows;
    img.planeBytes = bytes;
    img.defaultShown = shown;
    for (int c = 0; c < 4; c++) {
	img.defaultBand[c] = c < shown ? c : 0;
    }
    img.samples = v.samples.get();
    img.planeMin.assign(static_cast<size_t>(shown), 0.0f);
    img.planeMax.assign(static_cast<size_t>(shown), 0.0f);
    img.measuredMin.assign(static_cast<size_t>(shown), 0.0f);
    img.measuredMax.assign(static_cast<size_t>(shown), 0.0f);
}

/* Whether overview v is of plane k and of the shown channels of req. */
bool overviewOf(const Overview &v, int k, const MapOptions &req) {
    return v.plane == k && v.shown == req.shown
	    && std::equal(req.bands, req.bands + req.shown, v.bands);
}

/* The overview 1:factor of plane k for req's channels, or null. */
Overview *findOverview(OpenImage &o, int k, int factor, const MapOptions &req) {
    for (Overview &v : o.overviews) {
	if (v.factor == factor && overviewOf(v, k, req)) {
	    return &v;
	}
    }
    return nullptr;
}

/*
 * planOverviews --
 *	A pass that makes the levels of plane k for req's channels that are
 *	neither built nor being built, from 1:2 down to the least factor
 *	whose long side is OVERVIEW_LEAST_SIDE pixels or fewer (or to upto,
 *	when larger): of those, the ones from the least factor on whose
 *	samples all fit what the overviews' budget has left. Their samples
 *	are taken and their bytes reserved; the plane's range is measured on
 *	the way unless known. A pass of no level when none fits.
 */
std::unique_ptr<OverviewPass> planOverviews(OpenImage &o, int k, const MapOptions &req,
	int upto) {
    const KeptImage &base = o.img;
    const int width = base.desc.width, height = base.desc.height;
    const int least = std::max(overviewLeastFactor(width, height), upto);
    std::vector<int> wanted;
    std::vector<size_t> bytes;
    for (long long n = 2; n <= least; n *= 2) {
	const int f = static_cast<int>(n);
	bool have = findOverview(o, k, f, req) != nullptr;
	for (const auto &job : o.jobs) {
	    if (job->pass) {
		for (const Overview &v : job->pass->levels) {
		    have = have || (v.factor == f && overviewOf(v, k, req));
		}
	    }
	}
	const size_t b = overviewLevelBytes(width, height, f, req.shown, base.lay.sampleBytes);
	if (!have) {
	    wanted.push_back(f);
	    bytes.push_back(b == 0 ? SIZE_MAX : b);
	}
    }
    const size_t left = overviewRoom(o, k);
    /* The coarsest levels first: the finest level that still fits with them. */
    size_t first = wanted.size(), total = 0;
    while (first > 0 && bytes[first - 1] <= left - total) {
	total += bytes[--first];
    }
    /* Made for level upto, a pass without it makes nothing (and drops nothing). */
    if (upto > 0 && std::find(wanted.begin() + static_cast<long>(first), wanted.end(), upto)
	    == wanted.end()) {
	first = wanted.size();
	total = 0;
    }
    makeOverviewRoom(o, k, total);
    std::unique_ptr<OverviewPass> pass(new OverviewPass);
    pass->plane = k;
    pass->generation = o.generation;
    pass->plan.shown = req.shown;
    std::copy(req.bands, req.bands + 4, pass->plan.bands);
    pass->plan.measure = !o.measured[static_cast<size_t>(k)];
    for (size_t i = first; i < wanted.size(); i++) {
	pass->levels.emplace_back();
	Overview &v = pass->levels.back();
	v.plane = k;
	v.factor = wanted[i];
	v.shown = req.shown;
	std::copy(req.bands, req.bands + 4, v.bands);
	shapeOverview(base, v);
	pass->plan.levels.push_back(OverviewLevel{v.factor, v.samples.get()});
    }
    /* The pass reads blocks of its own, of a power of two of rows, that
     * its bands (and so its threads) never share: each block is read once
     * however small the cache. Stored bottom-up, the bands start from the
     * plane's last row, which a block's first must then be too. */
    pass->file = o.file;
    size_t perBlock = 1;
    while (perBlock * 2 <= o.file.rowsPerBlock
	    && (base.desc.scanOrder == SCAN_TOP_DOWN || height % (perBlock * 2) == 0)) {
	perBlock *= 2;
    }
    pass->file.rowsPerBlock = perBlock;
    pass->file.keyTag = uint64_t(1) << 31;   /* beyond any column */
    if (pass->plan.levels.empty()) {
	pass->plan.measure = false;
    } else {
	pass->plan.bandRows = std::max(pass->plan.levels.back().factor,
		static_cast<int>(perBlock));
	if (pass->plan.measure) {
	    pass->plan.parts.resize(overviewBands(height, pass->plan.bandRows)
		    * keptExtremesWords(base));
	}
    }
    pass->bytes = total;
    o.pendingBytes += total;
    return pass;
}

/* A pass's levels given up: their reservation freed. */
void dropOverviews(OpenImage &o, OverviewPass &pass) {
    o.pendingBytes -= pass.bytes;
    pass.bytes = 0;
    pass.levels.clear();
}

/*
 * keepOverviews --
 *	After a pass that read every row: the plane's range it measured
 *	(but of bytes, which are never measured), and its levels kept with
 *	the plane's range. A pass begun before the file changed is dropped.
 */
void keepOverviews(OpenImage &o, OverviewPass &pass) {
    if (pass.generation != o.generation) {
	dropOverviews(o, pass);
	return;
    }
    KeptImage &base = o.img;
    const int k = pass.plane;
    if (pass.plan.measure && !o.measured[static_cast<size_t>(k)]) {
	if (base.desc.pixelType != PIXEL_BYTE) {
	    foldKeptRows(&base, k, pass.plan.parts.data(),
		    overviewBands(base.desc.height, pass.plan.bandRows));
	}
	o.measured[static_cast<size_t>(k)] = 1;
	if (base.plane == k) {
	    base.plane = -1; /* selectPlane takes the new range */
	}
    }
    for (Overview &v : pass.levels) {
	for (int c = 0; c < v.shown; c++) {
	    /* An alpha (the fourth of bytes) has no range of its own. */
	    const int b = v.bands[c] < base.desc.nChans ? v.bands[c] : 0;
	    v.img.planeMin[static_cast<size_t>(c)] = planeMinOf(base, k, b);
	    v.img.planeMax[static_cast<size_t>(c)] = planeMaxOf(base, k, b);
	}
	v.img.plane = -1;
	selectPlane(v.img, 0);
    }
    o.pendingBytes -= pass.bytes;
    o.overviewBytes += pass.bytes;
    pass.bytes = 0;
    o.overviews.splice(o.overviews.end(), pass.levels);
    MapOptions req;
    req.shown = pass.plan.shown;
    std::copy(pass.plan.bands, pass.plan.bands + 4, req.bands);
    touchOverviews(o, k, req);
}

/*
 * runOverviewPass --
 *	The pass, over plane pass.plane of img (whose rows it reads through
 *	rows): every level at once on the reader's threads. Where each block
 *	is read by one thread, once, the blocks are transient: the pass
 *	keeps a few frames and evicts none of the blocks kept. Returns false
 *	when the memory of the threads' sums cannot be had.
 */
bool runOverviewPass(KeptImage &img, BackedRows &rows, OverviewPass &pass) {
    selectPlane(img, pass.plane);
    rows.setTransient(!overviewBlocksShared(img, pass.plan));
    try {
	buildOverviewLevels(img, &pass.plan);
    } catch (const std::bad_alloc &) {
	return false;
    }
    return true;
}

/* The factors plane k has for req's channels, ascending, as a list. */
Tcl_Obj *overviewFactors(OpenImage &o, int k, const MapOptions &req) {
    std::vector<int> factors;
    for (const Overview &v : o.overviews) {
	if (overviewOf(v, k, req)) {
	    factors.push_back(v.factor);
	}
    }
    std::sort(factors.begin(), factors.end());
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int f : factors) {
	Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(f));
    }
    return list;
}

/*
 * settleOverviewJob --
 *	At the end of a job that built overviews, on the interpreter's
 *	thread: its levels kept and the factors the plane now has as its
 *	result when it read every row, else dropped.
 */
void settleOverviewJob(OpenImage &o, Job &job, bool whole) {
    OverviewPass &pass = *job.pass;
    if (!whole) {
	dropOverviews(o, pass);
	return;
    }
    if (!pass.plan.levels.empty()) {
	keepOverviews(o, pass);
    }
    MapOptions req;
    req.shown = pass.plan.shown;
    std::copy(pass.plan.bands, pass.plan.bands + 4, req.bands);
    touchOverviews(o, pass.plane, req);
    Tcl_Obj *factors = overviewFactors(o, pass.plane, req);
    Tcl_IncrRefCount(factors);
    job.result = Tcl_GetString(factors);
    Tcl_DecrRefCount(factors);
}

/*
 * buildNow --
 *	The pass of planOverviews(k, req, upto) run on the interpreter's
 *	rows, when it makes level upto (or, upto 0, any level). Returns
 *	TCL_OK (levels kept, or none to make), TCL_CONTINUE when level
 *	upto does not fit, or TCL_ERROR with the message of rows that could
 *	not be had (nothing kept).
 */
int buildNow(Tcl_Interp *interp, OpenImage &o, int k, const MapOptions &req, int upto) {
    std::unique_ptr<OverviewPass> pass = planOverviews(o, k, req, upto);
    bool wanted = upto == 0;
    for (const OverviewLevel &l : pass->plan.levels) {
	wanted = wanted || l.factor == upto;
    }
    if (!wanted || pass->plan.levels.empty()) {
	dropOverviews(o, *pass);
	return wanted ? TCL_OK : TCL_CONTINUE;
    }
    BackedRows rows(pass->file, *o.cache);
    PlaneRows planeRows(rows, static_cast<size_t>(o.img.lay.height));
    KeptImage img;
    copyFacts(o.img, &img);
    img.rows = &planeRows;
    const bool made = runOverviewPass(img, rows, *pass);
    rows.release();
    if (rows.failed() || !made) {
	dropOverviews(o, *pass);
	if (!made) {
	    Tcl_ResetResult(interp);
	    appendImageError(interp, o.img.lay, "MEMORY", "Not enough memory for the overviews");
	    return TCL_ERROR;
	}
	return reportFailure(interp, o, rows);
    }
    keepOverviews(o, *pass);
    return TCL_OK;
}

/*
 * overviewAnswers --
 *	Whether an overview holds the pixels of map req: -subsample N
 *	-average 1 with N a power of two, over a region whose blocks are the
 *	overview's (its corners on multiples of N, or the image's far edges),
 *	and no histeq, whose curve is that of the plane's samples, not of
 *	the overview's means.
 */
bool overviewAnswers(const OpenImage &o, const MapOptions &req) {
    const int n = req.subsample;
    const Region &r = req.from;
    const bool aligned = r.x0 % n == 0 && r.y0 % n == 0
	    && (r.x1 % n == 0 || r.x1 == o.img.desc.width)
	    && (r.y1 % n == 0 || r.y1 == o.img.desc.height);
    return n >= 2 && (n & (n - 1)) == 0 && req.average && aligned
	    && req.stretch != STRETCH_HISTEQ;
}

/* Whether map req's region is the whole plane. */
bool wholePlane(const OpenImage &o, const MapOptions &req) {
    const Region &r = req.from;
    return r.x0 == 0 && r.y0 == 0 && r.x1 == o.img.desc.width && r.y1 == o.img.desc.height;
}

/* The map of the overview 1:N that gives map req's pixels, pixel for pixel. */
MapOptions overviewRequest(const MapOptions &req) {
    const int n = req.subsample;
    const Region &r = req.from;
    MapOptions own = req;
    own.from = Region{r.x0 / n, r.y0 / n, (r.x1 + n - 1) / n, (r.y1 + n - 1) / n};
    own.subsample = 1;
    own.average = false;
    for (int c = 0; c < 4; c++) {
	own.bands[c] = c < own.shown ? c : 0;
    }
    return own;
}

/*
 * overviewMap --
 *	map -subsample N -average 1 with N a power of two, over a region
 *	whose blocks are the overview's (its corners on multiples of N, or
 *	the image's far edges): the region of the overview 1:N mapped pixel
 *	for pixel, the very pixels of the map of the plane, built when first
 *	needed. Returns TCL_CONTINUE where map of the plane is to run.
 */
int overviewMap(Tcl_Interp *interp, OpenImage &o, int objc, Tcl_Obj *const objv[]) {
    if (objc < 3) {
	return TCL_CONTINUE;
    }
    std::vector<Tcl_Obj *> words;
    int k = 0;
    for (int i = 3; i < objc; i++) {
	if (std::strcmp(Tcl_GetString(objv[i]), "-plane") == 0 && i + 1 < objc) {
	    if (Tcl_GetIntFromObj(nullptr, objv[i + 1], &k) != TCL_OK || k < 0
		    || k >= o.img.depth) {
		return TCL_CONTINUE;
	    }
	    i++;
	} else {
	    words.push_back(objv[i]);
	}
    }
    selectPlane(o.img, k);
    MapOptions req;
    if (parseMapOptions(interp, o.img, static_cast<int>(words.size()), words.data(), &req)
	    != TCL_OK) {
	Tcl_ResetResult(interp);
	return TCL_CONTINUE;
    }
    const int n = req.subsample;
    Tk_PhotoHandle photo = displayHooks.findPhoto(interp, Tcl_GetString(objv[2]));
    if (!overviewAnswers(o, req) || !photo) {
	return TCL_CONTINUE;
    }
    Overview *v = findOverview(o, k, n, req);
    /* Only a map of the whole plane, which reads every row anyway, makes
     * the plane's levels on the way; of a part, the file is read. */
    const bool whole = wholePlane(o, req);
    if (!v && !whole) {
	return TCL_CONTINUE;
    }
    if (!v) {
	const int rc = buildNow(interp, o, k, req, n);
	if (rc != TCL_OK) {
	    return rc;
	}
	v = findOverview(o, k, n, req);
    }
    touchOverviews(o, k, req);
    return mapKeptImage(interp, v->img, overviewRequest(req), photo);
}

/*
 * estimateCmd --
 *	stats, histogram or percentile with -estimate 1 (its words taken
 *	out): the subcommand on an image of ESTIMATE_ROWS rows spread evenly
 *	over the plane, or over every plane under -plane all.
 */
int estimateCmd(Tcl_Interp *interp, OpenImage &o, std::vector<Tcl_Obj *> &words) {
    KeptImage &base = o.img;
    const size_t height = static_cast<size_t>(base.desc.height);
    /* Over every plane (-plane all) the rows are shared out among them,
     * at least one a plane: a stack's first range costs what a plane's
     * does, not as many times more as it has planes. */
    size_t want = ESTIMATE_ROWS;
    for (size_t i = 1; i + 1 < words.size(); i++) {
	if (std::strcmp(Tcl_GetString(words[i]), "-plane") == 0
		&& std::strcmp(Tcl_GetString(words[i + 1]), "all") == 0 && base.depth > 1) {
	    want = std::max<size_t>(1, ESTIMATE_ROWS / static_cast<size_t>(base.depth));
	}
    }
    const size_t n = height < want ? height : want;
    SampledRows sampled(*o.rows, height, n);
    KeptImage est;
    copyFacts(base, &est);
    est.desc.height = static_cast<int>(n);
    est.lay.height = static_cast<int>(n);
    est.lay.imageBytes = n * base.lay.rowBytes;
    est.planeHeight = static_cast<int>(n);
    est.planeBytes = est.lay.imageBytes;
    est.rows = &sampled;
    return KeptSubcommand(interp, est, nullptr, static_cast<int>(words.size()), words.data());
}

/* The event that tells the interpreter's thread a job has ended. */
struct JobEvent {
    Tcl_Event header;
    Job *job;
};

/* Progress calls come at most this often, in milliseconds. */
constexpr int PROGRESS_MS = 100;

/* Calls {*}cmd word word in the interpreter, at the event loop's level;
 * an error goes to bgerror. */
void callBack(Tcl_Interp *interp, Tcl_Obj *cmd, Tcl_Obj *a, Tcl_Obj *b) {
    Tcl_Obj *script = Tcl_DuplicateObj(cmd);
    Tcl_IncrRefCount(script);
    Tcl_ListObjAppendElement(nullptr, script, a);
    if (b) {
	Tcl_ListObjAppendElement(nullptr, script, b);
    }
    Tcl_Preserve(interp);
    if (Tcl_EvalObjEx(interp, script, TCL_EVAL_GLOBAL) != TCL_OK) {
	Tcl_BackgroundException(interp, TCL_ERROR);
    }
    Tcl_Release(interp);
    Tcl_DecrRefCount(script);
}

/*
 * progressTick --
 *	Every PROGRESS_MS while a job runs: calls its -progress command with
 *	the fraction of rows read so far, when it has grown (so the calls
 *	come in order, at most ten a second).
 */
void progressTick(ClientData clientData) {
    Job *job = static_cast<Job *>(clientData);
    job->timer = nullptr;
    if (job->done.load()) {
	return;
    }
    const size_t done = job->pass ? job->pass->plan.rowsDone.load() : job->rows->rowsServed();
    const double f = std::min(0.99, static_cast<double>(done)
	    / static_cast<double>(job->expectedRows));
    job->timer = Tcl_CreateTimerHandler(PROGRESS_MS, progressTick, job);
    if (job->progress && f > job->lastFraction) {
	job->lastFraction = f;
	callBack(job->interp, job->progress, Tcl_NewDoubleObj(f), nullptr);
    }
}

/*
 * errorCodeOf --
 *	The errorCode of the error just set in interp (by Tcl_SetErrorCode,
 *	which sets no variable outside an evaluation): a new object, NONE
 *	where none was set.
 */
Tcl_Obj *errorCodeOf(Tcl_Interp *interp) {
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_IncrRefCount(options);
    Tcl_IncrRefCount(key);
    Tcl_Obj *code = nullptr;
    Tcl_DictObjGet(nullptr, options, key, &code);
    code = code ? Tcl_DuplicateObj(code) : Tcl_NewStringObj("NONE", -1);
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    return code;
}

/* Sets the variable errorCode for a callback to read (code: a new object). */
void setErrorCodeVar(Tcl_Interp *interp, Tcl_Obj *code) {
    Tcl_IncrRefCount(code);
    Tcl_SetVar2Ex(interp, "errorCode", nullptr, code, TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(code);
}

/* Ends a job whose thread has finished: its timer, thread and callbacks. */
void retireJob(Job *job) {
    if (job->timer) {
	Tcl_DeleteTimerHandler(job->timer);
	job->timer = nullptr;
    }
    if (job->worker.joinable()) {
	job->worker.join();
    }
    if (job->command) {
	Tcl_DecrRefCount(job->command);
    }
    if (job->progress) {
	Tcl_DecrRefCount(job->progress);
    }
}

/*
 * jobEnded --
 *	The event of a job's end, on the interpreter's thread: its last
 *	progress call (1.0), then its command with "ok RESULT", "error
 *	MESSAGE" (errorCode set) or "cancelled {}".
 */
int jobEnded(Tcl_Event *event, int flags) {
    /* Handled with the file events, as events of other threads are; not
     * by update idletasks. */
    if (!(flags & TCL_FILE_EVENTS)) {
	return 0;
    }
    Job *job = reinterpret_cast<JobEvent *>(event)->job;
    OpenImage *owner = job->owner;
    std::unique_ptr<Job> mine;
    for (auto it = owner->jobs.begin(); it != owner->jobs.end(); ++it) {
	if (it->get() == job) {
	    mine = std::move(*it);
	    owner->jobs.erase(it);
	    break;
	}
    }
    if (!mine) {
	return 1;
    }
    Tcl_Interp *interp = job->interp;
    Tcl_Obj *command = job->command, *progress = job->progress;
    Tcl_IncrRefCount(command);
    if (progress) {
	Tcl_IncrRefCount(progress);
    }
    const bool cancelled = job->rows->cancelled();
    const bool failed = !cancelled && job->rows->failed();
    if (job->pass) {
	settleOverviewJob(*owner, *job, !cancelled && !failed && job->code == TCL_OK);
    }
    Tcl_Obj *status, *value;
    if (cancelled) {
	status = Tcl_NewStringObj("cancelled", -1);
	value = Tcl_NewObj();
    } else if (failed || job->code != TCL_OK) {
	status = Tcl_NewStringObj("error", -1);
	if (failed) {
	    int plane = 0;
	    const DataEnd end = job->rows->failure(&plane);
	    const long long start = static_cast<long long>(owner->file.planeStart(plane));
	    Tcl_Interp *scratch = Tcl_CreateInterp();
	    appendDataEnd(scratch, owner->file.view.gather ? owner->file.view.stored
		    : owner->file.lay, end.length > start ? end.length - start : 0, end.error);
	    value = Tcl_DuplicateObj(Tcl_GetObjResult(scratch));
	    setErrorCodeVar(interp, errorCodeOf(scratch));
	    Tcl_DeleteInterp(scratch);
	} else {
	    value = Tcl_NewStringObj(job->result.c_str(), -1);
	    setErrorCodeVar(interp, Tcl_NewStringObj(job->errorCode.c_str(), -1));
	}
    } else {
	status = Tcl_NewStringObj("ok", -1);
	value = Tcl_NewStringObj(job->result.c_str(), -1);
    }
    Tcl_IncrRefCount(status);
    Tcl_IncrRefCount(value);
    retireJob(job);
    job->command = job->progress = nullptr;
    if (job->work && !cancelled && !failed && job->code == TCL_OK) {
	/* The command made or the photo filled, here on its thread. */
	Tcl_ResetResult(interp);
	const int rc = job->work->finish(interp, *job);
	Tcl_DecrRefCount(status);
	Tcl_DecrRefCount(value);
	status = Tcl_NewStringObj(rc == TCL_OK ? "ok" : "error", -1);
	value = Tcl_DuplicateObj(Tcl_GetObjResult(interp));
	Tcl_IncrRefCount(status);
	Tcl_IncrRefCount(value);
	Tcl_Obj *code = rc != TCL_OK ? errorCodeOf(interp) : nullptr;
	Tcl_ResetResult(interp);
	if (code) {
	    setErrorCodeVar(interp, code);
	}
    }
    mine.reset();
    if (progress && !cancelled && !failed) {
	callBack(interp, progress, Tcl_NewDoubleObj(1.0), nullptr);
    }
    callBack(interp, command, status, value);
    Tcl_DecrRefCount(status);
    Tcl_DecrRefCount(value);
    Tcl_DecrRefCount(command);
    if (progress) {
	Tcl_DecrRefCount(progress);
    }
    return 1;
}

/* Tells the interpreter's thread, by an event, that the job has ended. */
void queueEnd(Job *job) {
    JobEvent *ev = reinterpret_cast<JobEvent *>(Tcl_Alloc(sizeof(JobEvent)));
    ev->header.proc = jobEnded;
    ev->header.nextPtr = nullptr;
    ev->job = job;
    Tcl_ThreadQueueEvent(job->thread, &ev->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(job->thread);
}

/*
 * runJob --
 *	The job's thread: the subcommand in an interpreter of its own over
 *	the job's image; its result and errorCode kept as text (numbers and
 *	lists of them, which the text holds exactly); then the event to the
 *	command's thread.
 */
void runJob(Job *job) {
    Tcl_Interp *ip = Tcl_CreateInterp();
    std::vector<Tcl_Obj *> objs;
    for (const std::string &w : job->words) {
	Tcl_Obj *o = Tcl_NewStringObj(w.c_str(), static_cast<int>(w.size()));
	Tcl_IncrRefCount(o);
	objs.push_back(o);
    }
    /* A cancel stops the pass's shared work too, not its reads alone. */
    setSharedWorkStop(job->rows->cancelFlag());
    try {
	if (job->pass) {
	    job->code = TCL_OK;
	    if (!runOverviewPass(job->img, *job->rows, *job->pass)) {
		appendImageError(ip, job->img.lay, "MEMORY", "Not enough memory for the overviews");
		job->code = TCL_ERROR;
	    }
	} else {
	    job->code = job->work ? job->work->run(ip, *job)
		    : KeptSubcommand(ip, job->img, nullptr, static_cast<int>(objs.size()),
			    objs.data());
	}
    } catch (const std::bad_alloc &) {
	Tcl_ResetResult(ip);
	appendImageError(ip, job->img.lay, "MEMORY", "Not enough memory for the figures");
	job->code = TCL_ERROR;
    }
    setSharedWorkStop(nullptr);
    job->rows->release();
    job->result = Tcl_GetString(Tcl_GetObjResult(ip));
    if (job->code != TCL_OK) {
	Tcl_Obj *code = errorCodeOf(ip);
	Tcl_IncrRefCount(code);
	job->errorCode = Tcl_GetString(code);
	Tcl_DecrRefCount(code);
    }
    for (Tcl_Obj *o : objs) {
	Tcl_DecrRefCount(o);
    }
    Tcl_DeleteInterp(ip);
    job->done.store(true);
    queueEnd(job);
    Tcl_FinalizeThread();
}

/* Drops the end events of jobs of an image that goes. */
int eventOfImage(Tcl_Event *event, ClientData clientData) {
    return event->proc == jobEnded
	    && reinterpret_cast<JobEvent *>(event)->job->owner == static_cast<OpenImage *>(clientData);
}

/* Cancels every job of an image and waits for their threads. */
void cancelJobs(OpenImage &o) {
    for (auto &job : o.jobs) {
	job->rows->cancel();
    }
}

OpenImage::~OpenImage() {
    cancelJobs(*this);
    for (auto &job : jobs) {
	if (job->worker.joinable()) {
	    job->worker.join();
	}
    }
    Tcl_DeleteEvents(eventOfImage, this);
    for (auto &job : jobs) {
	retireJob(job.get());
    }
    jobs.clear();
}

/*
 * startJob --
 *	stats, histogram, percentile, zscale, save or samples with -command
 *	CMD ?-progress CMD? (those words taken out of words), or the work of
 *	project or map (with an overview pass to run first, or with its work
 *	done, ready): starts it on a thread of its own, or a ready one's end
 *	from the event loop, and returns at once, with an empty result.
 *	expected: the rows the work reads (0: those of the subcommand's
 *	passes).
 */
int startJob(Tcl_Interp *interp, OpenImage &o, const std::vector<Tcl_Obj *> &words,
	Tcl_Obj *command, Tcl_Obj *progress, std::unique_ptr<JobWork> work = nullptr,
	size_t expected = 0, std::unique_ptr<OverviewPass> pass = nullptr, bool ready = false) {
    std::unique_ptr<Job> job(new Job);
    Job &j = *job;
    j.owner = &o;
    j.interp = interp;
    j.thread = Tcl_GetCurrentThread();
    j.command = command;
    Tcl_IncrRefCount(command);
    j.progress = progress;
    if (progress) {
	Tcl_IncrRefCount(progress);
    }
    for (Tcl_Obj *w : words) {
	int n = 0;
	const char *text = Tcl_GetStringFromObj(w, &n);
	j.words.emplace_back(text, static_cast<size_t>(n));
    }
    j.work = std::move(work);
    /* An overview pass reads the blocks of its own grid, as without -command. */
    j.rows.reset(new BackedRows(pass ? pass->file : o.file, *o.cache));
    j.planeRows.reset(new PlaneRows(*j.rows, static_cast<size_t>(o.img.lay.height)));
    KeptImage &img = j.img;
    copyFacts(o.img, &img);
    img.rows = j.planeRows.get();
    j.expectedRows = expected;
    if (expected == 0) {
	/* Passes over the plane: the figures, then one per channel for a
	 * histogram, up to four per channel for a percentile. */
	const bool all = std::find(j.words.begin(), j.words.end(), "all") != j.words.end();
	const size_t height = static_cast<size_t>(img.lay.height) * (all ? img.depth : 1);
	const size_t channels = static_cast<size_t>(img.desc.nChans);
	const bool once = j.words[1] == "stats" || j.words[1] == "save"
		|| j.words[1] == "samples";
	const size_t passes = once ? 1 : j.words[1] == "histogram" ? 1 + channels
		: 1 + channels * (img.lay.sampleBytes > 2 ? img.lay.sampleBytes / 2 : 1);
	j.expectedRows = height * passes > 0 ? height * passes : 1;
    }
    j.pass = std::move(pass);
    o.jobs.push_back(std::move(job));
    if (ready) {
	j.done.store(true);
	queueEnd(&j);
    } else {
	j.timer = Tcl_CreateTimerHandler(PROGRESS_MS, progressTick, &j);
	j.worker = std::thread(runJob, &j);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 * startOverviewJob --
 *	The pass on a thread of its own, over rows of its own, and the
 *	job's callbacks as the other jobs'. Returns TCL_OK, with an empty
 *	result.
 */
int startOverviewJob(Tcl_Interp *interp, OpenImage &o, std::unique_ptr<OverviewPass> pass,
	Tcl_Obj *command, Tcl_Obj *progress) {
    Tcl_Obj *word = Tcl_NewStringObj("overviews", -1);
    Tcl_IncrRefCount(word);
    const size_t rows = o.img.desc.height > 0 ? static_cast<size_t>(o.img.desc.height) : 1;
    const int rc = startJob(interp, o, {word}, command, progress, nullptr, rows, std::move(pass));
    Tcl_DecrRefCount(word);
    return rc;
}

/*
 * A projection in the background: its samples and figures made on the
 * job's thread, its command on the interpreter's; a projection that does
 * not end well frees its samples.
 */
class ProjectWork : public JobWork {
public:
    explicit ProjectWork(const ProjectRequest &req) : req_(req) {}
    ~ProjectWork() override {
	if (made_) {
	    FreeKeptImage(made_);
	}
    }
    int run(Tcl_Interp *ip, Job &job) override {
	made_ = MakeProjection(ip, job.img, req_);
	return made_ ? TCL_OK : TCL_ERROR;
    }
    int finish(Tcl_Interp *interp, Job &) override {
	RegisterKeptImage(interp, made_);
	made_ = nullptr;
	return TCL_OK;
    }

private:
    ProjectRequest req_;
    KeptCommand *made_ = nullptr;
};

int openImageCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

/*
 * A map in the background, from the plane: the plane's range measured
 * where map needs it, the automatic range and the pixels made on the
 * job's thread into a record of the puts, which the interpreter's thread
 * makes into the photo (if it still exists); a measured range becomes
 * the image's. From an overview that exists: the record made at once,
 * the photo filled at the end as from the plane. From the overview a pass
 * of its own builds (a map of the whole plane, as without -command): the
 * overview mapped into the photo at the end.
 */
class MapWork : public JobWork {
public:
    enum From { PLANE, OVERVIEW, BUILT_OVERVIEW };

    MapWork(const OpenImage &o, int plane, const MapOptions &req, const std::vector<Tcl_Obj *> &words,
	    From from)
	    : plane_(plane), req_(req), photo_(Tcl_GetString(words[2])),
	      generation_(o.generation), from_(from),
	      measure_(from == PLANE && !givesRange(req)
		      && !o.measured[static_cast<size_t>(plane)]) {
	for (Tcl_Obj *w : words) {
	    words_.emplace_back(Tcl_GetString(w));
	}
    }

    /* The rows the work reads: the plane's to measure it or for -range
     * and -stretch histeq, then the region's; the whole plane's for an
     * overview pass. */
    size_t rowsRead(const KeptImage &img) const {
	const size_t height = static_cast<size_t>(img.planeHeight);
	const size_t n = static_cast<size_t>(req_.subsample);
	const size_t rows = static_cast<size_t>(req_.from.y1 - req_.from.y0);
	if (from_ != PLANE) {
	    return height;
	}
	return (measure_ ? height : 0) + (req_.rangeGiven ? height : 0)
		+ (req_.stretch == STRETCH_HISTEQ ? height : 0)
		+ (n > 1 && req_.average ? rows : (rows + n - 1) / n);
    }

    /* From an overview that exists: its pixels recorded now. */
    int recordOverview(Tcl_Interp *interp, const Overview &v) {
	return mapKeptImageTo(interp, v.img, overviewRequest(req_), record_);
    }

    int run(Tcl_Interp *ip, Job &job) override {
	KeptImage &img = job.img;
	selectPlane(img, plane_);
	if (measure_) {
	    measureKeptPlane(&img, plane_);
	    job.rows->release();
	    if (job.rows->failed()) {
		return TCL_ERROR; /* the end of the data, which jobEnded reports */
	    }
	    img.plane = -1; /* selectPlane takes the new range */
	    selectPlane(img, plane_);
	}
	settleMapRange(img, &req_);
	/* As without -command: a region's columns are all the map reads
	 * (-range measures the image, all its columns), its rows too when
	 * they lie a block or more apart. */
	if (!req_.rangeGiven) {
	    job.rows->release();
	    job.rows->setColumns(req_.from.x0, req_.from.x1);
	}
	AloneRows alone(*job.rows);
	PlaneRows aloneRows(alone, static_cast<size_t>(img.lay.height));
	if (readsRowsAlone(job.owner->file, req_)) {
	    img.rows = &aloneRows;
	}
	const int rc = mapKeptImageTo(ip, img, req_, record_);
	img.rows = job.planeRows.get();
	return rc;
    }

    int finish(Tcl_Interp *interp, Job &job) override {
	OpenImage &o = *job.owner;
	const size_t k = static_cast<size_t>(plane_);
	if (measure_ && o.generation == generation_ && !o.measured[k]) {
	    for (int c = 0; c < o.img.desc.nChans; c++) {
		planeMinOf(o.img, plane_, c) = planeMinOf(job.img, plane_, c);
		planeMaxOf(o.img, plane_, c) = planeMaxOf(job.img, plane_, c);
	    }
	    o.measured[k] = 1;
	    o.img.plane = -1; /* selectPlane takes the new range */
	}
	Tk_PhotoHandle photo = displayHooks.findPhoto(interp, photo_.c_str());
	if (!photo) {
	    return NoSuchPhoto(interp, photo_.c_str());
	}
	if (from_ != BUILT_OVERVIEW) {
	    return record_.replay(interp, photo);
	}
	/* The levels the pass made are kept by now, with the plane's range. */
	const Overview *v = findOverview(o, plane_, req_.subsample, req_);
	if (!v) {
	    /* Dropped, the file having changed under the pass: the map as
	     * without -command. */
	    std::vector<Tcl_Obj *> objs;
	    for (const std::string &w : words_) {
		objs.push_back(Tcl_NewStringObj(w.c_str(), -1));
		Tcl_IncrRefCount(objs.back());
	    }
	    const int rc = openImageCmd(&o, interp, static_cast<int>(objs.size()), objs.data());
	    for (Tcl_Obj *w : objs) {
		Tcl_DecrRefCount(w);
	    }
	    return rc;
	}
	selectPlane(o.img, plane_);
	settleMapRange(o.img, &req_);
	return mapKeptImage(interp, v->img, overviewRequest(req_), photo);
    }

private:
    int plane_;
    MapOptions req_;
    std::string photo_;
    std::vector<std::string> words_;   /* the map's, without -command */
    unsigned generation_;    /* the file's when the map began */
    From from_;
    bool measure_;           /* the plane's range to be measured first */
    PhotoRecord record_;
};

/*
 * takeCallbacks --
 *	-command CMD and -progress CMD taken out of words (from the third),
 *	into callback[0] and [1] (null where not given). Returns TCL_OK, or
 *	TCL_ERROR for one without a value or -progress without -command.
 */
int takeCallbacks(Tcl_Interp *interp, std::vector<Tcl_Obj *> &words, Tcl_Obj *callback[2]) {
    const char *const names[2] = {"-command", "-progress"};
    callback[0] = callback[1] = nullptr;
    for (int n = 0; n < 2; n++) {
	for (size_t i = 2; i < words.size(); i++) {
	    if (std::strcmp(Tcl_GetString(words[i]), names[n]) == 0) {
		if (i + 1 >= words.size()) {
		    return noValue(interp, names[n]);
		}
		callback[n] = words[i + 1];
		words.erase(words.begin() + static_cast<long>(i),
			words.begin() + static_cast<long>(i) + 2);
		break;
	    }
	}
    }
    if (callback[1] && !callback[0]) {
	return badValue(interp, "-progress", callback[1], "needs -command");
    }
    return TCL_OK;
}

/*
 * overviewsCmd --
 *	$d overviews ?-plane K? ?-bands LIST? ?-build 0|1? ?-command CMD?
 *	?-progress CMD?: makes, unless -build 0, the levels of plane K not
 *	yet built for the channels -bands names (map's default without it),
 *	in one pass, and returns the factors the plane has for them,
 *	ascending. With -command it returns at once and the pass runs on
 *	threads of its own; {*}CMD ok FACTORS follows from the event loop.
 */
int overviewsCmd(Tcl_Interp *interp, OpenImage &o, int objc, Tcl_Obj *const objv[]) {
    static const char *const names[] = {"-bands", "-build", "-command", "-plane", "-progress",
	nullptr};
    enum { BANDS, BUILD, COMMAND, PLANE, PROGRESS };
    int k = 0, build = 1;
    Tcl_Obj *bands = nullptr, *command = nullptr, *progress = nullptr;
    for (int i = 2; i < objc; i += 2) {
	int index;
	if (Tcl_GetIndexFromObj(interp, objv[i], names, "option", 0, &index) != TCL_OK) {
	    setRawErrorCode(interp, "ARGUMENT", Tcl_GetString(objv[i]));
	    return TCL_ERROR;
	}
	if (i + 1 >= objc) {
	    return noValue(interp, names[index]);
	}
	Tcl_Obj *v = objv[i + 1];
	if (index == BUILD && Tcl_GetBooleanFromObj(nullptr, v, &build) != TCL_OK) {
	    return badValue(interp, "-build", v, "must be a boolean");
	}
	if (index == PLANE && (Tcl_GetIntFromObj(nullptr, v, &k) != TCL_OK || k < 0
		    || k >= o.img.depth)) {
	    return badValue(interp, "-plane", v, o.img.depth == 1 ? std::string("must be 0")
		    : "must be an integer from 0 to " + std::to_string(o.img.depth - 1));
	}
	bands = index == BANDS ? v : bands;
	command = index == COMMAND ? v : command;
	progress = index == PROGRESS ? v : progress;
    }
    if (progress && !command) {
	return badValue(interp, "-progress", progress, "needs -command");
    }
    selectPlane(o.img, k);
    MapOptions req;
    Tcl_Obj *words[2] = {Tcl_NewStringObj("-bands", -1), bands};
    Tcl_IncrRefCount(words[0]);
    const int parsed = parseMapOptions(interp, o.img, bands ? 2 : 0, words, &req);
    Tcl_DecrRefCount(words[0]);
    if (parsed != TCL_OK) {
	return TCL_ERROR;
    }
    if (command) {
	std::unique_ptr<OverviewPass> pass;
	if (build) {
	    pass = planOverviews(o, k, req, 0);
	} else {
	    pass.reset(new OverviewPass);
	    pass->file = o.file;
	    pass->plane = k;
	    pass->generation = o.generation;
	    pass->plan.shown = req.shown;
	    std::copy(req.bands, req.bands + 4, pass->plan.bands);
	}
	return startOverviewJob(interp, o, std::move(pass), command, progress);
    }
    if (build && buildNow(interp, o, k, req, 0) != TCL_OK) {
	return TCL_ERROR;
    }
    touchOverviews(o, k, req);
    Tcl_SetObjResult(interp, overviewFactors(o, k, req));
    return TCL_OK;
}

/*
 * backgroundWork --
 *	project or map with -command CMD ?-progress CMD?: its words checked
 *	here (an error at once, as without -command), then its work started.
 *	TCL_CONTINUE where the words hold no -command.
 */
int backgroundWork(Tcl_Interp *interp, OpenImage &o, const std::string &sub, int objc,
	Tcl_Obj *const objv[]) {
    if (wordAt(objc, objv, "-command") < 0 && wordAt(objc, objv, "-progress") < 0) {
	return TCL_CONTINUE;
    }
    std::vector<Tcl_Obj *> words(objv, objv + objc);
    Tcl_Obj *callback[2];
    if (takeCallbacks(interp, words, callback) != TCL_OK) {
	return TCL_ERROR;
    }
    const int count = static_cast<int>(words.size());
    if (sub == "project") {
	ProjectRequest req;
	if (ParseProject(interp, o.img, count, words.data(), &req) != TCL_OK) {
	    return TCL_ERROR;
	}
	const size_t rows = static_cast<size_t>(o.img.planeHeight)
		* static_cast<size_t>(req.last - req.first + 1);
	return startJob(interp, o, words, callback[0], callback[1],
		std::unique_ptr<JobWork>(new ProjectWork(req)), rows);
    }
    int plane = 0;
    MapOptions req;
    Tk_PhotoHandle photo = nullptr;
    if (ParseMapCommand(interp, o.img, count, words.data(), &plane, &req, &photo) != TCL_OK) {
	return TCL_ERROR;
    }
    /* Where an overview answers (with no -range, which passes over the
     * plane), the map is that of the overview, as without -command. */
    if (!req.rangeGiven && overviewAnswers(o, req)) {
	if (const Overview *v = findOverview(o, plane, req.subsample, req)) {
	    touchOverviews(o, plane, req);
	    settleMapRange(o.img, &req);
	    std::unique_ptr<MapWork> work(new MapWork(o, plane, req, words, MapWork::OVERVIEW));
	    if (work->recordOverview(interp, *v) != TCL_OK) {
		return TCL_ERROR;
	    }
	    return startJob(interp, o, words, callback[0], callback[1], std::move(work), 1,
		    nullptr, true);
	}
	if (wholePlane(o, req)) {
	    std::unique_ptr<OverviewPass> pass = planOverviews(o, plane, req, req.subsample);
	    bool wanted = false;
	    for (const OverviewLevel &l : pass->plan.levels) {
		wanted = wanted || l.factor == req.subsample;
	    }
	    if (wanted) {
		std::unique_ptr<MapWork> work(new MapWork(o, plane, req, words,
			MapWork::BUILT_OVERVIEW));
		const size_t rows = work->rowsRead(o.img);
		return startJob(interp, o, words, callback[0], callback[1], std::move(work), rows,
			std::move(pass), false);
	    }
	    dropOverviews(o, *pass);
	}
    }
    std::unique_ptr<MapWork> work(new MapWork(o, plane, req, words, MapWork::PLANE));
    const size_t rows = work->rowsRead(o.img);
    return startJob(interp, o, words, callback[0], callback[1], std::move(work), rows);
}

/*
 * An answer had at once (an estimate given -command), reported from the
 * event loop as a pass's end is.
 */
class ReadyWork : public JobWork {
public:
    ReadyWork(int code, Tcl_Obj *result, Tcl_Obj *errorCode)
	    : code_(code), result_(result), errorCode_(errorCode) {
	Tcl_IncrRefCount(result_);
	if (errorCode_) {
	    Tcl_IncrRefCount(errorCode_);
	}
    }
    ~ReadyWork() override {
	Tcl_DecrRefCount(result_);
	if (errorCode_) {
	    Tcl_DecrRefCount(errorCode_);
	}
    }
    int run(Tcl_Interp *, Job &) override {
	return TCL_OK;
    }
    int finish(Tcl_Interp *interp, Job &) override {
	Tcl_SetObjResult(interp, result_);
	if (errorCode_) {
	    Tcl_SetObjErrorCode(interp, errorCode_);
	}
	return code_;
    }

private:
    int code_;
    Tcl_Obj *result_, *errorCode_;
};

/*
 * reportLater --
 *	The answer an estimate given -command CMD has in interp (code rc),
 *	called back from the event loop, as every -command's end is, rather
 *	than returned. Returns TCL_OK with an empty result.
 */
int reportLater(Tcl_Interp *interp, OpenImage &o, const std::vector<Tcl_Obj *> &words,
	Tcl_Obj *const callback[2], int rc) {
    Tcl_Obj *code = rc == TCL_OK ? nullptr : errorCodeOf(interp);
    std::unique_ptr<JobWork> work(new ReadyWork(rc, Tcl_GetObjResult(interp), code));
    return startJob(interp, o, words, callback[0], callback[1], std::move(work), 1, nullptr,
	    true);
}

/*
 * openSubcommandNames --
 *	The subcommands of an opened image, sorted, null-terminated: a kept
 *	image's and those of its passes in the background (cancel) and its
 *	overviews. Made once.
 */
const char *const *openSubcommandNames() {
    static const std::vector<const char *> names = [] {
	std::vector<const char *> all = {"cancel", "overviews"};
	for (const char *const *n = KeptSubcommandNames; *n; n++) {
	    all.push_back(*n);
	}
	std::sort(all.begin(), all.end(),
		[](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
	all.push_back(nullptr);
	return all;
    }();
    return names.data();
}

int openImageCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    OpenImage &o = *static_cast<OpenImage *>(clientData);
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "option ?arg ...?");
	return TCL_ERROR;
    }
    const char *const *names = openSubcommandNames();
    int index;
    if (Tcl_GetIndexFromObj(interp, objv[1], names, "option", 0, &index) != TCL_OK) {
	return TCL_ERROR;
    }
    /* An abbreviation stands for its subcommand, as a kept image's does. */
    const std::string sub = names[index];
    if (sub == "cancel") {
	if (objc != 2) {
	    Tcl_WrongNumArgs(interp, 2, objv, nullptr);
	    return TCL_ERROR;
	}
	cancelJobs(o);
	return TCL_OK;
    }
    if (sub == "destroy" || sub == "info") {
	return KeptSubcommand(interp, o.img, o.token, objc, objv);
    }
    if (checkFile(interp, o) != TCL_OK) {
	return TCL_ERROR;
    }
    o.rows->reset();
    if (sub == "overviews") {
	const int rc = overviewsCmd(interp, o, objc, objv);
	o.rows->release();
	return rc;
    }
    std::vector<Tcl_Obj *> words(objv, objv + objc);
    bool estimate = false;
    Tcl_Obj *callback[2] = {nullptr, nullptr};
    const bool figures = sub == "stats" || sub == "histogram" || sub == "percentile"
	    || sub == "zscale";
    /* save and samples pass over whole planes too, and give a result
     * that their text holds (a byte array's text keeps its bytes). */
    if (figures || sub == "save" || sub == "samples") {
	const int at = figures ? wordAt(objc, objv, "-estimate") : -1;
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
	if (takeCallbacks(interp, words, callback) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (callback[0] && !estimate) {
	    return startJob(interp, o, words, callback[0], callback[1]);
	}
    } else if (sub == "project" || sub == "map") {
	const int rc = backgroundWork(interp, o, sub, objc, objv);
	if (rc != TCL_CONTINUE) {
	    return rc;
	}
    }
    if (sub == "map") {
	/* Without a range of its own the map's first overview of a plane
	 * measures it on the way (the range only a later map needs). */
	const bool fuse = wordAt(objc, objv, "-min") < 0 && wordAt(objc, objv, "-max") < 0
		&& wordAt(objc, objv, "-range") < 0;
	if (!fuse && ensureMeasured(interp, o, objc, objv) != TCL_OK) {
	    return TCL_ERROR;
	}
	const int rc = overviewMap(interp, o, objc, objv);
	if (rc != TCL_CONTINUE) {
	    o.rows->release();
	    return rc;
	}
	if (fuse && ensureMeasured(interp, o, objc, objv) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    /* A region's columns are all that map, value and profile look at
     * (map's own -range measures the image, all its columns). */
    int x = 0;
    bool alone = false;
    if (sub == "map" && wordAt(objc, objv, "-range") < 0) {
	std::vector<Tcl_Obj *> mapWords;
	for (int i = 3; i < objc; i++) {
	    if (std::strcmp(Tcl_GetString(objv[i]), "-plane") == 0) {
		i++;
	    } else {
		mapWords.push_back(objv[i]);
	    }
	}
	MapOptions req;
	if (objc >= 3 && parseMapOptions(interp, o.img, static_cast<int>(mapWords.size()),
		    mapWords.data(), &req) == TCL_OK) {
	    o.rows->setColumns(req.from.x0, req.from.x1);
	    alone = readsRowsAlone(o.file, req);
	}
	Tcl_ResetResult(interp);
    } else if ((sub == "value" || sub == "profile") && objc >= 4
	    && Tcl_GetIntFromObj(nullptr, objv[2], &x) == TCL_OK && x >= 0
	    && x < o.img.desc.width) {
	o.rows->setColumns(x, x + 1);
    }
    AloneRows aloneRows(*o.rows);
    PlaneRows alonePlanes(aloneRows, static_cast<size_t>(o.img.lay.height));
    if (alone) {
	o.img.rows = &alonePlanes;
    }
    int rc;
    try {
	rc = estimate ? estimateCmd(interp, o, words)
		: KeptSubcommand(interp, o.img, o.token, static_cast<int>(words.size()),
			words.data());
    } catch (const std::bad_alloc &) {
	/* As load's subcommands: the figures of very many channels. */
	Tcl_ResetResult(interp);
	appendImageError(interp, o.img.lay, "MEMORY", "Not enough memory for the figures");
	rc = TCL_ERROR;
    }
    o.img.rows = o.planeRows.get();
    o.rows->release();
    o.rows->setColumns(0, 0);
    const bool failed = o.rows->failed();
    if (failed) {
	o.img.wholeStatsKnown = false;
	rc = reportFailure(interp, o);
    }
    if (callback[0] && (rc == TCL_OK || failed)) {
	return reportLater(interp, o, words, callback, rc);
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
	    || skipToSamples(interp, &src.handle, src.opts) != TCL_OK) {
	return TCL_ERROR;
    }
    /* As a load keeps them: every channel as stored, the ones the view
     * shows map's default; or the channels -bands names, pixel by pixel. */
    Interleave kept = Interleave::PIXEL;
    if (src.opts.bandCount == 0) {
	img.defaultShown = view.shown;
	std::copy(view.bands, view.bands + 4, img.defaultBand);
	kept = view.interleave;
	if (kept == Interleave::BAND && img.desc.nChans > 1) {
	    /* Its channels lie a plane apart: the rows are assembled from
	     * the bands' rows and kept pixel by pixel, each channel's samples
	     * those a load keeps. */
	    o.file.bands = img.desc.nChans;
	    o.file.bandBytes = view.bandBytes;
	    kept = Interleave::PIXEL;
	}
	view.gather = false;
	view.start = view.planeStart;
	view.shown = img.desc.nChans;
	img.lay = view.stored;
    }
    /* Compressed samples have no place in the file to read a row from:
     * rather than decode a file of any size into memory, open leaves
     * them to load, which decodes them once. */
    if (src.header && src.header->parsed.layout.compression != Compression::NONE) {
	Tcl_AppendResult(interp, "RAW handler: vex::raw::open reads samples where they lie in "
		"the file, and these are compressed: use vex::raw::load",
		static_cast<char *>(nullptr));
	setRawErrorCode(interp, "ARGUMENT", "COMPRESSED");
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
    img.lay.nChans = view.shown;
    img.opts = src.opts;
    img.fileBytes = src.fileBytes;
    img.headerFacts = headerFactsText(src);
    img.meta = keptHeaderMeta(src, img);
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
    /* A quarter of the budget for the overviews, the rest for blocks. */
    const size_t budget = static_cast<size_t>(cacheMB) << 20;
    o.budget = budget;
    o.overviewBudget = budget / 4;
    o.cache.reset(new BlockCache(budget - o.overviewBudget, o.file.blockBytes, MIN_FRAMES));
    o.rows.reset(new BackedRows(o.file, *o.cache));
    o.planeRows.reset(new PlaneRows(*o.rows, static_cast<size_t>(img.lay.height)));
    img.rows = o.planeRows.get();
    const int depth = img.depth;
    shapeKeptPlanes(&img, depth, kept);
    const size_t n = static_cast<size_t>(img.desc.nChans);
    img.planeMin.assign(static_cast<size_t>(depth) * n, 0.0f);
    img.planeMax.assign(static_cast<size_t>(depth) * n, 0.0f);
    for (int k = 0; k < depth; k++) {
	resetExtremes(&planeMaxOf(img, k, 0), &planeMinOf(img, k, 0), static_cast<int>(n));
    }
    img.measuredMin.assign(n, 0.0f);
    img.measuredMax.assign(n, 0.0f);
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
	    || CheckGamma(interp, o->src->opts.gamma) != TCL_OK
	    || openFile(interp, *o, cacheMB) != TCL_OK) {
	return TCL_ERROR;
    }
    int *counter = static_cast<int *>(Tcl_GetAssocData(interp, openCounterKey, nullptr));
    OpenImage *made = o.release();
    made->token = CreateNumberedCommand(interp, "rawfile", counter, openImageCmd, made,
	    deleteOpen);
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
