/*
 * photo_ops.cpp --
 *
 *	Block transfer and enlarging of Tk photo images, for extensions that
 *	reach Tk only through this library.
 */

#include "base_ops.h"

namespace vexbase {

/*
 *----------------------------------------------------------------------
 * PutPhotoBlock --
 *	Tk_PhotoPutBlock.
 * Results:
 *	TCL_OK, or TCL_ERROR with Tk's message.
 *----------------------------------------------------------------------
 */
int PutPhotoBlock(Tcl_Interp *interp, Tk_PhotoHandle photo, Tk_PhotoImageBlock *block,
	int x, int y, int width, int height, int compRule) {
    return Tk_PhotoPutBlock(interp, photo, block, x, y, width, height, compRule);
}

/*
 *----------------------------------------------------------------------
 * ExpandPhoto --
 *	Tk_PhotoExpand: the photo becomes at least width by height.
 * Results:
 *	TCL_OK, or TCL_ERROR with Tk's message.
 *----------------------------------------------------------------------
 */
int ExpandPhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height) {
    return Tk_PhotoExpand(interp, photo, width, height);
}

} // namespace vexbase
