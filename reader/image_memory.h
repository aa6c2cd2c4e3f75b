/*
 * image_memory.h --
 *
 *	Taking and growing the reader's whole-image buffer.
 */

#ifndef VEXRAW_IMAGE_MEMORY_H
#define VEXRAW_IMAGE_MEMORY_H

#include <cstddef>

namespace vexraw {

/*
 * Tcl_AttemptAlloc or, when ptr is not null, Tcl_AttemptRealloc of a
 * block of size bytes (at most UINT_MAX). Returns null when the memory
 * cannot be had; the old block is then still valid.
 */
char *takeImageMemory(char *ptr, size_t size);

} // namespace vexraw

#endif
