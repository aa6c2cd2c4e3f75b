/*
 * codes.h --
 *
 *	The pixel-type, scan-order and byte-order codes shared by the option
 *	parser, the header, the reader, the writer and the report, and the one
 *	list of the words that stand for them in headers, options and reports.
 */

#ifndef VEXRAW_CODES_H
#define VEXRAW_CODES_H

#include <cstdint>

namespace vexraw {

/*
 * A RAW header names the first three; the next four are read without a
 * header (-useheader 0 -pixeltype ...). The last three come only from the
 * headers other programs write (MetaImage, ENVI, NRRD, FITS), so no option
 * word names them.
 */
enum PixelType {
    PIXEL_FLOAT = 0, PIXEL_SHORT = 1, PIXEL_BYTE = 2,
    PIXEL_INT16 = 3, PIXEL_INT32 = 4, PIXEL_UINT32 = 5, PIXEL_DOUBLE = 6,
    PIXEL_INT8 = 7, PIXEL_INT64 = 8, PIXEL_UINT64 = 9
};
enum ScanOrder { SCAN_BOTTOM_UP = 0, SCAN_TOP_DOWN = 1 };
enum ByteOrder { ORDER_INTEL = 0, ORDER_MOTOROLA = 1 };

/* A word and the code it stands for. */
struct CodeWord {
    const char *text;
    int32_t code;
};

/*
 * A field's words, in the order in which messages list them and option
 * prefixes are tried (the first alternative wins a shared prefix).
 */
struct CodeWords {
    const CodeWord *words;
    int count;
};

extern const CodeWords byteOrderWords; /* Intel, Motorola */
extern const CodeWords scanOrderWords; /* TopDown, BottomUp */
extern const CodeWords pixelTypeWords; /* float, short, byte: the header's */
/* The -pixeltype words: the header's, then int16, int32, uint32, double. */
extern const CodeWords headerlessPixelTypeWords;

const char *pixelTypeText(int pixelType);
/* The bytes of one stored sample of a pixel type. */
int pixelTypeBytes(int pixelType);
const char *scanOrderText(int scanOrder);
const char *byteOrderText(int byteOrder);

bool hostIsIntel();

} // namespace vexraw

#endif
