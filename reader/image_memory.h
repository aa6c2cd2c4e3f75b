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

/*
 * The buffer of a small image that is read once. A fresh block of a few
 * megabytes comes from a heap that the last free trimmed, or from mmap,
 * and costs a page fault per page, more than reading the file twice
 * would: so the thread keeps the block of its last such read (at most
 * the largest it has needed, freed when the thread ends) and hands it to
 * the next one. A read that finds it in use, or too small, takes another.
 */
class ReadOnceBuffer {
public:
    /* size bytes; data() is null when they cannot be had, or for 0. */
    explicit ReadOnceBuffer(size_t size);
    ReadOnceBuffer(const ReadOnceBuffer &) = delete;
    ReadOnceBuffer &operator=(const ReadOnceBuffer &) = delete;
    /* Gives the block back to the thread, or frees it. */
    ~ReadOnceBuffer();

    unsigned char *data() const { return block_; }

private:
    unsigned char *block_ = nullptr;
    size_t size_ = 0;
    bool kept_ = false; /* the thread's own block */
};

} // namespace vexraw

#endif
