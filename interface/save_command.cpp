/*
 * save_command.cpp --
 *
 *	$d save and $d saveheaders: the kept samples written as stored
 *	(their type, their values to the bit) behind a header that names
 *	them, chosen by -header or by the file's extension. The headers and
 *	the data's encoding are the writer's (writer/save_plan.h); this file
 *	reads the arguments and writes the files through the format's
 *	replace-on-success path, so that a failed save leaves an existing
 *	file as it was.
 */

#include "save_command.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../description/raw_error.h"
#include "../writer/file_replace.h"
#include "../writer/sample_writer.h"
#include "../writer/save_plan.h"
#include "arguments.h"
#include "region_arg.h"
#include "sample_types.h"

namespace vexraw {

namespace {

const char *const saveUsage =
	"FILE ?-header metaimage|nrrd|envi|fits|raw? ?-region {x0 y0 x1 y1}? ?-plane K|all?";

/* What the options of save ask for. */
struct SaveOptions {
    bool kindGiven = false;
    SaveKind kind = SaveKind::RAW;
    Region region;
    bool allPlanes = true;     /* by default every plane kept */
    int plane = 0;
};

/*
 * parseSaveOptions --
 *	Reads the option/value pairs among allowed (a null-ended list) into
 *	*o. Returns TCL_OK, or TCL_ERROR with a message and errorCode VEXRAW
 *	ARGUMENT name.
 */
int parseSaveOptions(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const objv[],
	const char *const *allowed, SaveOptions *o) {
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
	if (name == "-header") {
	    int kind;
	    if (Tcl_GetIndexFromObj(nullptr, v, saveKindWords, "", 0, &kind) != TCL_OK) {
		return badValue(interp, "-header", v, "must be " + saveKindWordsText());
	    }
	    o->kindGiven = true;
	    o->kind = static_cast<SaveKind>(kind);
	} else if (name == "-region") {
	    if (getRegion(interp, img, v, &o->region) != TCL_OK) {
		return TCL_ERROR;
	    }
	} else if (std::strcmp(Tcl_GetString(v), "all") == 0) {   /* -plane */
	    o->allPlanes = true;
	} else if (Tcl_GetIntFromObj(nullptr, v, &o->plane) != TCL_OK || o->plane < 0
		|| o->plane >= img.depth) {
	    return badValue(interp, "-plane", v, img.depth == 1 ? std::string("must be all or 0")
		    : "must be all or an integer from 0 to " + std::to_string(img.depth - 1));
	} else {
	    o->allPlanes = false;
	}
    }
    return TCL_OK;
}

/*
 * The samples that the options choose, with the load's no-data value where
 * their type holds it and the header's facts kept with them, placed for
 * the region.
 */
SavedImage savedImage(const KeptImage &img, const SaveOptions &o) {
    SavedImage s;
    s.width = o.region.x1 - o.region.x0;
    s.height = o.region.y1 - o.region.y0;
    s.depth = o.allPlanes ? img.depth : 1;
    s.nchan = img.desc.nChans;
    s.pixelType = img.desc.pixelType;
    s.meta = img.meta;
    s.x0 = o.region.x0;
    s.y0 = o.region.y0;
    s.shownHeight = img.desc.height;
    s.bottomUp = img.desc.scanOrder == SCAN_BOTTOM_UP;
    withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	const KeptNodata<typename decltype(t)::type> nd(img);
	s.hasNodata = nd.has;
	s.nodata = static_cast<double>(nd.v);
	return 0;
    });
    return s;
}

/*
 * The kept rows of the region, of the planes saved, each pixel's channels
 * together: as kept where the image keeps them so, else gathered from
 * the lines or bands they lie in into a row of its own.
 */
class KeptRows : public SavedRows {
  public:
    KeptRows(KeptImage &img, const Region &r, int firstPlane)
	: img_(img), r_(r), first_(firstPlane),
	  pixelBytes_(static_cast<size_t>(img.desc.nChans) * img.lay.sampleBytes) {
	if (img.interleave != Interleave::PIXEL) {
	    row_.resize(static_cast<size_t>(r.x1 - r.x0) * pixelBytes_);
	}
    }
    const char *row(int64_t plane, int64_t y) override {
	selectPlane(img_, first_ + static_cast<int>(plane));
	const int shown = r_.y0 + static_cast<int>(y);
	if (img_.interleave == Interleave::PIXEL) {
	    return img_.row(shown) + static_cast<size_t>(r_.x0) * pixelBytes_;
	}
	const size_t sample = img_.lay.sampleBytes, nc = static_cast<size_t>(img_.desc.nChans);
	const size_t width = static_cast<size_t>(r_.x1 - r_.x0);
	for (size_t k = 0; k < nc; k++) {
	    const char *from = img_.row(shown)
		    + (img_.channelOffset(static_cast<int>(k)) + static_cast<size_t>(r_.x0)) * sample;
	    for (size_t i = 0; i < width; i++) {
		std::memcpy(&row_[(i * nc + k) * sample], from + i * sample, sample);
	    }
	}
	return row_.data();
    }

  private:
    KeptImage &img_;
    Region r_;
    int first_;
    size_t pixelBytes_;
    std::vector<char> row_;
};

/* Writes n bytes to the channel; false with Tcl's errno on a failed write. */
bool writeChannel(Tcl_Channel chan, const char *bytes, size_t n) {
    while (n > 0) {
	const int part = n > static_cast<size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(n);
	if (Tcl_Write(chan, bytes, part) != part) {
	    return false;
	}
	bytes += part;
	n -= static_cast<size_t>(part);
    }
    return true;
}

/*
 * writeSave --
 *	Writes the plan's files: the data file and the header file, each to a
 *	new file that takes its target's place only when everything was
 *	written (the data file's first). Returns TCL_OK, or TCL_ERROR with
 *	the message of the failed open or write; the targets of a failed
 *	write are left as they were.
 */
int writeSave(Tcl_Interp *interp, const SavedImage &saved, const SavePlan &plan,
	KeptRows &rows) {
    const bool detached = !plan.dataFile.empty();
    FileReplace data, header;
    if (detached && BeginFileReplace(interp, plan.dataFile.c_str(), &data) != TCL_OK) {
	return TCL_ERROR;
    }
    if (BeginFileReplace(interp, plan.headerFile.c_str(), &header) != TCL_OK) {
	if (detached) {
	    FinishFileReplace(interp, plan.dataFile.c_str(), &data, TCL_ERROR);
	}
	return TCL_ERROR;
    }
    int written = TCL_OK;
    if (!writeChannel(header.chan, plan.header.data(), plan.header.size())) {
	SetWriteError(interp, plan.headerFile.c_str(), Tcl_GetErrno());
	written = TCL_ERROR;
    }
    const std::string &dataName = detached ? plan.dataFile : plan.headerFile;
    Tcl_Channel dataChan = detached ? data.chan : header.chan;
    if (written == TCL_OK) {
	const int r = writeSavedSamples(saved, plan.encoding, rows,
		[&](const char *bytes, size_t n) { return writeChannel(dataChan, bytes, n); });
	if (r == 1) {
	    SetWriteError(interp, dataName.c_str(), Tcl_GetErrno());
	    written = TCL_ERROR;
	} else if (r == 2) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj("not enough memory for a row of the save", -1));
	    setRawErrorCode(interp, "MEMORY");
	    written = TCL_ERROR;
	}
    }
    if (detached) {
	written = FinishFileReplace(interp, plan.dataFile.c_str(), &data, written);
    }
    return FinishFileReplace(interp, plan.headerFile.c_str(), &header, written);
}

/*
 * chooseKind --
 *	The kind of -header, or else of the file's extension, into o->kind.
 *	Returns TCL_OK, or TCL_ERROR naming the words and the extensions.
 */
int chooseKind(Tcl_Interp *interp, const std::string &file, SaveOptions *o) {
    if (o->kindGiven || saveKindOfName(file, &o->kind)) {
	return TCL_OK;
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("cannot tell the header kind from \"%s\": "
	    "use -header %s, or a name ending %s", file.c_str(), saveKindWordsText().c_str(),
	    saveExtensionsText().c_str()));
    setRawErrorCode(interp, "ARGUMENT", "-header");
    return TCL_ERROR;
}

/* The files of a plan as a list, the header's first. */
Tcl_Obj *filesObj(const SavePlan &plan) {
    Tcl_Obj *files = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, files, Tcl_NewStringObj(plan.headerFile.c_str(), -1));
    if (!plan.dataFile.empty()) {
	Tcl_ListObjAppendElement(nullptr, files, Tcl_NewStringObj(plan.dataFile.c_str(), -1));
    }
    return files;
}

} // namespace

/*
 * saveCmd --
 *	$d save FILE ?-header KIND? ?-region {x0 y0 x1 y1}? ?-plane K|all?.
 *	The kind is -header's, or that of FILE's extension; every plane kept
 *	unless -plane names one. Sets the result to the files written, the
 *	header's first; errors with VEXRAW ARGUMENT name (a bad option, a
 *	kind not told or one that cannot name the samples), VEXRAW SAFE,
 *	VEXRAW SIZE, VEXRAW MEMORY, or the system's for a file.
 */
int saveCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]) {
    static const char *const allowed[] = {"-header", "-plane", "-region", nullptr};
    if (objc < 1 || objc % 2 == 0) {
	Tcl_WrongNumArgs(interp, 2, full, saveUsage);
	return TCL_ERROR;
    }
    const std::string file = Tcl_GetString(objv[0]);
    SaveOptions o;
    if (parseSaveOptions(interp, img, objc - 1, objv + 1, allowed, &o) != TCL_OK) {
	return TCL_ERROR;
    }
    if (Tcl_IsSafe(interp)) {
	Tcl_AppendResult(interp, "can't write file \"", file.c_str(), "\" in a safe interpreter",
		static_cast<char *>(nullptr));
	setRawErrorCode(interp, "SAFE");
	return TCL_ERROR;
    }
    if (chooseKind(interp, file, &o) != TCL_OK) {
	return TCL_ERROR;
    }
    const SavedImage saved = savedImage(img, o);
    const std::string refusal = saveRefusal(o.kind, saved);
    if (!refusal.empty()) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(refusal.c_str(), -1));
	setRawErrorCode(interp, "ARGUMENT", "-header");
	return TCL_ERROR;
    }
    const SavePlan plan = planSave(o.kind, saved, file);
    uint64_t dataBytes;
    if (!savedDataBytes(saved, plan.encoding, &dataBytes)) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj("the samples are too large to save", -1));
	setRawErrorCode(interp, "SIZE");
	return TCL_ERROR;
    }
    KeptRows rows(img, o.region, o.allPlanes ? 0 : o.plane);
    if (writeSave(interp, saved, plan, rows) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, filesObj(plan));
    return TCL_OK;
}

/*
 * saveFilesCmd --
 *	$d savefiles FILE ?-header KIND?: the files that save would write,
 *	the header's first, without writing them, so that a program can
 *	keep a save from overwriting its input.
 */
int saveFilesCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]) {
    static const char *const allowed[] = {"-header", nullptr};
    if (objc != 1 && objc != 3) {
	Tcl_WrongNumArgs(interp, 2, full, "FILE ?-header metaimage|nrrd|envi|fits|raw?");
	return TCL_ERROR;
    }
    const std::string file = Tcl_GetString(objv[0]);
    SaveOptions o;
    if (parseSaveOptions(interp, img, objc - 1, objv + 1, allowed, &o) != TCL_OK
	    || chooseKind(interp, file, &o) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, filesObj(planSave(o.kind, savedImage(img, o), file)));
    return TCL_OK;
}

/*
 * saveHeadersCmd --
 *	$d saveheaders ?-plane K|all?: the -header words whose kinds can name
 *	the samples, in order.
 */
int saveHeadersCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]) {
    static const char *const allowed[] = {"-plane", nullptr};
    if (objc % 2 != 0) {
	Tcl_WrongNumArgs(interp, 2, full, "?-plane K|all?");
	return TCL_ERROR;
    }
    SaveOptions o;
    if (parseSaveOptions(interp, img, objc, objv, allowed, &o) != TCL_OK) {
	return TCL_ERROR;
    }
    const SavedImage saved = savedImage(img, o);
    Tcl_Obj *words = Tcl_NewListObj(0, nullptr);
    for (int i = 0; saveKindWords[i]; i++) {
	if (saveRefusal(static_cast<SaveKind>(i), saved).empty()) {
	    Tcl_ListObjAppendElement(nullptr, words, Tcl_NewStringObj(saveKindWords[i], -1));
	}
    }
    Tcl_SetObjResult(interp, words);
    return TCL_OK;
}

} // namespace vexraw
