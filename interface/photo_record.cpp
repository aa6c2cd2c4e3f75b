/*
 * photo_record.cpp --
 *
 *	The puts of a map kept for the interpreter's thread.
 */

#include "photo_record.h"

#include <cstring>
#include <new>

#include "../basecall/base_binding.h"

namespace vexraw {

/*
 * PhotoRecord::expand --
 *	Keeps the size asked for (map asks once, before its puts).
 */
int PhotoRecord::expand(Tcl_Interp *, int width, int height) {
    expanded_ = true;
    width_ = width > width_ ? width : width_;
    height_ = height > height_ ? height : height_;
    return TCL_OK;
}

/*
 * PhotoRecord::put --
 *	Keeps a copy of the block's pixels (the caller reuses its buffer) and
 *	the put's place. Fails as Tk does where the copy cannot be had.
 */
int PhotoRecord::put(Tcl_Interp *interp, Tk_PhotoImageBlock *block, int x, int y, int width,
	int height, int rule) {
    const size_t rows = block->height > 0 ? static_cast<size_t>(block->height) : 0;
    const size_t bytes = rows == 0 ? 0
	    : (rows - 1) * static_cast<size_t>(block->pitch)
		    + static_cast<size_t>(block->width) * static_cast<size_t>(block->pixelSize);
    try {
	puts_.emplace_back();
	Put &p = puts_.back();
	p.block = *block;
	p.block.pixelPtr = nullptr;
	p.x = x;
	p.y = y;
	p.width = width;
	p.height = height;
	p.rule = rule;
	p.pixels.assign(block->pixelPtr, block->pixelPtr + bytes);
    } catch (const std::bad_alloc &) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj("not enough free memory for image buffer", -1));
	Tcl_SetErrorCode(interp, "TK", "MALLOC", static_cast<char *>(nullptr));
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * PhotoRecord::replay --
 *	The expand, then every put in order, into the photo.
 */
int PhotoRecord::replay(Tcl_Interp *interp, Tk_PhotoHandle photo) {
    if (expanded_ && ExpandPhoto(interp, photo, width_, height_) != TCL_OK) {
	return TCL_ERROR;
    }
    for (Put &p : puts_) {
	Tk_PhotoImageBlock block = p.block;
	block.pixelPtr = p.pixels.data();
	if (PutPhotoBlock(interp, photo, &block, p.x, p.y, p.width, p.height, p.rule) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

} // namespace vexraw
