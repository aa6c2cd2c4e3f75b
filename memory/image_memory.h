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
 * The first buffer for the samples of a stream whose length is not known
 * holds this many bytes (or the rows that reach past them), doubled as
 * the data arrive: a header that claims far more than comes costs no more
 * memory than the data that came, and is refused for the short stream,
 * not for the memory it claims, however little address space is left.
 */
constexpr size_t FIRST_LOAD_BYTES = size_t(1) << 20;

/*
 * The blocks a thread keeps between its reads, and the largest it keeps:
 * a read holds at most two working blocks at once (the samples of a small
 * file read once, and the buffers of the pass at work).
 */
constexpr int KEPT_BLOCKS = 2;
constexpr size_t KEPT_BLOCK_BYTES = size_t(4) << 20;

/*
 * A working block of one read. A fresh block of a megabyte or more comes
 * from a heap that the last free trimmed, or from mmap, and costs a page
 * fault per page, more than a small read's own work: so a block of up to
 * KEPT_BLOCK_BYTES is one the thread keeps for its next reads (grown when
 * too small, freed when the thread ends); a larger one, or one wanted
 * while the kept ones are in use, is taken and freed as usual, and a
 * larger one frees the kept blocks not in use first.
 */
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;
    /* Gives the block back to the thread, or frees it. */
    ~ReadBuffer();

    /* A block of size bytes (at least 1), in place of any taken before;
     * null when the memory cannot be had. */
    unsigned char *take(size_t size);
    unsigned char *data() const { return block_; }

private:
    void give();

    unsigned char *block_ = nullptr;
    int kept_ = -1; /* the thread's block it is, or -1 */
};

} // namespace vexraw

#endif
