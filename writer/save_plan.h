/*
 * save_plan.h --
 *
 *	The choices of $d save, made without Tcl: the header kind of a -header
 *	word or of a file's extension, whether that kind can name the
 *	samples, and the files written with the header's bytes.
 */

#ifndef VEXRAW_SAVE_PLAN_H
#define VEXRAW_SAVE_PLAN_H

#include <string>

#include "saved_image.h"

namespace vexraw {

/* The -header words, in order: metaimage, nrrd, envi, fits, raw. */
extern const char *const saveKindWords[];

/* The -header words for a message: "metaimage, nrrd, envi, fits or raw". */
std::string saveKindWordsText();

/* The word of a kind. */
const char *saveKindWord(SaveKind kind);

/*
 * The kind that a file name's extension stands for (.mhd .mha, .nrrd
 * .nhdr, .hdr, .fits .fit .fts, .raw, of any case). False for another.
 */
bool saveKindOfName(const std::string &fileName, SaveKind *kind);

/* The extensions saveKindOfName knows, for its error: ".mhd, .mha, ... or .raw". */
std::string saveExtensionsText();

/*
 * Why the kind cannot name img, with the kinds that can ("a RAW header
 * cannot name int32 samples (it names float, short and byte): use
 * -header metaimage, nrrd, envi or fits"), or "" when it can.
 */
std::string saveRefusal(SaveKind kind, const SavedImage &img);

/*
 * Works out a save of img to fileName under the kind (which must name
 * it): the header, and the data file where the header is detached:
 * .mhd and .nhdr name FILE's root with .raw, ENVI's FILE.hdr names
 * FILE's root with .img and another FILE holds the data with its header
 * in FILE.hdr; the other kinds and names write one file.
 */
SavePlan planSave(SaveKind kind, const SavedImage &img, const std::string &fileName);

} // namespace vexraw

#endif
