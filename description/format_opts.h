/*
 * format_opts.h --
 *
 *	The format options of the "raw" photo format: the record that holds
 *	the fourteen parsed values, the table of option names and the parser.
 */

#ifndef VEXRAW_FORMAT_OPTS_H
#define VEXRAW_FORMAT_OPTS_H

#include <cstdint>
#include <tcl.h>

namespace vexraw {

struct FormatOpts {
    int32_t width;
    int32_t height;
    int32_t nchan;
    int32_t scanOrder;
    int32_t byteOrder;
    int32_t pixelType;
    float minVal;
    float maxVal;
    float gamma;
    uint8_t nomap;
    uint8_t verbose;
    uint8_t uuencode;
    uint8_t useHeader;
    int32_t skip;       /* without a header: bytes before the first sample */
};

/* The fourteen option names in index order, then a null entry. */
extern const char *const rawOptions[15];

int ParseFormatOpts(Tcl_Interp *interp, Tcl_Obj *formatObj, FormatOpts *opts);

} // namespace vexraw

#endif
