/*
 * source.cpp --
 *
 *	Opening the source of vex::raw::info and vex::raw::load, and the
 *	header facts.
 */

#include "source.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "../basecall/base_binding.h"
#include "../description/codes.h"
#include "../description/raw_error.h"
#include "../description/raw_layout.h"
#include "../headers/header_detect.h"
#include "../headers/header_pairing.h"
#include "../reader/header_read.h"
#include "../reader/plane_view.h"
#include "../reader/sample_loader.h"

namespace vexraw {

namespace {

/*
 * optionGiven --
 *	True when the option words (name, value, ...) name the option, by any
 *	prefix the format takes.
 */
bool optionGiven(int objc, Tcl_Obj *const objv[], const char *option) {
    for (int i = 0; i < objc; i += 2) {
	int index;
	if (Tcl_GetIndexFromObjStruct(nullptr, objv[i], rawOptions, sizeof(char *), "option", 0,
		    &index) == TCL_OK
		&& std::strcmp(rawOptions[index], option) == 0) {
	    return true;
	}
    }
    return false;
}

/*
 * isByteArray --
 *	True when the object is a byte array without a string form: bytes a
 *	program made (binary format, a binary channel, a numpy array handed
 *	over by tkinter), or base64 text from [binary encode base64].
 */
bool isByteArray(Tcl_Obj *obj) {
    static const Tcl_ObjType *byteArrayType = Tcl_GetObjType("bytearray");
    return byteArrayType != nullptr && obj->typePtr == byteArrayType && obj->bytes == nullptr;
}

/*
 * foreignBytes --
 *	True when a byte array begins with another program's header (which
 *	base64 text never does): its bytes are read as they are.
 */
bool foreignBytes(Tcl_Obj *obj) {
    int n = 0;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(obj, &n);
    return isForeignKind(detectHeaderKind(bytes, static_cast<size_t>(n)));
}

} // namespace

Source::~Source() {
    header.reset();
    if (headerChan_ != nullptr) {
	Tcl_Close(nullptr, headerChan_);
    }
    if (chan_ != nullptr) {
	Tcl_Close(nullptr, chan_);
    }
    if (data_ != nullptr) {
	Tcl_DecrRefCount(data_);
    }
}

/*
 * Source::open --
 *
 *	A data object is read as the format reads string data, except that
 *	without -uuencode the byte array of a headerless layout, or one that
 *	begins with another program's header, is taken as plain bytes:
 *	samples that a program computed or a file's bytes, which the format's
 *	decoder would take for base64 text.
 *	A file is refused in a safe interpreter, as Tk refuses photo files
 *	there, before anything is opened.
 */
int Source::open(Tcl_Interp *interp, const char *command, int objc, Tcl_Obj *const objv[]) {
    const bool data = objc >= 1 && std::string_view(Tcl_GetString(objv[0])) == "-data";
    const int first = data ? 2 : 1;
    if (objc < first || (objc - first) % 2 != 0) {
	Tcl_AppendResult(interp, "wrong # args: should be \"", command,
		" SOURCE ?option value ...?\" (SOURCE: a file name or -data VALUE)",
		static_cast<char *>(nullptr));
	Tcl_SetErrorCode(interp, "TCL", "WRONGARGS", static_cast<char *>(nullptr));
	return TCL_ERROR;
    }
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj("raw", 3));
    for (int i = first; i < objc; i++) {
	Tcl_ListObjAppendElement(nullptr, list, objv[i]);
    }
    const int parsed = ParseFormatOpts(interp, list, &opts);
    Tcl_DecrRefCount(list);
    if (parsed != TCL_OK) {
	return TCL_ERROR;
    }
    planeGiven = optionGiven(objc - first, objv + first, "-plane");

    if (data) {
	data_ = objv[1];
	Tcl_IncrRefCount(data_);
	const bool plain = optionGiven(objc - first, objv + first, "-uuencode")
		? !opts.uuencode : isByteArray(data_) && (!opts.useHeader || foreignBytes(data_));
	if (plain) {
	    handle.source = reinterpret_cast<char *>(GetByteArray(data_, &handle.count));
	    handle.mode = STREAM_BYTES;
	} else {
	    BeginDecode(data_, 'M', &handle);
	}
	return TCL_OK;
    }

    const char *path = Tcl_GetString(objv[0]);
    this->path = path;
    if (Tcl_IsSafe(interp)) {
	Tcl_AppendResult(interp, "can't read file \"", path,
		"\" in a safe interpreter: give the bytes with -data", static_cast<char *>(nullptr));
	setRawErrorCode(interp, "SAFE");
	return TCL_ERROR;
    }
    chan_ = Tcl_OpenFileChannel(interp, path, "r", 0);
    if (chan_ == nullptr) {
	return TCL_ERROR;
    }
    if (Tcl_SetChannelOption(interp, chan_, "-translation", "binary") != TCL_OK) {
	return TCL_ERROR;
    }
    const Tcl_WideInt end = Tcl_Seek(chan_, 0, SEEK_END);
    if (end >= 0 && Tcl_Seek(chan_, 0, SEEK_SET) == 0) {
	fileBytes = end;
    } else {
	Tcl_Seek(chan_, 0, SEEK_SET);
    }
    handle.source = reinterpret_cast<char *>(chan_);
    handle.mode = STREAM_CHANNEL;
    return TCL_OK;
}

/*
 * describeSource --
 *
 *	Another program's header, in the source or beside a data file given
 *	by itself, is read by the format's own preparation: the source's
 *	handle and options become the ones it makes, so that the load reads
 *	its samples as those of a headerless layout.
 */
int describeSource(Tcl_Interp *interp, Source *src, RawDescriptor *desc) {
    int width = 0, height = 0;
    if (!src->header) {
	const StreamMark mark = src->opts.useHeader ? markStream(&src->handle) : StreamMark();
	if (CommonMatch(interp, &src->handle, &src->opts, &width, &height, desc) != 0) {
	    if (refuseHeaderlessSize(interp, *desc) != TCL_OK
		    || refuseChannelCount(interp, *desc) != TCL_OK) {
		return TCL_ERROR;
	    }
	    return TCL_OK;
	}
	if (!src->opts.useHeader) {
	    return TCL_ERROR;
	}
	HeaderKind kind = kindAfterRefusal(&src->handle, mark);
	StreamHandle headerHandle = src->handle;
	std::string headerPath = src->path;
	if (kind == HeaderKind::NONE && !src->path.empty() && mark.position >= 0
		&& findHeaderOf(interp, src->path.c_str(), src->opts, &headerPath, &kind)) {
	    src->headerChan_ = Tcl_OpenFileChannel(nullptr, headerPath.c_str(), "r", 0);
	    if (src->headerChan_ == nullptr) {
		return TCL_ERROR;
	    }
	    Tcl_SetChannelOption(nullptr, src->headerChan_, "-translation", "binary");
	    headerHandle.source = reinterpret_cast<char *>(src->headerChan_);
	    headerHandle.mode = STREAM_CHANNEL;
	}
	if (!isForeignKind(kind)) {
	    return TCL_ERROR;
	}
	Tcl_ResetResult(interp);
	auto r = std::make_unique<HeaderRead>();
	r->keepValues = true;
	const HeaderSamples wanted = !src->samplesWanted ? HeaderSamples::NONE
		: src->planeGiven ? HeaderSamples::SHOWN : HeaderSamples::ALL;
	if (prepareHeaderRead(interp, &headerHandle,
		    src->path.empty() ? nullptr : headerPath.c_str(), src->opts, kind, wanted,
		    r.get()) != TCL_OK) {
	    return TCL_ERROR;
	}
	src->headerPath = headerPath;
	src->opts = r->opts;
	src->handle = r->handle;
	src->header = std::move(r);
    }
    *desc = src->header->desc;
    return refuseChannelCount(interp, *desc);
}

/*
 * factsDict --
 *
 *	databytes is the bytes the layout's samples take, at most 2^31 x 2^31
 *	pixels of three 8-byte samples: beyond 64 bits, so it is given as the
 *	decimal text of a number, which Tcl reads as a bignum where needed;
 *	it counts every plane's samples (not the gaps between them).
 */
Tcl_Obj *factsDict(const RawDescriptor &desc, long long fileBytes, const FormatOpts &opts) {
    const ImageLayout layout = rawLayout(desc, opts);
    Tcl_Obj *d = Tcl_NewDictObj();
    auto put = [d](const char *key, Tcl_Obj *value) {
	Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(key, -1), value);
    };
    put("width", Tcl_NewIntObj(desc.width));
    put("height", Tcl_NewIntObj(desc.height));
    put("channels", Tcl_NewIntObj(desc.nChans));
    put("pixeltype", Tcl_NewStringObj(pixelTypeText(desc.pixelType), -1));
    put("byteorder", Tcl_NewStringObj(byteOrderText(desc.byteOrder), -1));
    put("scanorder", Tcl_NewStringObj(scanOrderText(desc.scanOrder), -1));
    put("headerbytes", Tcl_NewWideIntObj(desc.headerBytes));
    unsigned __int128 bytes = static_cast<unsigned __int128>(desc.width) * desc.height
	    * desc.nChans * pixelTypeBytes(desc.pixelType) * static_cast<uint64_t>(layout.depth);
    char digits[48];
    int n = sizeof digits - 1;
    digits[n] = '\0';
    do {
	digits[--n] = static_cast<char>('0' + static_cast<int>(bytes % 10));
	bytes /= 10;
    } while (bytes != 0);
    put("databytes", Tcl_NewStringObj(digits + n, -1));
    if (fileBytes >= 0) {
	put("filebytes", Tcl_NewWideIntObj(fileBytes));
    }
    put("depth", Tcl_NewWideIntObj(layout.depth));
    put("interleave", Tcl_NewStringObj(interleaveText(layout.interleave), -1));
    put("nodata", layout.hasNodata ? Tcl_NewDoubleObj(layout.nodata) : Tcl_NewObj());
    return d;
}

} // namespace vexraw

namespace vexraw {

namespace {

Tcl_Obj *doubleList(const std::vector<double> &values) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (double v : values) {
	Tcl_ListObjAppendElement(nullptr, list, Tcl_NewDoubleObj(v));
    }
    return list;
}

Tcl_Obj *stringList(const std::vector<std::string> &values) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const std::string &v : values) {
	Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(v.c_str(), -1));
    }
    return list;
}

} // namespace

/*
 * addHeaderFacts --
 *	Keys only where the header gives the fact, so that a script asks
 *	[dict exists]; FITS's cards keep the first value of a repeated key
 *	(COMMENT and HISTORY are joined, one a line).
 */
void addHeaderFacts(Tcl_Obj *d, const Source &src) {
    auto put = [d](const char *key, Tcl_Obj *value) {
	Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(key, -1), value);
    };
    if (!src.header) {
	put("header", Tcl_NewStringObj(src.opts.useHeader ? "raw" : "none", -1));
	return;
    }
    const ParsedHeader &parsed = src.header->parsed;
    const ImageLayout &l = parsed.layout;
    put("header", Tcl_NewStringObj(headerKindText(l.kind), -1));
    if (!src.path.empty() && src.headerPath != src.path) {
	put("headerfile", Tcl_NewStringObj(src.headerPath.c_str(), -1));
    }
    /* Where the samples lie as stored, for a program that reads them as a
     * headerless layout: known without reading the data file. */
    std::string dataFile;
    if (!src.path.empty() && (parsed.attached || src.headerPath != src.path)) {
	dataFile = src.path;
    } else if (!src.path.empty() && !l.dataFile.empty()) {
	dataFile = besideHeader(src.headerPath, l.dataFile);
    }
    if (!dataFile.empty()) {
	put("datafile", Tcl_NewStringObj(dataFile.c_str(), -1));
	/* Only samples a headerless layout reads as they are stored. */
	if (l.compression == Compression::NONE && !l.dataAtEnd && l.lineSkip == 0
		&& l.sliceFiles.empty() && !l.flipSignBit && l.bzero == 0.0 && l.bscale == 1.0
		&& l.pixelType != PIXEL_INT64 && l.pixelType != PIXEL_UINT64) {
	    put("dataoffset", Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(
		    (parsed.attached ? parsed.headerBytes : 0) + l.dataOffset)));
	}
    }
    if (l.bzero != 0.0 || l.bscale != 1.0) {
	put("bzero", Tcl_NewDoubleObj(l.bzero));
	put("bscale", Tcl_NewDoubleObj(l.bscale));
    }
    if (!l.spacing.empty()) {
	put("spacing", doubleList(l.spacing));
    }
    if (!l.origin.empty()) {
	put("origin", doubleList(l.origin));
    }
    if (!l.units.empty()) {
	put("units", stringList(l.units));
    }
    if (!l.bandNames.empty()) {
	put("bandnames", stringList(l.bandNames));
    }
    if (!l.wavelengths.empty()) {
	put("wavelengths", doubleList(l.wavelengths));
    }
    if (!l.wavelengthUnits.empty()) {
	put("wavelengthunits", Tcl_NewStringObj(l.wavelengthUnits.c_str(), -1));
    }
    if (l.kind == HeaderKind::FITS) {
	Tcl_Obj *cards = Tcl_NewDictObj();
	for (const auto &f : l.fields) {
	    Tcl_Obj *key = Tcl_NewStringObj(f.first.c_str(), -1);
	    Tcl_IncrRefCount(key);
	    Tcl_Obj *old = nullptr;
	    Tcl_DictObjGet(nullptr, cards, key, &old);
	    if (old != nullptr && (f.first == "COMMENT" || f.first == "HISTORY")) {
		Tcl_Obj *joined = Tcl_DuplicateObj(old);
		Tcl_AppendToObj(joined, "\n", 1);
		Tcl_AppendToObj(joined, f.second.c_str(), -1);
		Tcl_DictObjPut(nullptr, cards, key, joined);
	    } else if (old == nullptr) {
		Tcl_DictObjPut(nullptr, cards, key, Tcl_NewStringObj(f.second.c_str(), -1));
	    }
	    Tcl_DecrRefCount(key);
	}
	put("cards", cards);
	put("hdu", Tcl_NewIntObj(parsed.hdu));
	put("hdus", Tcl_NewIntObj(parsed.hdu + 1 + parsed.hdusAfter));
    }
}

std::string headerFactsText(const Source &src) {
    Tcl_Obj *d = Tcl_NewDictObj();
    Tcl_IncrRefCount(d);
    addHeaderFacts(d, src);
    const std::string text = Tcl_GetString(d);
    Tcl_DecrRefCount(d);
    return text;
}

void appendFacts(Tcl_Obj *dict, const std::string &facts) {
    Tcl_Obj *list = Tcl_NewStringObj(facts.c_str(), static_cast<int>(facts.size()));
    Tcl_IncrRefCount(list);
    int n = 0;
    Tcl_Obj **items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, list, &n, &items) == TCL_OK) {
	for (int i = 0; i + 1 < n; i += 2) {
	    Tcl_DictObjPut(nullptr, dict, items[i], items[i + 1]);
	}
    }
    Tcl_DecrRefCount(list);
}

} // namespace vexraw
