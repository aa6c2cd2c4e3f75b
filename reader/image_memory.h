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
 * block of size bytes (at most UINT_MAX); a large one advised for huge
 * pages when advise is set. Returns null when the memory cannot be had;
 * the old block is then still valid.
 */
char *takeImageMemory(char *ptr, size_t size, bool advise = true);

/*
 * A block for size bytes of samples that will never grow. With advise, a
 * large block is taken a huge page longer, and *lead is set to the offset
 * of its first huge-page boundary, where the samples are to start, so
 * that every page under them can be a huge one; otherwise *lead is 0.
 * Free the block itself (Tcl_Free), not the start of the samples.
 */
char *takeWholeImageMemory(size_t size, size_t *lead, bool advise = true);

} // namespace vexraw

#endif
