/*
 * display_hooks.cpp --
 *
 *	Tk's answers to map's two questions.
 */

#include "display_hooks.h"

namespace vexraw {

namespace {

Tk_PhotoHandle tkFindPhoto(Tcl_Interp *interp, const char *name) {
    return Tk_FindPhoto(interp, name);
}

/* A colour as Tk names it (#rgb, #rrggbb, ..., or a name of the colour
 * database), read through the main window's display. */
int tkLookupColor(Tcl_Interp *interp, const char *name, unsigned char rgb[3]) {
    Tk_Window main = Tk_MainWindow(interp);
    if (main == nullptr) {
	return TCL_ERROR;
    }
    XColor *color = Tk_GetColor(interp, main, Tk_GetUid(name));
    if (color == nullptr) {
	return TCL_ERROR;
    }
    rgb[0] = static_cast<unsigned char>(color->red >> 8);
    rgb[1] = static_cast<unsigned char>(color->green >> 8);
    rgb[2] = static_cast<unsigned char>(color->blue >> 8);
    Tk_FreeColor(color);
    return TCL_OK;
}

} // namespace

DisplayHooks displayHooks = {tkFindPhoto, tkLookupColor};

} // namespace vexraw
