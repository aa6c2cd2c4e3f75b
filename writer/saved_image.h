/*
 * saved_image.h --
 *
 *	What $d save writes, held without Tcl so that the header writers can
 *	be tested alone: the shape and type of the samples saved, and, for
 *	the header kind chosen, the header's bytes, the files written and
 *	the way the samples lie in the data.
 */

#ifndef VEXRAW_SAVED_IMAGE_H
#define VEXRAW_SAVED_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "../description/codes.h"

namespace vexraw {

/* The headers a save writes, in the order of the -header words. */
enum class SaveKind { METAIMAGE, NRRD, ENVI, FITS, RAW };

/*
 * What the header of a loaded file said beyond its layout, kept with its
 * samples: the geometry per axis of that file (x, y and, of a volume, z;
 * the origin that of its first stored sample), and per channel kept the
 * band names and wavelengths. Each is empty where the header said none.
 */
struct HeaderMeta {
    std::vector<double> spacing;
    std::vector<double> origin;
    std::vector<std::string> units;
    std::vector<std::string> bandNames;
    std::vector<double> wavelengths;
    std::string wavelengthUnits;
};

/* The samples saved: depth planes of height rows of width pixels of nchan channels. */
struct SavedImage {
    int64_t width = 0, height = 0, depth = 1, nchan = 1;
    int pixelType = PIXEL_BYTE;
    bool hasNodata = false;
    double nodata = 0.0;                 /* a value of pixelType */
    HeaderMeta meta;                     /* of the loaded file; its channels those saved */
    /*
     * Where the saved samples lie in the loaded file, to move its origin:
     * the region's first column and top row as shown, the rows shown, and
     * whether the file stored its rows from the bottom up.
     */
    int64_t x0 = 0, y0 = 0, shownHeight = 0;
    bool bottomUp = false;
};

/*
 * How planes and channels follow each other in the data: PLANES_PIXEL,
 * plane after plane, a pixel's channels together (the kept order);
 * ACROSS_PLANES, a pixel's channels of every plane together (ENVI's bip
 * of depth x nchan bands); PLANES_BAND, each channel of each plane as an
 * image of its own (FITS's third axis).
 */
enum class DataOrder { PLANES_PIXEL, ACROSS_PLANES, PLANES_BAND };

struct SampleEncoding {
    DataOrder order = DataOrder::PLANES_PIXEL;
    bool bigEndian = false;
    bool bottomFirst = false;   /* each image's rows from the bottom up */
    bool flipSignBit = false;   /* each sample's top bit inverted (FITS's BZERO) */
    uint64_t blockBytes = 0;    /* the data padded with zeros to a multiple; 0: none */
};

/* A save worked out: what goes into which file. */
struct SavePlan {
    std::string header;         /* the header's bytes */
    std::string headerFile;     /* the file that holds the header */
    std::string dataFile;       /* the samples' file; empty: after the header */
    SampleEncoding encoding;
};

} // namespace vexraw

#endif
