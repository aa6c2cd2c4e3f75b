/*
 * format_procs.cpp -- placeholder until the format procedures land.
 */

#include "format_procs.h"

namespace vexraw {

Tk_PhotoImageFormat format = {const_cast<char *>("raw"), nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr};

} // namespace vexraw
