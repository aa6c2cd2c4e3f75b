/*
 * image_layout.h --
 *
 *	The one description of what a file of samples holds and where they
 *	lie. Every header kind fills it (the RAW header, the headerless
 *	options, and the headers other programs write: MetaImage, ENVI,
 *	NRRD, FITS); the reader, the Tcl interface and the programs take it,
 *	so that a new header kind touches nothing but its own parser.
 *
 *	A file holds depth planes one after another, planeGap bytes apart,
 *	the first one dataOffset bytes into the data; a plane holds height
 *	rows of width pixels of nchan channels (bands), of one sample type
 *	and byte order, laid out by the interleave. All sizes are 64 bits:
 *	their products are checked at the one size gate of the reader, not
 *	here.
 *
 *	It holds no Tcl object, so that the header parsers that fill it can
 *	be tested and fuzzed without an interpreter.
 */

#ifndef VEXRAW_IMAGE_LAYOUT_H
#define VEXRAW_IMAGE_LAYOUT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codes.h"
#include "../samples/nodata_value.h"

namespace vexraw {

/* Which header described the layout. */
enum class HeaderKind { NONE, RAW, METAIMAGE, ENVI, NRRD, FITS };

/*
 * How a plane's channels are laid out: PIXEL (ENVI's BIP) keeps a pixel's
 * channels together; LINE (BIL) stores a row as channel 0's width samples,
 * then channel 1's, ...; BAND (BSQ) stores channel 0's whole plane, then
 * channel 1's.
 */
enum class Interleave { PIXEL, LINE, BAND };

/* How the data are stored in their file. */
enum class Compression { NONE, GZIP, ZLIB };

struct ImageLayout {
    HeaderKind kind = HeaderKind::NONE;

    int64_t width = 0, height = 0, depth = 1, nchan = 1;
    int pixelType = PIXEL_BYTE;
    int byteOrder = ORDER_INTEL;
    int scanOrder = SCAN_TOP_DOWN;        /* FITS's first row is the bottom */
    Interleave interleave = Interleave::PIXEL;

    /*
     * Where the samples are. dataFile empty: they follow in the stream
     * that holds the header. Otherwise the file they are in, as the header
     * names it (relative to the header's folder); sliceFiles, when not
     * empty, names one file per plane instead (MetaImage's and NRRD's
     * LIST and %d forms).
     */
    std::string dataFile;
    std::vector<std::string> sliceFiles;
    Compression compression = Compression::NONE;
    /*
     * The samples of the data file (or of each slice file) start after
     * lineSkip text lines and then dataOffset bytes. Where the samples
     * follow the header in its own stream, both count from the header's
     * end. Compressed data: the lines are of the file, the stream starts
     * after them and dataOffset counts bytes of the decoded stream.
     */
    uint64_t lineSkip = 0;                /* text lines passed over first (NRRD) */
    uint64_t dataOffset = 0;              /* then bytes before the first plane */
    bool dataAtEnd = false;               /* the samples are the data file's last bytes */
    uint64_t planeGap = 0;                /* bytes between one plane and the next */

    /*
     * Stored value v stands for bzero + bscale * v (FITS's BZERO, BSCALE;
     * 0 and 1 where a header has none).
     */
    double bzero = 0.0, bscale = 1.0;
    /*
     * The stored samples are integers of pixelType's width whose top bit
     * is to be inverted to give pixelType's values: FITS stores unsigned
     * 16-, 32- and 64-bit data as signed ones and signed bytes as unsigned
     * ones, offset by BZERO (32768, 2^31, 2^63, -128), and that offset is
     * exactly the inversion. nodata is then a value of pixelType.
     */
    bool flipSignBit = false;
    bool hasNodata = false;               /* a stored value that marks no data */
    NodataValue nodata = {};              /* compared in the sample's own type (nodataAs) */
    std::vector<int> defaultBands;        /* 0-based; empty: the reader's default */

    /* What a header says beyond the layout, for info and the programs. */
    std::vector<double> spacing;          /* per axis, fastest first */
    std::vector<double> origin;
    std::vector<std::string> units;
    std::vector<std::string> bandNames;
    std::vector<double> wavelengths;
    std::string wavelengthUnits;
    /* Every key and value as the header gives them, in order (FITS's cards). */
    std::vector<std::pair<std::string, std::string>> fields;
};

/* The word info gives for a header kind: raw, metaimage, envi, nrrd, fits, none. */
const char *headerKindText(HeaderKind kind);

/* The word of an interleave: pixel, line, band. */
const char *interleaveText(Interleave interleave);

/* The -interleave words, their codes the Interleave values: pixel, line, band. */
extern const CodeWords interleaveWords;

} // namespace vexraw

#endif
