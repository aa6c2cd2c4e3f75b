/*
 * codes.h --
 *
 *	The pixel-type, scan-order and byte-order codes shared by the option
 *	parser, the header, the reader, the writer and the report, and the texts
 *	that stand for them when a code is turned back into words.
 */

#ifndef VEXRAW_CODES_H
#define VEXRAW_CODES_H

namespace vexraw {

enum PixelType { PIXEL_FLOAT = 0, PIXEL_SHORT = 1, PIXEL_BYTE = 2 };
enum ScanOrder { SCAN_BOTTOM_UP = 0, SCAN_TOP_DOWN = 1 };
enum ByteOrder { ORDER_INTEL = 0, ORDER_MOTOROLA = 1 };

/* "float", "short", "byte"; any other code gives "Unknown". */
const char *pixelTypeText(int pixelType);
/* "TopDown" for SCAN_TOP_DOWN, "BottomUp" for any other value. */
const char *scanOrderText(int scanOrder);
/* "Intel" for ORDER_INTEL, "Motorola" for any other value. */
const char *byteOrderText(int byteOrder);

/*
 * True when the two bytes of the integer 513, as laid out in memory, are
 * 0x01 and 0x02: the host is little-endian ("Intel").
 */
bool hostIsIntel();

} // namespace vexraw

#endif
