/*
 * format_procs.h --
 *
 *	The photo image format record "raw" and its six procedures, each of
 *	which prepares one byte source or sink and hands it to a core.
 */

#ifndef VEXRAW_FORMAT_PROCS_H
#define VEXRAW_FORMAT_PROCS_H

#include <tcl.h>
#include <tk.h>

namespace vexraw {

extern Tk_PhotoImageFormat format;

int ChnMatch(Tcl_Channel chan, const char *fileName, Tcl_Obj *formatObj,
	int *widthPtr, int *heightPtr, Tcl_Interp *interp);
int ObjMatch(Tcl_Obj *dataObj, Tcl_Obj *formatObj, int *widthPtr,
	int *heightPtr, Tcl_Interp *interp);
int ChnRead(Tcl_Interp *interp, Tcl_Channel chan, const char *fileName,
	Tcl_Obj *formatObj, Tk_PhotoHandle photo, int destX, int destY,
	int width, int height, int srcX, int srcY);
int ObjRead(Tcl_Interp *interp, Tcl_Obj *dataObj, Tcl_Obj *formatObj,
	Tk_PhotoHandle photo, int destX, int destY, int width, int height,
	int srcX, int srcY);
int ChnWrite(Tcl_Interp *interp, const char *fileName, Tcl_Obj *formatObj,
	Tk_PhotoImageBlock *blockPtr);
int StringWrite(Tcl_Interp *interp, Tcl_Obj *formatObj,
	Tk_PhotoImageBlock *blockPtr);

} // namespace vexraw

extern "C" {
DLLEXPORT int Tkvexraw_Init(Tcl_Interp *interp);
DLLEXPORT int Tkvexraw_SafeInit(Tcl_Interp *interp);
}

#endif
