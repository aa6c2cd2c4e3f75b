/*
 * floor_format.cpp --
 *
 *	A photo format for the benchmark alone, "floor": it does no format
 *	work at all, but sizes the photo and puts 8-bit pixels kept from an
 *	earlier read, in the blocks the RAW reader puts (one or three bytes a
 *	pixel, the same rows a put). A read through it costs what Tk itself
 *	takes for such a read (opening the file, sizing the new photo, the
 *	puts and the scans of alpha after them) and nothing else: the floor
 *	below which no format's read of those pixels can go. Built by
 *	bench/run.sh into the build's bench folder; no module of the project
 *	contains it.
 *
 *	    load libvexfloor.so Vexfloor
 *	    vexfloor::take PHOTO NCHAN
 *		keeps the pixels of PHOTO, NCHAN (1 or 3) bytes a pixel
 *	    image create photo -file F -format {floor NCHAN ROWS WIDTH HEIGHT ?READ?}
 *	    PHOTO read F -format {floor ...} -from X1 Y1 X2 Y2
 *		the image is WIDTH by HEIGHT, and the region read must be the
 *		kept pixels' size; they go in puts of ROWS rows. With READ 1,
 *		every byte of the file is read first, by positional reads of
 *		256 KiB into one kept buffer (the cheapest way to see every
 *		sample, which a measured range needs), else the file is not
 *		read at all.
 */

#include <tcl.h>
#include <tk.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/* The pixels kept by vexfloor::take. */
struct Kept {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0, nChans = 0;
} kept;

/* The floor format's options: {floor NCHAN ROWS WIDTH HEIGHT ?READ?}. */
struct FloorOpts {
    int nChans, rows, width, height;
    bool read;
};

/* The buffer the file's bytes are read into, kept between reads. */
std::vector<unsigned char> readBuffer(size_t(256) << 10);

/*
 * parseOpts --
 *	Reads the numbers after the format's name. Returns true when the
 *	four sizes are there and positive (and READ, if given, is 0 or 1).
 */
bool parseOpts(Tcl_Obj *format, FloorOpts *o) {
    int n = 0;
    Tcl_Obj **words = nullptr;
    if (!format || Tcl_ListObjGetElements(nullptr, format, &n, &words) != TCL_OK
	    || n < 5 || n > 6) {
	return false;
    }
    int v[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i + 1 < n; i++) {
	if (Tcl_GetIntFromObj(nullptr, words[i + 1], &v[i]) != TCL_OK || v[i] < (i < 4 ? 1 : 0)) {
	    return false;
	}
    }
    *o = {v[0], v[1], v[2], v[3], v[4] == 1};
    return (o->nChans == 1 || o->nChans == 3) && v[4] <= 1;
}

/*
 * readWholeFile --
 *	Reads every byte of the channel's file by positional reads into the
 *	kept buffer. Returns true, or false when the channel has no
 *	descriptor or a read fails.
 */
bool readWholeFile(Tcl_Channel chan) {
    ClientData handle = nullptr;
    if (Tcl_GetChannelHandle(chan, TCL_READABLE, &handle) != TCL_OK) {
	return false;
    }
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    for (off_t at = 0;;) {
	const ssize_t got = pread(fd, readBuffer.data(), readBuffer.size(), at);
	if (got < 0) {
	    return false;
	}
	if (got == 0) {
	    return true;
	}
	at += got;
    }
}

/*
 * FloorMatch --
 *	The image's size from the format's options; the file is not read.
 *	Returns 1 when the options are whole, else 0.
 */
int FloorMatch(Tcl_Channel, const char *, Tcl_Obj *format, int *widthPtr, int *heightPtr,
	Tcl_Interp *) {
    FloorOpts o;
    if (!parseOpts(format, &o)) {
	return 0;
    }
    *widthPtr = o.width;
    *heightPtr = o.height;
    return 1;
}

/*
 * FloorRead --
 *	Enlarges the photo to the region and puts the kept pixels in blocks
 *	of ROWS rows, laid out as the RAW reader lays out its puts. Returns
 *	TCL_OK, or TCL_ERROR when the kept pixels do not fit the region.
 */
int FloorRead(Tcl_Interp *interp, Tcl_Channel chan, const char *, Tcl_Obj *format,
	Tk_PhotoHandle photo, int destX, int destY, int width, int height, int, int) {
    FloorOpts o;
    if (!parseOpts(format, &o) || o.nChans != kept.nChans || width != kept.width
	    || height != kept.height) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj("floor: the kept pixels do not fit", -1));
	return TCL_ERROR;
    }
    if (o.read && !readWholeFile(chan)) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj("floor: the file could not be read", -1));
	return TCL_ERROR;
    }
    if (Tk_PhotoExpand(interp, photo, destX + width, destY + height) != TCL_OK) {
	return TCL_ERROR;
    }
    const int pitch = width * o.nChans;
    for (int y = 0; y < height; y += o.rows) {
	const int rows = height - y < o.rows ? height - y : o.rows;
	Tk_PhotoImageBlock block;
	block.pixelPtr = kept.pixels.data() + static_cast<size_t>(y) * pitch;
	block.width = width;
	block.height = rows;
	block.pitch = pitch;
	block.pixelSize = o.nChans;
	block.offset[0] = 0;
	block.offset[1] = o.nChans > 1 ? 1 : 0;
	block.offset[2] = o.nChans > 1 ? 2 : 0;
	block.offset[3] = 0;
	if (Tk_PhotoPutBlock(interp, photo, &block, destX, destY + y, width, rows, 0) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

/*
 * TakeCmd --
 *	vexfloor::take PHOTO NCHAN: keeps the photo's pixels, the first or
 *	the first three bytes of each.
 */
int TakeCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    int nChans = 0;
    if (objc != 3 || Tcl_GetIntFromObj(interp, objv[2], &nChans) != TCL_OK
	    || (nChans != 1 && nChans != 3)) {
	Tcl_WrongNumArgs(interp, 1, objv, "photo 1|3");
	return TCL_ERROR;
    }
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[1]));
    if (!photo) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj("floor: no such photo", -1));
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock b;
    Tk_PhotoGetImage(photo, &b);
    kept.width = b.width;
    kept.height = b.height;
    kept.nChans = nChans;
    kept.pixels.assign(static_cast<size_t>(b.width) * b.height * nChans, 0);
    unsigned char *out = kept.pixels.data();
    for (int y = 0; y < b.height; y++) {
	const unsigned char *row = b.pixelPtr + static_cast<size_t>(y) * b.pitch;
	for (int x = 0; x < b.width; x++) {
	    for (int c = 0; c < nChans; c++) {
		*out++ = row[x * b.pixelSize + b.offset[c]];
	    }
	}
    }
    return TCL_OK;
}

Tk_PhotoImageFormat floorFormat = {
    const_cast<char *>("floor"), FloorMatch, nullptr, FloorRead, nullptr, nullptr, nullptr,
    nullptr
};

} // namespace

extern "C" __attribute__((visibility("default"))) int Vexfloor_Init(Tcl_Interp *interp) {
    if (!Tcl_InitStubs(interp, "8.6", 0) || !Tk_InitStubs(interp, "8.6", 0)) {
	return TCL_ERROR;
    }
    Tk_CreatePhotoImageFormat(&floorFormat);
    Tcl_CreateObjCommand(interp, "vexfloor::take", TakeCmd, nullptr, nullptr);
    return TCL_OK;
}
