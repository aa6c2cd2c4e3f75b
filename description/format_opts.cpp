/*
 * format_opts.cpp -- placeholder until the option parser lands.
 */

#include "format_opts.h"

namespace vexraw {

const char *const rawOptions[14] = {"-verbose", "-width", "-height", "-nchan", "-byteorder",
    "-scanorder", "-pixeltype", "-min", "-max", "-gamma", "-useheader", "-nomap", "-uuencode",
    nullptr};

int ParseFormatOpts(Tcl_Interp *, Tcl_Obj *, FormatOpts *opts) {
    *opts = FormatOpts{128, 128, 1, 1, 0, 2, 0.0f, 0.0f, 1.0f, 0, 0, 1, 1};
    return TCL_OK;
}

} // namespace vexraw
