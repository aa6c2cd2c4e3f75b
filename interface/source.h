/*
 * source.h --
 *
 *	The SOURCE and options of vex::raw::info and vex::raw::load: a file
 *	name, or -data VALUE, then format options read by the format's own
 *	parser; the byte stream over it; and the header facts as a dict.
 */

#ifndef VEXRAW_SOURCE_H
#define VEXRAW_SOURCE_H

#include <memory>
#include <string>

#include <tcl.h>

#include "../base/vexbase.h"
#include "../description/format_opts.h"
#include "../description/raw_header.h"
#include "../reader/header_read.h"

namespace vexraw {

/* One opened source. Closes its file when it goes. */
class Source {
public:
    FormatOpts opts;
    StreamHandle handle;
    long long fileBytes = -1;   /* the file's size; -1 for data or a file of no size */
    bool planeGiven = false;    /* -plane is among the options */
    /*
     * Another program's header (MetaImage, ENVI, NRRD, FITS), once
     * describeSource has read it: opts and handle are then its, the
     * samples laid out as a headerless layout.
     */
    std::unique_ptr<HeaderRead> header;
    bool samplesWanted = true;  /* false: info, which reads the header alone */

    Source() = default;
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    ~Source();

    /*
     * Reads "SOURCE ?option value ...?" from objv (objc words, after the
     * command name), refuses a file in a safe interpreter, opens it
     * (binary) or sets up the data object, and parses the options.
     * Returns TCL_OK, or TCL_ERROR with a message and errorCode.
     */
    int open(Tcl_Interp *interp, const char *command, int objc, Tcl_Obj *const objv[]);

    std::string path;           /* the file's name; empty for data */
    std::string headerPath;     /* the header read: path, or one found beside it */
    Tcl_Channel headerChan_ = nullptr; /* a header found beside the data file */

private:
    Tcl_Channel chan_ = nullptr;
    Tcl_Obj *data_ = nullptr;   /* held while the handle reads it */
};

/*
 * Matches the header (or takes the headerless layout) of an opened
 * source and refuses a layout the reader refuses. Returns TCL_OK with
 * *desc, or TCL_ERROR with the reader's message and errorCode.
 */
int describeSource(Tcl_Interp *interp, Source *src, RawDescriptor *desc);

/*
 * The header facts as a dict: width height channels pixeltype byteorder
 * scanorder headerbytes databytes, filebytes when fileBytes is not
 * negative, then depth interleave nodata (empty when none) of the layout
 * under opts.
 */
Tcl_Obj *factsDict(const RawDescriptor &desc, long long fileBytes, const FormatOpts &opts);

/*
 * Adds to info's dict what the source's header says: header (raw,
 * metaimage, envi, nrrd, fits or none), and for another program's header
 * bzero and bscale (values stored scaled), spacing, origin, units,
 * bandnames, wavelengths, wavelengthunits and cards (FITS: every card,
 * key and value) where it gives them; headerfile where the header was
 * found beside the file; datafile and dataoffset where the samples lie
 * as stored at a known place of a known file.
 */
void addHeaderFacts(Tcl_Obj *dict, const Source &src);

/* addHeaderFacts' keys and values alone, as the text of a dict, for a kept image. */
std::string headerFactsText(const Source &src);

/* Puts the keys and values of the dict text into dict. */
void appendFacts(Tcl_Obj *dict, const std::string &facts);

} // namespace vexraw

#endif
