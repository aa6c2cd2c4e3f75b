/*
 * codes.cpp --
 *
 *	Texts of the shared codes and the host byte-order test.
 */

#include "codes.h"

#include <cstring>

namespace vexraw {

const char *pixelTypeText(int pixelType) {
    switch (pixelType) {
    case PIXEL_FLOAT: return "float";
    case PIXEL_SHORT: return "short";
    case PIXEL_BYTE: return "byte";
    default: return "Unknown";
    }
}

const char *scanOrderText(int scanOrder) {
    return scanOrder == SCAN_TOP_DOWN ? "TopDown" : "BottomUp";
}

const char *byteOrderText(int byteOrder) {
    return byteOrder == ORDER_INTEL ? "Intel" : "Motorola";
}

bool hostIsIntel() {
    const int probe = 513;
    unsigned char bytes[2];
    std::memcpy(bytes, &probe, sizeof bytes);
    return bytes[0] == 0x01 && bytes[1] == 0x02;
}

} // namespace vexraw
