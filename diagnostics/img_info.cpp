/*
 * img_info.cpp -- placeholder until the report lands.
 */

#include "img_info.h"

namespace vexraw {

void printImgInfo(const RawDescriptor *, const FormatOpts *, const char *, const char *) {}

} // namespace vexraw
