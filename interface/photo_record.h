/*
 * photo_record.h --
 *
 *	A map made away from the interpreter's thread: its puts into the
 *	photo kept, pixels and all, as map makes them, and made into a photo
 *	later on the interpreter's thread, the very calls in the same order,
 *	so that the photo comes out bit for bit as the map's own.
 */

#ifndef VEXRAW_PHOTO_RECORD_H
#define VEXRAW_PHOTO_RECORD_H

#include <vector>

#include <tcl.h>
#include <tk.h>

#include "map_image.h"

namespace vexraw {

class PhotoRecord : public PhotoTarget {
public:
    int expand(Tcl_Interp *interp, int width, int height) override;
    int put(Tcl_Interp *interp, Tk_PhotoImageBlock *block, int x, int y, int width, int height,
	    int rule) override;

    /*
     * Makes the recorded calls into photo: TCL_OK, or TCL_ERROR with Tk's
     * message (the photo then as far as the calls went). Tk calls: only
     * on the interpreter's thread.
     */
    int replay(Tcl_Interp *interp, Tk_PhotoHandle photo);

private:
    struct Put {
	Tk_PhotoImageBlock block;   /* pixelPtr null: its pixels are in pixels */
	int x, y, width, height, rule;
	std::vector<unsigned char> pixels;
    };
    bool expanded_ = false;
    int width_ = 0, height_ = 0;
    std::vector<Put> puts_;
};

} // namespace vexraw

#endif
