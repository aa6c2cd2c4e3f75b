/*
 * header_read.h --
 *
 *	Reading a file whose header another program wrote (MetaImage, ENVI,
 *	NRRD, FITS): the header is told by its content, parsed into the one
 *	layout description, and its samples are made ready as a stream that
 *	the reader (and the interface's load) read as they read a headerless
 *	layout: the handle stands at the first sample and the options carry
 *	the layout. Samples that no read path takes as they are stored
 *	(64-bit integers, FITS data scaled by BZERO/BSCALE or stored with the
 *	sign bit inverted, compressed data) are decoded into memory first,
 *	scaled values and 64-bit integers as floats (or, for the interface's
 *	kept samples, as their values: keepValues).
 */

#ifndef VEXRAW_HEADER_READ_H
#define VEXRAW_HEADER_READ_H

#include <memory>
#include <string>

#include <tcl.h>

#include "../base/vexbase.h"
#include "../description/format_opts.h"
#include "../description/raw_header.h"
#include "../headers/parsed_header.h"

namespace vexraw {

/* What is made ready of the samples. */
enum class HeaderSamples {
    NONE,       /* the header only (info) */
    SHOWN,      /* the plane the options show (the format's read) */
    ALL         /* every plane (the interface's load of a file of planes) */
};

/* One file with another program's header, made ready for a read. */
class HeaderRead {
  public:
    HeaderKind kind = HeaderKind::NONE;
    ParsedHeader parsed;     /* the header as it says */
    RawDescriptor desc;      /* the samples as the read takes them */
    FormatOpts opts;         /* the caller's, the layout the header's (-useheader 0) */
    StreamHandle handle;     /* at the first sample */
    long long fileBytes = -1;
    /*
     * Set by the caller before prepareHeaderRead for the interface's kept
     * samples: 64-bit integers are decoded as they are and scaled values
     * as float32 or float64 (decodedType), not as the floats the format's
     * read maps.
     */
    bool keepValues = false;

    HeaderRead() = default;
    HeaderRead(const HeaderRead &) = delete;
    HeaderRead &operator=(const HeaderRead &) = delete;
    ~HeaderRead();

    /* Owned while the handle reads from them. */
    Tcl_Channel dataChan = nullptr;
    std::unique_ptr<unsigned char[]> store; /* the header stream, or decoded samples */
};

/*
 * The kind of header the stream starts with, looked at without taking
 * its bytes: METAIMAGE, ENVI, NRRD or FITS for those, RAW or NONE for
 * the reader's own path.
 */
HeaderKind peekHeaderKind(StreamHandle *handle);

/*
 * A mark of where the stream stands before CommonMatch takes the RAW
 * header's lines: the handle itself and, for a plain file, its position.
 */
struct StreamMark {
    StreamHandle handle;
    Tcl_WideInt position = -1;   /* -1: a channel that cannot be put back */
};
StreamMark markStream(StreamHandle *handle);

/*
 * After CommonMatch refused the stream: the handle put back to the mark
 * (where it can be), the kind of header there (peekHeaderKind), NONE
 * where it cannot be put back. RAW files are thus read exactly as
 * before; only a stream the RAW header does not start is looked at again.
 */
HeaderKind kindAfterRefusal(StreamHandle *handle, const StreamMark &mark);

/* True for the kinds HeaderRead reads: METAIMAGE, ENVI, NRRD, FITS. */
inline bool isForeignKind(HeaderKind kind) {
    return kind != HeaderKind::NONE && kind != HeaderKind::RAW;
}

/*
 * prepareHeaderRead --
 *
 *	Parses the header of the kind on the handle (which stands at its
 *	first byte) and, unless samples is NONE, opens its data: attached,
 *	the data file it names or pairs with (found beside headerPath), or
 *	the slice file of the shown plane. headerPath is null for data given
 *	as a value: a detached header is then refused, and so is one in a
 *	safe interpreter. Returns TCL_OK with *out filled, or TCL_ERROR with
 *	a message naming the file, the key and the value, errorCode VEXRAW
 *	HEADER kind key (VEXRAW OPTION -plane, VEXRAW SIZE, VEXRAW SAFE for
 *	those).
 */
int prepareHeaderRead(Tcl_Interp *interp, StreamHandle *handle, const char *headerPath,
	const FormatOpts &opts, HeaderKind kind, HeaderSamples samples, HeaderRead *out);

/*
 * The size a match reports: the header's width and height, or 0 by 0
 * when the header is refused, the image exceeds the size gate or its
 * stored samples are known to end early (the read then gives the
 * message, with no photo taken for it). headerPath as for
 * prepareHeaderRead. The interpreter result may be changed.
 */
void matchHeader(Tcl_Interp *interp, StreamHandle *handle, const char *headerPath,
	const FormatOpts &opts, HeaderKind kind, int *widthPtr, int *heightPtr);

/*
 * findHeaderOf --
 *
 *	For a data file given by itself: the header beside it that
 *	describes it (see headers/header_pairing.h), into *headerPath, with
 *	its kind. Returns false when there is none (or dataPath is itself a
 *	header). Makes no message.
 */
bool findHeaderOf(Tcl_Interp *interp, const char *dataPath, const FormatOpts &opts,
	std::string *headerPath, HeaderKind *kind);

} // namespace vexraw

#endif
