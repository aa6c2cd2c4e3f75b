/*
 * codes.cpp --
 *
 *	The words of the shared codes and the host byte-order test.
 */

#include "codes.h"

#include <cstring>

namespace vexraw {

namespace {

const CodeWord byteOrderList[] = {{"Intel", ORDER_INTEL}, {"Motorola", ORDER_MOTOROLA}};
const CodeWord scanOrderList[] = {{"TopDown", SCAN_TOP_DOWN}, {"BottomUp", SCAN_BOTTOM_UP}};
const CodeWord pixelTypeList[] = {{"float", PIXEL_FLOAT}, {"short", PIXEL_SHORT},
    {"byte", PIXEL_BYTE}, {"int16", PIXEL_INT16}, {"int32", PIXEL_INT32},
    {"uint32", PIXEL_UINT32}, {"double", PIXEL_DOUBLE}, {"int8", PIXEL_INT8},
    {"int64", PIXEL_INT64}, {"uint64", PIXEL_UINT64}};

/* Every pixel type's word, the option words first: for reports only. */
const CodeWords allPixelTypeWords = {pixelTypeList, 10};

/* The word of code in a list, or null. */
const char *wordOf(const CodeWords &list, int code) {
    for (int i = 0; i < list.count; i++) {
	if (list.words[i].code == code) {
	    return list.words[i].text;
	}
    }
    return nullptr;
}

} // namespace

const CodeWords byteOrderWords = {byteOrderList, 2};
const CodeWords scanOrderWords = {scanOrderList, 2};
const CodeWords pixelTypeWords = {pixelTypeList, 3};
const CodeWords headerlessPixelTypeWords = {pixelTypeList, 7};

/*
 *----------------------------------------------------------------------
 * pixelTypeText, scanOrderText, byteOrderText --
 *	The word of a code: one of the seven -pixeltype words, int8, int64 or
 *	uint64, and "Unknown" for any other pixel type; "TopDown" for SCAN_TOP_DOWN and "BottomUp" for
 *	any other scan order; "Intel" for ORDER_INTEL and "Motorola" for any
 *	other byte order (the report prints whatever a descriptor holds).
 *----------------------------------------------------------------------
 */
const char *pixelTypeText(int pixelType) {
    const char *text = wordOf(allPixelTypeWords, pixelType);
    return text ? text : "Unknown";
}

/*
 *----------------------------------------------------------------------
 * pixelTypeBytes --
 *	The bytes of one stored sample: 8, 4, 2 or 1 (1 for an unknown type).
 *----------------------------------------------------------------------
 */
int pixelTypeBytes(int pixelType) {
    switch (pixelType) {
    case PIXEL_DOUBLE:
    case PIXEL_INT64:
    case PIXEL_UINT64:
	return 8;
    case PIXEL_FLOAT:
    case PIXEL_INT32:
    case PIXEL_UINT32:
	return 4;
    case PIXEL_SHORT:
    case PIXEL_INT16:
	return 2;
    default:
	return 1;
    }
}

const char *scanOrderText(int scanOrder) {
    return wordOf(scanOrderWords, scanOrder == SCAN_TOP_DOWN ? SCAN_TOP_DOWN : SCAN_BOTTOM_UP);
}

const char *byteOrderText(int byteOrder) {
    return wordOf(byteOrderWords, byteOrder == ORDER_INTEL ? ORDER_INTEL : ORDER_MOTOROLA);
}

/*
 *----------------------------------------------------------------------
 * hostIsIntel --
 *	True when the two bytes of the integer 513, as laid out in memory,
 *	are 0x01 and 0x02: the host is little-endian ("Intel").
 *----------------------------------------------------------------------
 */
bool hostIsIntel() {
    const int probe = 513;
    unsigned char bytes[2];
    std::memcpy(bytes, &probe, sizeof bytes);
    return bytes[0] == 0x01 && bytes[1] == 0x02;
}

} // namespace vexraw
