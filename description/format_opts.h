/*
 * format_opts.h --
 *
 *	The format options of the "raw" photo format: the record that holds
 *	the parsed values, the table of option names and the parser.
 */

#ifndef VEXRAW_FORMAT_OPTS_H
#define VEXRAW_FORMAT_OPTS_H

#include <cstdint>
#include <tcl.h>

#include "image_layout.h"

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
    int64_t skip;       /* without a header: bytes before the first plane */

    /* The layout of a headerless file beyond one plane. */
    int32_t depth;      /* planes in the file, 1 or more */
    int64_t gap;        /* bytes between one plane and the next, 0 or more */
    Interleave interleave;

    /* The part of the file a photo shows. */
    int32_t plane;      /* 0-based, 0 or more; the reader checks it against depth */
    int32_t bandCount;  /* 0 (the reader's default), 1, 3 or 4 */
    int32_t bands[4];   /* 0-based channel numbers, the first bandCount of them */
    uint8_t hasNodata;  /* nodata holds a value that marks no data */
    NodataValue nodata;  /* as exact as its text: whole numbers exactly */

    /* The curve between the range and the gamma. */
    int32_t stretch;    /* a Stretch (samples/stretch_curve.h) */
    double stretchParam;   /* NaN: the curve's default */

    /* A FITS file's HDU to read (0: the primary), or -1: the first image. */
    int32_t hdu;
};

enum { FORMAT_OPTION_COUNT = 23 };

/* The option names in index order, then a null entry. */
extern const char *const rawOptions[FORMAT_OPTION_COUNT + 1];

int ParseFormatOpts(Tcl_Interp *interp, Tcl_Obj *formatObj, FormatOpts *opts);

/*
 * Reads a -bands value (1, 3 or 4 channel numbers, or the empty list for
 * the default) into opts->bandCount and opts->bands, for the format's
 * options and for the interface's map alike. Returns TCL_OK, or
 * TCL_ERROR with the message and errorCode VEXRAW OPTION -bands.
 */
int storeBands(Tcl_Interp *interp, const char *value, FormatOpts *opts);

} // namespace vexraw

#endif
